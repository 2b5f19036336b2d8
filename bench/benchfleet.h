// SPDX-License-Identifier: GPL-3.0-or-later
// BenchFleet: the real plugin in the host core (PluginHarness) with a gateway and N wallbox
// things, set up once for a run of benchmarks, plus the JSON bodies those benchmarks use.
//
// Debug lines of the Ubra category are off, as in a daemon started without --debug Ubra: the
// figures are those of the plugin at work, not of its logging.
#pragma once

#include "pluginharness.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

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

    // Stamps an action, so that the charge-limit refresh queues a limit for every wallbox.
    bool actOnce();
    // Queues a limit for every wallbox (the 20 s refresh, fired now).
    bool queueLimits();
    // Runs the 2 s poll now; requests are handed over, not waited for.
    bool tick();
    // Waits until `count` values replies have been handled since the start (bounded, 10 s).
    bool waitForValues(int count);
    int valuesSeen() const { return m_valuesSeen; }

    // Reads the currentPower state of the first wallbox (watt), for checks that writes happen.
    double firstWallboxPower() const;

private:
    BenchFleet() = default;

    std::unique_ptr<PluginHarness> m_harness;
    QStringList m_infraIds;
    int m_valuesSeen = 0;
};
