// SPDX-License-Identifier: GPL-3.0-or-later
#include "integrationplugin.h"

// Gives plugins default behaviour, so a subclass overrides just the operations it supports. The
// defaults for discovery and actions finish their request as unsupported, while setup finishes
// with success. What initPlatform() stores serves the accessors later.
IntegrationPlugin::IntegrationPlugin(QObject *parent)
    : QObject(parent)
{
}

IntegrationPlugin::~IntegrationPlugin() = default;

void IntegrationPlugin::init() {}

void IntegrationPlugin::startMonitoringAutoThings() {}

void IntegrationPlugin::discoverThings(ThingDiscoveryInfo *info)
{
    info->finish(Thing::ThingErrorUnsupportedFeature);
}

void IntegrationPlugin::setupThing(ThingSetupInfo *info)
{
    // Success by default, so things that need no preparation are set up without an override.
    info->finish(Thing::ThingErrorNoError);
}

void IntegrationPlugin::postSetupThing(Thing *) {}

void IntegrationPlugin::thingRemoved(Thing *) {}

// The pairing and browsing defaults leave their request untouched.
void IntegrationPlugin::startPairing(ThingPairingInfo *) {}

void IntegrationPlugin::confirmPairing(ThingPairingInfo *, const QString &, const QString &) {}

void IntegrationPlugin::executeAction(ThingActionInfo *info)
{
    info->finish(Thing::ThingErrorUnsupportedFeature);
}

void IntegrationPlugin::browseThing(BrowseResult *) {}

void IntegrationPlugin::browserItem(BrowserItemResult *) {}

void IntegrationPlugin::executeBrowserItem(BrowserActionInfo *) {}

void IntegrationPlugin::executeBrowserItemAction(BrowserItemActionInfo *) {}

QVariantMap IntegrationPlugin::serviceInformation() const
{
    return QVariantMap();
}

Things IntegrationPlugin::myThings() const
{
    // Asks the provider on each call and caches nothing; before initPlatform() has set one, the
    // list is empty.
    return m_thingsProvider ? m_thingsProvider() : Things();
}

void IntegrationPlugin::initPlatform(const PluginMetadata &metadata, QSettings *storage,
                                     HardwareManager *hardwareManager, std::function<Things()> thingsProvider)
{
    m_metadata = metadata;
    m_storage = storage;
    m_hardwareManager = hardwareManager;
    m_thingsProvider = std::move(thingsProvider);
}
