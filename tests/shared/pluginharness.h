// SPDX-License-Identifier: GPL-3.0-or-later
// PluginHarness runs the real plugin object in-process inside the real host core (thing manager,
// timers, plugin storage in a temporary data folder) against a scriptable backend on 127.0.0.1.
//
//     PluginHarness harness;
//     harness.backend.setHandler(...);                  // or harness.serveGroup({...})
//     Thing *gateway = harness.addGateway();            // discovery + add, setup answered
//     harness.tick();                                   // one 2 s poll, without waiting 2 s
//     harness.setNow(harness.now() + 31);               // step the plugin's clock
//
// The API token and the secret key file are set up in the environment before the plugin object
// is made. restart() destroys plugin and host and makes them anew on the same data folder, as a
// restart of the platform would. Ubra log lines are recorded in `log` (debug lines enabled).
#pragma once

#include "integrationhost.h"
#include "integrationpluginubra.h"
#include "plugininspector.h"
#include "testhttpserver.h"
#include "thingmanager.h"

#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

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
    int setupTimeout = 30000;   // ms, for the host made by the next restart()
    QStringList log;   // "D: text" or "W: text", category Ubra only

    ThingManager *manager() const { return m_host->thingManager(); }
    IntegrationPluginUbra *plugin() const { return m_plugin; }
    PluginInspector inspect() const { return PluginInspector(m_plugin); }
    QSettings *storage() const { return m_plugin->pluginStorage(); }
    QString dataPath() const { return m_dataDir.path(); }
    QString keyFile() const { return m_dataDir.path() + QStringLiteral("/keys/secret.key"); }

    // Answers the group-info request with these wallboxes (infrastructure id -> max current)
    // and every values request with `values` (the "values" object), everything else with 200 "{}".
    void serveGroup(const QMap<QString, int> &wallboxes, const QJsonObject &values = QJsonObject());
    void setValues(const QJsonObject &values) { m_values = values; }

    ThingJob *discover(const QString &url, const QString &group, const QString &secret);
    // Discovers and adds the gateway for backend.url(); null (with a failed QVERIFY-able result)
    // when that does not work. Waits for the wallboxes of the served group to be set up.
    Thing *addGateway();
    Things wallboxes() const;
    Thing *wallbox(const QString &infraId) const;

    HostTimer *pollTimer() const;
    // Fires the poll timer once, as if 2 s had passed.
    bool tick();
    // Fires the 20 s charge-limit timer once.
    bool refresh();

    qint64 now() const { return m_now; }
    void setNow(qint64 secondsSinceEpoch) { m_now = secondsSinceEpoch; }

    // Requests that reached the backend at this path prefix, e.g. "/ubra/set_limits/".
    QList<TestHttpServer::Request> requestsTo(const QByteArray &pathPrefix) const;
    QJsonObject lastBody(const QByteArray &pathPrefix) const;

    // `editThings`, when given, may change things.conf while nothing runs.
    void restart(const std::function<void(const QString &thingsFile)> &editThings = {});
    void removeThing(const ThingId &thingId);

private:
    void createHost();
    void destroyHost();

    QTemporaryDir m_dataDir;
    std::unique_ptr<IntegrationHost> m_host;
    IntegrationPluginUbra *m_plugin = nullptr;  // the host's
    QMap<QString, int> m_group;
    QJsonObject m_values;
    qint64 m_now = 1700000000;
};
