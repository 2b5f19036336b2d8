// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every integration plugin. The host loads the plugin file, reads its metadata,
// calls initPlatform() and then init(), and from then on drives the plugin through the virtual
// operations below, always on its event-loop thread.
#pragma once

#include "hardwaremanager.h"
#include "plugintimer.h"
#include "plugintimermanager.h"
#include "platformversion.h"
#include "pluginmetadata.h"
#include "thingactioninfo.h"
#include "thingdescriptor.h"
#include "thingdiscoveryinfo.h"
#include "things.h"
#include "thingsetupinfo.h"

#include <QObject>
#include <QSettings>
#include <QtPlugin>

#include <functional>

// Pairing and browsing are part of the plugin interface but this platform never offers them.
class ThingPairingInfo;
class BrowseResult;
class BrowserItemResult;
class BrowserActionInfo;
class BrowserItemActionInfo;

class IntegrationPlugin : public QObject
{
    Q_OBJECT
public:
    explicit IntegrationPlugin(QObject *parent = nullptr);
    ~IntegrationPlugin() override;

    // Keep this order: it is the plugin interface's virtual table.
    virtual void init();
    virtual void startMonitoringAutoThings();
    virtual void discoverThings(ThingDiscoveryInfo *info);
    virtual void setupThing(ThingSetupInfo *info);
    virtual void postSetupThing(Thing *thing);
    virtual void thingRemoved(Thing *thing);
    virtual void startPairing(ThingPairingInfo *info);
    virtual void confirmPairing(ThingPairingInfo *info, const QString &username, const QString &secret);
    virtual void executeAction(ThingActionInfo *info);
    virtual void browseThing(BrowseResult *result);
    virtual void browserItem(BrowserItemResult *result);
    virtual void executeBrowserItem(BrowserActionInfo *info);
    virtual void executeBrowserItemAction(BrowserItemActionInfo *info);
    virtual QVariantMap serviceInformation() const;

    PluginMetadata metadata() const { return m_metadata; }
    PluginId pluginId() const { return m_metadata.pluginId(); }
    QString pluginName() const { return m_metadata.pluginName(); }

    // All things of this plugin, as the host has them right now.
    Things myThings() const;
    QSettings *pluginStorage() const { return m_storage; }
    HardwareManager *hardwareManager() const { return m_hardwareManager; }

    // Called by the host before init(). The storage and hardware manager stay the host's.
    void initPlatform(const PluginMetadata &metadata, QSettings *storage, HardwareManager *hardwareManager,
                      std::function<Things()> thingsProvider);

signals:
    void autoThingsAppeared(const ThingDescriptors &thingDescriptors);
    void autoThingDisappeared(const ThingId &thingId);

private:
    PluginMetadata m_metadata;
    QSettings *m_storage = nullptr;
    HardwareManager *m_hardwareManager = nullptr;
    std::function<Things()> m_thingsProvider;
};

Q_DECLARE_INTERFACE(IntegrationPlugin, UBRA_INTEGRATION_PLUGIN_IID)
