// SPDX-License-Identifier: GPL-3.0-or-later
// FuzzFixture: one process-wide instance of the real plugin object inside the platform's own
// thing manager (libnymea-core's ThingManagerImplementation and plugin timer manager, as the
// PluginHarness runs it), with a gateway and four wallboxes set up against a FuzzBackend on
// 127.0.0.1. The fuzz targets hand it reply bodies; it lets the plugin send its real requests,
// NetworkHandler read the answers and the plugin's handlers act on them, and then checks that
// the plugin's tables still agree with the core's things and that the states hold sound values.
// A broken invariant or a reply that is never handled aborts the process, so that libFuzzer (or
// the replay) reports the input.
//
// Slimmer than PluginHarness, whose recording backend and log keep every request and line: over
// millions of inputs memory must stay flat. Its log engine forgets entries (FuzzLogEngine).
//
// Lifetime: made on first use, together with the QCoreApplication, and never destroyed: the
// process ends with the fuzzer. Its settings, plugin storage, state cache and secret key live in
// a temporary folder under the build folder that goes at exit(), which is how libFuzzer ends.
// Nothing is logged; debug lines are still built, so that their formatting runs on the fuzzed
// values too. Run it only inside the loopback-only namespace (tools/nymea-ns run).
#pragma once

#include <integrations/thing.h>

#include <QByteArray>
#include <QHash>
#include <QObject>

#include <functional>

class FuzzBackend;
class FuzzLogEngine;
class IntegrationPluginUbra;
class PluginHarnessHardware;
class PluginHarnessJob;
class PluginTimer;
class ThingManagerImplementation;

class FuzzFixture : public QObject
{
    Q_OBJECT
public:
    static FuzzFixture &instance();

    // One values reply: a poll, the reply handled, then the 20 s limit refresh from the states
    // the reply left, so that the next poll sends limits made from them. The plugin's clock moves
    // on by one poll period.
    void feedValues(const QByteArray &body);
    // One group-info reply: a discovery and, when it offers the gateway, the gateway set up
    // again with the same reply, which creates and retires wallbox things.
    void feedGroupInfo(const QByteArray &body);

private:
    FuzzFixture();
    void createCore();
    Thing *gateway() const;
    Things wallboxes() const;
    PluginTimer *pollTimer() const;
    PluginHarnessJob *discover();
    // An action on a wallbox, so that the energy manager counts as active and every refresh
    // queues limits.
    void act(const char *what);
    void waitFor(const std::function<bool()> &condition, const char *what);
    void waitForJob(PluginHarnessJob *job, const char *what);
    // The plugin's wallbox table and slot pool against the core's things.
    void checkThings(const char *after);
    // The values the states and limits hold after a values reply.
    void checkValues();

    FuzzBackend *m_backend = nullptr;
    PluginHarnessHardware *m_hardware = nullptr;
    FuzzLogEngine *m_logEngine = nullptr;
    ThingManagerImplementation *m_manager = nullptr;
    IntegrationPluginUbra *m_plugin = nullptr;  // the core's
    qint64 m_now = 1700000000;                  // the plugin's clock, seconds since the epoch
    qint64 m_lastAction = 0;
    quint64 m_valuesAnswers = 0;
    // A wallbox's meter total (kWh) and when it last moved (the plugin's clock): it only grows,
    // and never faster than the wallbox can deliver.
    struct MeterTotal {
        double kWh = 0;
        qint64 since = 0;
    };
    QHash<ThingId, MeterTotal> m_meterTotals;
};
