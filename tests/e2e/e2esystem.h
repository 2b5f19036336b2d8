// SPDX-License-Identifier: GPL-3.0-or-later
// The whole system for one end-to-end test: a temporary folder (nymead's data folder, the 0600
// token file, the secret key's folder), the simulator, optionally a relay in front of it and
// nymead's log database, nymead with the built plugin folder and a JSON-RPC client logged in to
// it. Things are read with their
// param and state names beside the ids (ThingClasses::named). Everything it starts ends with it.
#pragma once

#include "influxdbprocess.h"
#include "nymeadprocess.h"
#include "rpcclient.h"
#include "simbackend.h"
#include "tcprelay.h"
#include "thingclasses.h"

#include <QJsonArray>
#include <QObject>
#include <QTemporaryDir>

#include <functional>

class E2eSystem : public QObject
{
    Q_OBJECT
public:
    explicit E2eSystem(QObject *parent = nullptr);

    bool isValid() const;
    QString tempPath(const QString &name) const;
    QByteArray token() const;

    bool startSim(int wallboxes, const QStringList &extraArguments = QStringList());
    // Puts a relay in front of the simulator; backendUrl() then names the relay.
    bool startRelay();
    // nymead's log database, with its data in the test's folder; before startDaemon().
    bool startDatabase();
    // nymead with this API token (in a 0600 file of its own when it is not the simulator's).
    bool startDaemon(const QByteArray &token);
    bool startDaemon();
    // `whileStopped`, when given, runs while no nymead runs (to edit its files).
    bool restartDaemon(const std::function<void()> &whileStopped = {});
    // nymead's things.conf in its data folder.
    QString thingsFile() const;

    SimBackend *sim() const;
    TcpRelay *relay() const;
    InfluxDbProcess *database() const;
    NymeadProcess *daemon() const;
    RpcClient *rpc() const;
    ThingClasses *classes();
    QString backendUrl() const;
    // The id of the gateway class, by its name "ubra".
    QString gatewayClassId();

    // Integrations.DiscoverThings for the gateway class; the reply's params, descriptors named.
    QJsonObject discover(const QString &url, const QString &group, const QString &secret, int timeoutMs = 50000);
    // Discovery and AddThing with the simulator's group and secret; the gateway's thing id.
    QString addGateway();
    // The simulator with this many wallboxes, nymead and the gateway, and waits until the
    // wallbox things are there; the gateway's thing id, empty when any step failed.
    QString startWithGateway(int wallboxes);

    QJsonArray things();
    QJsonObject thing(const QString &thingId);
    QJsonValue stateValue(const QJsonObject &thing, const QString &stateName) const;
    QJsonValue stateValue(const QString &thingId, const QString &stateName);
    QJsonObject state(const QJsonObject &thing, const QString &stateName) const;
    QJsonValue paramValue(const QJsonObject &thing, const QString &paramName) const;
    // Wallbox things (children of a gateway) by their infraID param.
    QHash<QString, QJsonObject> wallboxes();
    QString wallboxThingId(const QString &infraId);
    // Integrations.ExecuteAction of a wallbox's action with its one parameter of the same name.
    QJsonObject executeAction(const QString &thingId, const QString &name, const QJsonValue &value);

    // "thingError" of a reply, "" when there was no reply.
    static QString thingError(const QJsonObject &reply);

private:
    QTemporaryDir m_dir;
    QByteArray m_token;
    SimBackend *m_sim = nullptr;
    TcpRelay *m_relay = nullptr;
    InfluxDbProcess *m_database = nullptr;
    NymeadProcess *m_daemon = nullptr;
    RpcClient *m_rpc = nullptr;
    ThingClasses m_classes;
};
