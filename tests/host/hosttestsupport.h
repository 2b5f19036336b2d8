// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the host tests: a host on a temporary data folder with the test plugin loaded and
// short durations, and look-ups of the test plugin's ids by name.
#pragma once

#include "integrationhost.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace HostTest {

inline QString pluginDir(const QString &folder = QStringLiteral("good"))
{
    return QDir(QStringLiteral(TEST_PLUGIN_DIR)).filePath(folder);
}

// Durations short enough for tests, long enough not to fire by accident on a slow machine.
inline std::unique_ptr<IntegrationHost> makeHost(const QString &dataDir, int timeoutMs = 400)
{
    auto host = std::make_unique<IntegrationHost>(dataDir);
    const QStringList errors = host->loadPlugins(pluginDir());
    if (!errors.isEmpty() || host->plugins().count() != 1) {
        qWarning() << "test plugin not loaded:" << errors;
        return nullptr;
    }
    ThingManager *manager = host->thingManager();
    manager->setSetupTimeout(timeoutMs);
    manager->setDiscoveryTimeout(timeoutMs);
    manager->setActionTimeout(timeoutMs);
    manager->setRetryDelays(20, 80);
    manager->setStateSaveDelay(20);
    return host;
}

inline IntegrationPlugin *plugin(IntegrationHost *host)
{
    return host->plugins().first().plugin;
}

inline QStringList events(IntegrationHost *host)
{
    return plugin(host)->property("events").toStringList();
}

inline ThingClass thingClass(IntegrationHost *host, const QString &name)
{
    for (const ThingClass &thingClass : host->thingManager()->thingClasses()) {
        if (thingClass.name == name)
            return thingClass;
    }
    return ThingClass();
}

inline ParamTypeId discoveryParam(IntegrationHost *host, const QString &name)
{
    const ThingClass parent = thingClass(host, QStringLiteral("parent"));
    const int index = parent.discoveryParamTypeIndex(name);
    return index < 0 ? ParamTypeId() : parent.discoveryParamTypes.at(index).id;
}

inline ActionTypeId actionType(IntegrationHost *host, const QString &name)
{
    const ThingClass parent = thingClass(host, QStringLiteral("parent"));
    const int index = parent.actionTypeIndex(name);
    return index < 0 ? ActionTypeId() : parent.actionTypes.at(index).id;
}

// Discovery params by name: {"mode", "finish"}, ...
inline ParamList discoveryParams(IntegrationHost *host, const QVariantMap &values)
{
    ParamList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        params.append(Param(discoveryParam(host, it.key()), it.value()));
    return params;
}

// Discovers one parent with these discovery params and adds it; null on failure.
inline Thing *addParent(IntegrationHost *host, const QVariantMap &values, const QString &name = QStringLiteral("Parent"))
{
    ThingManager *manager = host->thingManager();
    ThingJob *discovery = manager->discoverThings(thingClass(host, QStringLiteral("parent")).id, discoveryParams(host, values));
    if (!discovery->waitForFinished() || discovery->thingDescriptors().count() != 1)
        return nullptr;
    ThingJob *add = manager->addThing(discovery->thingDescriptors().first().id(), name);
    if (!add->waitForFinished() || add->thingError() != Thing::ThingErrorNoError)
        return nullptr;
    return manager->findThing(add->thingId());
}

} // namespace HostTest
