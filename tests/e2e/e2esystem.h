// SPDX-License-Identifier: GPL-3.0-or-later
// The whole system for one end-to-end test: a temporary folder (data folder, 0600 token file,
// secret key file), the simulator, optionally a relay in front of it, the daemon and a JSON-RPC
// client connected to it. Everything it starts ends with it.
#pragma once

#include "daemonprocess.h"
#include "rpcclient.h"
#include "simbackend.h"
#include "tcprelay.h"

#include <QJsonArray>
#include <QObject>
#include <QTemporaryDir>

class E2eSystem : public QObject
{
    Q_OBJECT
public:
    static const QString gatewayClassId;

    explicit E2eSystem(QObject *parent = nullptr);

    bool isValid() const;
    QString tempPath(const QString &name) const;
    QByteArray token() const;

    bool startSim(int wallboxes, const QStringList &extraArguments = QStringList());
    // Puts a relay in front of the simulator; backendUrl() then names the relay.
    bool startRelay();
    bool startDaemon(const QByteArray &token);
    bool startDaemon();
    bool restartDaemon();

    SimBackend *sim() const;
    TcpRelay *relay() const;
    DaemonProcess *daemon() const;
    RpcClient *rpc() const;
    QString backendUrl() const;

    // Integrations.DiscoverThings for the gateway class; the reply's params.
    QJsonObject discover(const QString &url, const QString &group, const QString &secret, int timeoutMs = 40000);
    // Discovery and AddThing with the simulator's group and secret; the gateway's thing id.
    QString addGateway();
    // The simulator with this many wallboxes, the daemon and the gateway, and waits until the
    // wallbox things are there; the gateway's thing id, empty when any step failed.
    QString startWithGateway(int wallboxes);

    QJsonArray things();
    QJsonObject thing(const QString &thingId);
    QJsonValue stateValue(const QJsonObject &thing, const QString &stateName) const;
    QJsonValue stateValue(const QString &thingId, const QString &stateName);
    QJsonValue paramValue(const QJsonObject &thing, const QString &paramName) const;
    // Wallbox things (children of a gateway) by their infraID param.
    QHash<QString, QJsonObject> wallboxes();
    QString wallboxThingId(const QString &infraId);
    QJsonObject executeAction(const QString &thingId, const QString &name, const QJsonValue &value);

private:
    QTemporaryDir m_dir;
    QByteArray m_token;
    SimBackend *m_sim = nullptr;
    TcpRelay *m_relay = nullptr;
    DaemonProcess *m_daemon = nullptr;
    RpcClient *m_rpc = nullptr;
};
