// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated site's grid meter, a nymea plugin of the simulator's for the demo and the tests:
// the platform's energy view takes the first "energymeter" thing as its root meter, the meter at
// the site's grid connection, and draws its power balance from it. A simulated site draws from
// the grid what its wallboxes draw and nothing else, so the meter reads the simulator's admin API
// (GET /sim/state) every 2 s: the sum of the wallboxes' phase currents, their power at 230 V,
// and the sum of their lifetime meters. It is not part of the integration and is not installed.
//
// Ownership: the network access manager and the timers are the plugin's children; things are
// looked up by id for every reading, never kept.
#pragma once

#include <integrations/integrationplugin.h>

#include <QHash>
#include <QNetworkAccessManager>
#include <QTimer>

class IntegrationPluginUbraSimMeter : public IntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "io.nymea.IntegrationPlugin" FILE "integrationpluginubrasimmeter.json")
    Q_INTERFACES(IntegrationPlugin)

public:
    IntegrationPluginUbraSimMeter();

    void setupThing(ThingSetupInfo *info) override;
    void thingRemoved(Thing *thing) override;

private:
    void read(const ThingId &thingId);

    QNetworkAccessManager *m_network = nullptr;
    QHash<ThingId, QTimer *> m_timers;
};
