// SPDX-License-Identifier: GPL-3.0-or-later
// IntegrationHost does for plugins what the platform daemon does: it loads them, gives each its
// storage, the timer manager and its things, and owns the ThingManager that drives them. The
// integration-host daemon is one IntegrationHost plus a JsonRpcServer; tests use it in-process:
//
//     QTemporaryDir dir;
//     IntegrationHost host(dir.path());
//     QCOMPARE(host.loadPlugins(pluginFolder), QStringList());   // one error text per refused file
//     host.thingManager()->setSetupTimeout(200);                 // optional: short durations
//     host.start();                                              // restore things.conf, set up
//     ThingJob *job = host.thingManager()->discoverThings(classId, params);
//     ...
//     HostTimer *timer = host.timerManager()->timers().first();
//     timer->trigger();                                          // a plugin timer fires now
//
// Data folder: things.conf and pluginconfig-<plugin id>.conf (plugin storage), both QSettings
// INI files. The destructor writes things.conf and deletes the plugin objects; the plugin
// libraries stay loaded. A plugin file can be in use by one IntegrationHost of a process at a
// time (Qt keeps one plugin object per library); a second host refuses it until the first is gone.
#pragma once

#include "hosttimermanager.h"
#include "loadedplugin.h"
#include "thingmanager.h"

#include <QObject>
#include <QStringList>

class HostHardwareManager;
class QSettings;

class IntegrationHost : public QObject
{
    Q_OBJECT
public:
    explicit IntegrationHost(const QString &dataDir, QObject *parent = nullptr);
    ~IntegrationHost() override;

    QString dataDir() const { return m_dataDir; }

    // Loads every plugin file under `path` (a folder, searched recursively, or one file),
    // calls initPlatform() and init(). Returns one text per refused file: "<file>: <reason>".
    QStringList loadPlugins(const QString &path);
    // Takes a plugin object made in this process (a test's, or one linked into the host) as
    // loadPlugins() takes a loaded one: storage, initPlatform() and init(). The host owns it from
    // here on, and deletes it at once when it is refused. Returns why it is refused, or nothing.
    QString addPlugin(IntegrationPlugin *plugin, const PluginMetadata &metadata);
    QList<LoadedPlugin> plugins() const { return m_plugins; }

    // Restores and sets up the stored things. Call once, after loadPlugins().
    void start();

    ThingManager *thingManager() const { return m_thingManager; }
    HostTimerManager *timerManager() const { return m_timerManager; }

private:
    QString adopt(const LoadedPlugin &loaded);

    QString m_dataDir;
    HostTimerManager *m_timerManager = nullptr;
    HostHardwareManager *m_hardwareManager = nullptr;
    ThingManager *m_thingManager = nullptr;
    QList<LoadedPlugin> m_plugins;
    QList<QSettings *> m_storages;
};
