// SPDX-License-Identifier: GPL-3.0-or-later
#include "coreenvironment.h"

#include <logging/logengineinfluxdb.h>
#include <nymeadbusservice.h>
#include <nymeasettings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>

void CoreEnvironment::prepare(const QString &folder)
{
    if (!machineFoldersCovered())
        qFatal("The platform core runs only inside tools/nymea-ns run, where the machine's /etc/nymea, "
               "/var/lib/nymea and /var/cache/nymea are covered by folders of the run");
    QCoreApplication::setOrganizationName(QStringLiteral("nymea"));
    const QByteArray path = QFile::encodeName(folder);
    qputenv("SNAP", path);
    qputenv("SNAP_DATA", path);
    qputenv("NYMEA_CONFIG_PATH", path);
    // Settings files that are missing are not seeded from the machine's defaults.
    qputenv("NYMEA_DEFAULT_CONFIG_PATH", path + "/no-defaults");
    // The 1.8 core keeps its plugin info cache in the user's cache folder, which SNAP does not move.
    qputenv("XDG_CACHE_HOME", path + "/cache");
    QDir(folder).mkpath(QStringLiteral("plugins"));
    qputenv("NYMEA_PLUGINS_PATH", path + "/plugins");
    // Every hardware resource of the core registers itself as a D-Bus service, on the system bus
    // unless told otherwise (nymead --session): a test must not appear on the machine's buses, so
    // it gets a session bus address where nothing listens. The first D-Bus use reads it.
    NymeaDBusService::setBusType(QDBusConnection::SessionBus);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path + "/no-bus");
}

QString CoreEnvironment::settingsPath()
{
    return NymeaSettings::settingsPath();
}

QString CoreEnvironment::stateCachePath()
{
    return NymeaSettings::cachePath() + QStringLiteral("/thingstates");
}

QString CoreEnvironment::cachePath()
{
    return NymeaSettings::cachePath();
}

LogEngine *CoreEnvironment::createLogEngine(QObject *parent)
{
    auto *engine = new LogEngineInfluxDB(QStringLiteral("127.0.0.1"), QStringLiteral("nymea"), QString(), QString(), parent);
#ifdef UBRA_LOGENGINE_SWITCHABLE
    engine->disable();
#endif
    return engine;
}

bool CoreEnvironment::machineFoldersCovered()
{
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    QSet<QByteArray> mountPoints;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.count() > 4)
            mountPoints.insert(fields.at(4));
    }
    for (const char *folder : {"/etc/nymea", "/var/lib/nymea", "/var/cache/nymea"}) {
        if (!mountPoints.contains(folder))
            return false;
    }
    return true;
}
