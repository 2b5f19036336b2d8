// SPDX-License-Identifier: GPL-3.0-or-later
// PluginHarness runs the real plugin object in process inside the platform's own thing manager
// (libnymea-core's ThingManagerImplementation, with its plugin timer manager and a log engine)
// against a scriptable backend on 127.0.0.1. Its settings and plugin storage live in a temporary
// folder of the test, its state cache there too or in the launcher's cover of /var/cache/nymea
// (CoreEnvironment), never in the machine's /etc/nymea, /var/lib/nymea or /var/cache/nymea.
// Run it only inside the loopback-only namespace (ubra_add_test(... NAMESPACE)).
//
//     PluginHarness harness;
//     harness.backend.setHandler(...);                  // or harness.serveGroup({...})
//     Thing *gateway = harness.addGateway();            // discovery + add, setup answered
//     harness.tick();                                   // one 2 s poll, without waiting 2 s
//     harness.setNow(harness.now() + 31);               // step the plugin's clock
//
// The API token and the secret key file are set up in the environment before the plugin object
// is made. restart() destroys the core with the plugin and makes both anew on the same folder,
// as a restart of nymead would; the core then restores the things of things.conf itself.
// Ubra log lines are recorded in `log` (debug lines enabled).
#pragma once

#include "integrationpluginubra.h"
#include "pluginharnessjob.h"
#include "plugininspector.h"
#include "testhttpserver.h"

#include <integrations/thing.h>

#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

class LogEngine;
class PluginHarnessHardware;
class PluginTimer;
class ThingManagerImplementation;

class PluginHarness : public QObject
{
    Q_OBJECT
public:
    static const QByteArray token;
    static const QString groupId;
    static const QString groupSecret;

    explicit PluginHarness(QObject *parent = nullptr);
    ~PluginHarness() override;

    TestHttpServer backend;
    QStringList log;   // "D: text" or "W: text", category Ubra only

    ThingManagerImplementation *manager() const { return m_manager; }
    IntegrationPluginUbra *plugin() const { return m_plugin; }
    PluginInspector inspect() const { return PluginInspector(m_plugin); }
    QSettings *storage() const { return inspect().storage(); }
    // The core's settings folder: things.conf and the plugin storage.
    QString dataPath() const { return m_dataDir.path(); }
    // The core's state cache: `<thing id>.cache` of each thing with cached states.
    QString stateCachePath() const;
    QString thingsFile() const { return m_dataDir.path() + QStringLiteral("/things.conf"); }
    QString keyFile() const { return m_dataDir.path() + QStringLiteral("/keys/secret.key"); }

    // Answers the group-info request with these wallboxes (infrastructure id -> max current)
    // and every values request with `values` (the "values" object), everything else with 200 "{}".
    void serveGroup(const QMap<QString, int> &wallboxes, const QJsonObject &values = QJsonObject());
    void setValues(const QJsonObject &values) { m_values = values; }

    // The platform's calls, as JSON-RPC would make them.
    PluginHarnessJob *discover(const QString &url, const QString &group, const QString &secret);
    PluginHarnessJob *addThing(const ThingDescriptorId &descriptorId);
    // A discovery result that names an existing thing sets that thing up again with its params.
    PluginHarnessJob *reconfigureThing(const ThingDescriptorId &descriptorId);
    PluginHarnessJob *reconfigureThing(const ThingId &thingId, const ParamList &params);
    PluginHarnessJob *executeAction(const ThingId &thingId, const ActionTypeId &actionTypeId, const ParamList &params = ParamList());
    Thing::ThingError removeThing(const ThingId &thingId);
    // Ends a pending setup the core started by itself (restore, auto thing, retry) as its 30 s
    // timeout would. False when there is none.
    bool expireSetup(const ThingId &thingId);

    // Discovers and adds the gateway for backend.url(); null when that does not work. Waits for
    // the wallboxes of the served group to be set up.
    Thing *addGateway();
    Thing *findThing(const ThingId &thingId) const;
    // Things the core has registered: those whose first setup succeeded, and restored ones.
    Things things() const;
    Things wallboxes() const;
    Thing *wallbox(const QString &infraId) const;

    // The poll timer as the platform's timer manager holds it; null when none is registered.
    PluginTimer *pollTimer() const;
    // Fires the poll timer once, as if 2 s had passed; false when no running timer is there.
    bool tick();
    // Fires the 20 s charge-limit timer once; false when it is not running.
    bool refresh();

    // Runs the event loop until `condition` holds, checking it every millisecond; false after
    // `timeout` ms. Faster than QTest::qWaitFor, which sleeps 10 ms between two looks, for the
    // chains of replies and queued calls that a setup or a poll is.
    static bool waitFor(const std::function<bool()> &condition, int timeout = 10000);

    qint64 now() const { return m_now; }
    void setNow(qint64 secondsSinceEpoch) { m_now = secondsSinceEpoch; }

    // Requests that reached the backend at this path prefix, e.g. "/ubra/set_limits/".
    QList<TestHttpServer::Request> requestsTo(const QByteArray &pathPrefix) const;
    QJsonObject lastBody(const QByteArray &pathPrefix) const;

    // `editThings`, when given, may change things.conf while no core runs.
    void restart(const std::function<void(const QString &thingsFile)> &editThings = {});
    // In a things.conf: a copy of the thing `from` under the id `to`, with `changes` (keys of
    // the thing's group, e.g. "autoCreated") applied.
    static void copyThing(const QString &thingsFile, const ThingId &from, const ThingId &to,
                          const QVariantMap &changes = QVariantMap());

private:
    void createCore();
    void destroyCore();

    QTemporaryDir m_dataDir;
    PluginHarnessHardware *m_hardware = nullptr;
    LogEngine *m_logEngine = nullptr;
    ThingManagerImplementation *m_manager = nullptr;
    IntegrationPluginUbra *m_plugin = nullptr;  // the core's
    QMap<QString, int> m_group;
    QJsonObject m_values;
    qint64 m_now = 1700000000;
};
