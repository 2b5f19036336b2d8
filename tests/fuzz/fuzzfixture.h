// SPDX-License-Identifier: GPL-3.0-or-later
// FuzzFixture: one process-wide instance of the real plugin inside the real host core, with a
// gateway and four wallboxes set up against a FuzzBackend on 127.0.0.1. The fuzz targets hand it
// reply bodies; it sends the plugin's real requests, lets NetworkHandler parse the answers and
// the plugin's handlers act on them, and then checks that the plugin's tables still agree with
// the host's things. A broken invariant or a reply that is never handled aborts the process, so
// that libFuzzer (or the replay) reports the input.
//
// Lifetime: made on first use, together with the QCoreApplication, and never destroyed: the
// process ends with the fuzzer. Nothing is logged; debug lines are still built, so that their
// formatting runs on the fuzzed values too.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class FuzzBackend;
class IntegrationHost;
class IntegrationPluginUbra;
class Thing;
class ThingJob;

class FuzzFixture : public QObject
{
    Q_OBJECT
public:
    static FuzzFixture &instance();
    ~FuzzFixture() override;

    // One values reply: a poll, the reply handled, then the 20 s limit refresh from the states
    // the reply left, so that the next poll sends limits made from them.
    void feedValues(const QByteArray &body);
    // One group-info reply: a discovery and, when it offers the gateway, the gateway set up
    // again with the same reply, which creates and retires wallbox things.
    void feedGroupInfo(const QByteArray &body);

private:
    FuzzFixture();
    void createHost();
    Thing *gateway() const;
    void waitFor(const std::function<bool()> &condition, const char *what);
    void waitForJob(ThingJob *job, const char *what);
    // The plugin's wallbox table and slot pool against the host's things.
    void checkInvariants(const char *after);

    QTemporaryDir m_dataDir;
    FuzzBackend *m_backend = nullptr;
    std::unique_ptr<IntegrationHost> m_host;
    IntegrationPluginUbra *m_plugin = nullptr;  // the host's
    quint64 m_valuesHandled = 0;
};
