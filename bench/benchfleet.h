// SPDX-License-Identifier: GPL-3.0-or-later
// BenchFleet: the real plugin object inside the platform's thing manager (PluginHarness) with a
// gateway and N wallbox things, set up once for a run of benchmarks, plus the JSON bodies those
// benchmarks use.
//
// Debug lines of the Ubra category are off, as in nymead started without -d Ubra: the figures
// are those of the plugin at work, not of its logging.
//
// Every state change reaches the core's listener, which does two things of its own for it, as
// in nymead: a state declared "cached" is written to the thing's state cache file at once (a
// QSettings file rewritten per change), and a logged state hands an entry to the log engine
// (the InfluxDB engine, which queues it while no database answers). Benchmarks may switch
// either off to see the plugin's own share.
#pragma once

#include "pluginharness.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QStringList>
#include <QVector>

#include <memory>

class BenchFleet
{
public:
    // Null with `error` set when the gateway or its wallboxes could not be set up.
    static std::unique_ptr<BenchFleet> create(int wallboxCount, QString *error);
    ~BenchFleet();

    int wallboxCount() const { return m_infraIds.count(); }
    PluginHarness &harness() { return *m_harness; }
    NetworkHandler *networkHandler() const;

    // A values reply body as the backend sends it: every wallbox charging on three phases.
    // Variant 0 and 1 differ in everything that moves between two polls of charging wallboxes
    // (timestamp, session meter, phase currents), so that handling them in turn writes those
    // states every time, and agree in what stays (status, phase count).
    QByteArray valuesReply(int variant) const;

    // The bodies of one poll tick as they go out when every wallbox has a limit pending.
    QJsonObject limitsBody() const;
    QJsonObject valuesRequestBody() const;

    // Ampere that limitEveryWallbox() sets.
    static constexpr int limitCurrent = 16;
    // Sets every wallbox's maxChargingCurrent by an action (where it is not set yet), so that the
    // charge-limit refresh has a limit to repeat for every wallbox and is active.
    bool limitEveryWallbox();
    // Queues a limit for every wallbox (the 20 s refresh, fired now).
    bool queueLimits();
    // Runs the 2 s poll now; requests are handed over, not waited for.
    bool tick();
    // Waits until `count` values replies have been handled since the start (bounded, 10 s).
    bool waitForValues(int count);
    int valuesSeen() const { return m_valuesSeen; }

    // Whether the core's listener hears the wallboxes' state changes (on after create()). Off,
    // a state change costs what the plugin and libnymea's Thing do, and nothing of the core's.
    void setCoreListening(bool listening);
    // Whether the core logs the wallbox states it logs by default (on after create()).
    bool setStateLogging(bool logging);

    // Writes every wallbox state that the mapping of valuesReply(variant) writes, by name and
    // with the values it writes, straight through libnymea's Thing: the platform's least cost
    // for a reply's state changes.
    void writeStates(int variant);

    // Reads the currentPower state of the first wallbox (watt), for checks that writes happen.
    double firstWallboxPower() const;

private:
    BenchFleet() = default;

    std::unique_ptr<PluginHarness> m_harness;
    QStringList m_infraIds;
    QVector<Thing *> m_wallboxThings;  // in the order of m_infraIds
    int m_valuesSeen = 0;
    bool m_coreListening = true;
    bool m_stateLogging = true;
    // The states the core logs by default, by wallbox.
    QHash<ThingId, QList<StateTypeId>> m_loggedStates;
};
