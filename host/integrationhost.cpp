// SPDX-License-Identifier: GPL-3.0-or-later
#include "integrationhost.h"

#include "hosthardwaremanager.h"
#include "hostlogging.h"
#include "integrationplugin.h"
#include "pluginloader.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

namespace {
// Plugin objects are one per library and process; two hosts must not drive the same one.
QSet<QObject *> &pluginsInUse()
{
    // A static inside the function gives all hosts of the process the same set, created on first
    // use.
    static QSet<QObject *> inUse;
    return inUse;
}
}

// The members are initialised in the order the header declares them, and later ones use earlier
// ones: the data folder and the timer manager must stay declared before what is built from them.
// The managers are children of this object, so QObject deletes them after the destructor's body
// has run.
IntegrationHost::IntegrationHost(const QString &dataDir, QObject *parent)
    : QObject(parent), m_dataDir(QDir(dataDir).absolutePath()),
      m_timerManager(new HostTimerManager(this)),
      m_hardwareManager(new HostHardwareManager(m_timerManager, this)),
      m_thingManager(new ThingManager(QDir(m_dataDir).filePath(QStringLiteral("things.conf")), this))
{
    QDir().mkpath(m_dataDir);
}

// The order matters. The things are saved while the plugins still exist, then the plugins are
// deleted, and their storages last, because each plugin was given a pointer to its own. The
// managers outlive all of these.
IntegrationHost::~IntegrationHost()
{
    m_thingManager->saveNow();
    for (const LoadedPlugin &loaded : qAsConst(m_plugins)) {
        pluginsInUse().remove(loaded.plugin);
        delete loaded.plugin;
    }
    for (QSettings *storage : qAsConst(m_storages)) {
        storage->sync();
        delete storage;
    }
}

QStringList IntegrationHost::loadPlugins(const QString &path)
{
    QStringList errors;
    if (!QFileInfo::exists(path)) {
        errors.append(QStringLiteral("%1: the file or folder does not exist").arg(path));
        qCWarning(dcHost).noquote() << "Refusing plugin" << errors.first();
        return errors;
    }
    const QStringList files = PluginLoader::pluginFiles(path);
    if (files.isEmpty())
        qCWarning(dcHost) << "No plugin files in" << path;
    // A refused file does not stop the others; its reason is logged and collected, and the loop
    // goes on.
    for (const QString &file : files) {
        LoadedPlugin loaded;
        QString errorText;
        bool ok = PluginLoader::load(file, &loaded, &errorText);
        // Qt returns the same object when a library is loaded again, so this must come before
        // adopt(), which would initialise an object that is already being driven.
        if (ok && pluginsInUse().contains(loaded.plugin)) {
            ok = false;
            errorText = QStringLiteral("its plugin object is in use by another host in this process");
        }
        if (ok) {
            // adopt() returns its reason for refusing, so an empty text means success.
            errorText = adopt(loaded);
            ok = errorText.isEmpty();
        }
        if (!ok) {
            const QString error = QStringLiteral("%1: %2").arg(file, errorText);
            qCWarning(dcHost).noquote() << "Refusing plugin" << error;
            errors.append(error);
            continue;
        }
        pluginsInUse().insert(loaded.plugin);
    }
    return errors;
}

// Such a plugin is not entered in pluginsInUse(), as no library hands its object out a second
// time. It has no file name either, so later messages that name its origin show none.
QString IntegrationHost::addPlugin(IntegrationPlugin *plugin, const PluginMetadata &metadata)
{
    LoadedPlugin loaded;
    loaded.plugin = plugin;
    loaded.metadata = metadata;
    loaded.apiVersion = QStringLiteral(UBRA_PLATFORM_API_VERSION);
    const QString errorText = metadata.isValid() ? adopt(loaded) : metadata.errorText();
    if (!errorText.isEmpty()) {
        qCWarning(dcHost).noquote() << "Refusing plugin" << metadata.pluginName() << errorText;
        delete plugin;
    }
    return errorText;
}

// The common last step for loaded and in-process plugins. The id is checked before anything is
// created, so a refusal leaves neither a storage nor an entry behind.
QString IntegrationHost::adopt(const LoadedPlugin &loaded)
{
    for (const LoadedPlugin &other : qAsConst(m_plugins)) {
        if (other.metadata.pluginId() == loaded.metadata.pluginId())
            return QStringLiteral("a plugin with the id %1 is loaded already from %2")
                    .arg(loaded.metadata.pluginId().toString(QUuid::WithoutBraces), other.fileName);
    }
    const QString storageFile = QDir(m_dataDir).filePath(
                QStringLiteral("pluginconfig-%1.conf").arg(loaded.metadata.pluginId().toString(QUuid::WithoutBraces)));
    auto *storage = new QSettings(storageFile, QSettings::IniFormat);
    m_storages.append(storage);
    IntegrationPlugin *plugin = loaded.plugin;
    ThingManager *manager = m_thingManager;
    const PluginId pluginId = loaded.metadata.pluginId();
    // The plugin gets a function, not a list, so each call asks the manager for the things as they
    // are then. The id is captured by value because loaded belongs to the caller.
    plugin->initPlatform(loaded.metadata, storage, m_hardwareManager,
                         [manager, pluginId] { return manager->pluginThings(pluginId); });
    m_thingManager->addPlugin(plugin);
    m_plugins.append(loaded);
    qCDebug(dcHost).noquote() << "Loaded plugin" << loaded.metadata.pluginName() << "from" << loaded.fileName;
    // Called last, when the plugin has its storage and timers and the thing manager knows it, so
    // init() can use what initPlatform() gave.
    plugin->init();
    return QString();
}

void IntegrationHost::start()
{
    m_thingManager->start();
}
