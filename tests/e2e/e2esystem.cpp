// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2esystem.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

// Keep in sync with plugin/integrationpluginubra.json.
const QString E2eSystem::gatewayClassId = QStringLiteral("ea7e1fa9-0b3c-4873-b145-3701a48511c4");

E2eSystem::E2eSystem(QObject *parent)
    : QObject(parent)
    , m_token(QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1())
    , m_sim(new SimBackend(this))
    , m_rpc(new RpcClient(this))
{
    QFile tokenFile(tempPath(QStringLiteral("token")));
    if (tokenFile.open(QIODevice::WriteOnly)) {
        tokenFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        tokenFile.write(m_token + '\n');
    }
    QDir().mkpath(tempPath(QStringLiteral("data")));
    m_daemon = new DaemonProcess(tempPath(QStringLiteral("data")), tempPath(QStringLiteral("key/secret.key")), this);
}

bool E2eSystem::isValid() const
{
    return m_dir.isValid() && QFile::exists(tempPath(QStringLiteral("token")));
}

QString E2eSystem::tempPath(const QString &name) const
{
    return m_dir.filePath(name);
}

QByteArray E2eSystem::token() const
{
    return m_token;
}

bool E2eSystem::startSim(int wallboxes, const QStringList &extraArguments)
{
    return m_sim->start(tempPath(QStringLiteral("token")), wallboxes, extraArguments);
}

bool E2eSystem::startRelay()
{
    if (!m_relay)
        m_relay = new TcpRelay(m_sim->port(), this);
    return m_relay->open();
}

bool E2eSystem::startDaemon(const QByteArray &token)
{
    m_daemon->setToken(token);
    return m_daemon->start() && m_rpc->connectTo(m_daemon->port());
}

bool E2eSystem::startDaemon()
{
    return startDaemon(m_token);
}

bool E2eSystem::restartDaemon()
{
    m_rpc->disconnectFromHost();
    m_rpc->clearNotifications();
    const bool stopped = m_daemon->stop();
    return startDaemon() && stopped;
}

SimBackend *E2eSystem::sim() const
{
    return m_sim;
}

TcpRelay *E2eSystem::relay() const
{
    return m_relay;
}

DaemonProcess *E2eSystem::daemon() const
{
    return m_daemon;
}

RpcClient *E2eSystem::rpc() const
{
    return m_rpc;
}

QString E2eSystem::backendUrl() const
{
    return m_relay ? m_relay->url() : m_sim->url();
}

QJsonObject E2eSystem::discover(const QString &url, const QString &group, const QString &secret, int timeoutMs)
{
    const QJsonArray params{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("backendUrl")}, {QStringLiteral("value"), url}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("groupId")}, {QStringLiteral("value"), group}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("groupSecret")}, {QStringLiteral("value"), secret}},
    };
    const QJsonObject reply = m_rpc->call(QStringLiteral("Integrations.DiscoverThings"),
                                          {{QStringLiteral("thingClassId"), gatewayClassId},
                                           {QStringLiteral("discoveryParams"), params}}, timeoutMs);
    if (reply.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        qWarning("DiscoverThings failed: %s", qPrintable(reply.value(QStringLiteral("error")).toString()));
    return reply.value(QStringLiteral("params")).toObject();
}

QString E2eSystem::addGateway()
{
    const QJsonObject discovery = discover(backendUrl(), m_sim->group(), m_sim->secret());
    const QJsonArray descriptors = discovery.value(QStringLiteral("thingDescriptors")).toArray();
    if (descriptors.count() != 1)
        return QString();
    const QJsonObject reply = m_rpc->call(QStringLiteral("Integrations.AddThing"),
                                          {{QStringLiteral("thingDescriptorId"), descriptors.first().toObject().value(QStringLiteral("id"))}});
    const QJsonObject params = reply.value(QStringLiteral("params")).toObject();
    if (params.value(QStringLiteral("thingErrorCode")).toInt(-1) != 0)
        qWarning("AddThing failed: %s", QJsonDocument(reply).toJson().constData());
    return params.value(QStringLiteral("thingId")).toString();
}

QString E2eSystem::startWithGateway(int wallboxes)
{
    if (!isValid() || !startSim(wallboxes) || !startDaemon())
        return QString();
    const QString gatewayId = addGateway();
    if (gatewayId.isEmpty() || !QTest::qWaitFor([&] { return this->wallboxes().count() == wallboxes; }, 10000)) {
        qWarning("The gateway or its %d wallbox things did not appear", wallboxes);
        return QString();
    }
    return gatewayId;
}

QJsonArray E2eSystem::things()
{
    return m_rpc->call(QStringLiteral("Integrations.GetThings")).value(QStringLiteral("params")).toObject()
            .value(QStringLiteral("things")).toArray();
}

QJsonObject E2eSystem::thing(const QString &thingId)
{
    const QJsonArray found = m_rpc->call(QStringLiteral("Integrations.GetThings"), {{QStringLiteral("thingId"), thingId}})
            .value(QStringLiteral("params")).toObject().value(QStringLiteral("things")).toArray();
    return found.isEmpty() ? QJsonObject() : found.first().toObject();
}

QJsonValue E2eSystem::stateValue(const QJsonObject &thing, const QString &stateName) const
{
    for (const QJsonValue &state : thing.value(QStringLiteral("states")).toArray()) {
        if (state.toObject().value(QStringLiteral("name")).toString() == stateName)
            return state.toObject().value(QStringLiteral("value"));
    }
    return QJsonValue(QJsonValue::Undefined);
}

QJsonValue E2eSystem::stateValue(const QString &thingId, const QString &stateName)
{
    return stateValue(thing(thingId), stateName);
}

QJsonValue E2eSystem::paramValue(const QJsonObject &thing, const QString &paramName) const
{
    for (const QJsonValue &param : thing.value(QStringLiteral("params")).toArray()) {
        if (param.toObject().value(QStringLiteral("name")).toString() == paramName)
            return param.toObject().value(QStringLiteral("value"));
    }
    return QJsonValue(QJsonValue::Undefined);
}

QHash<QString, QJsonObject> E2eSystem::wallboxes()
{
    QHash<QString, QJsonObject> result;
    for (const QJsonValue &value : things()) {
        const QJsonObject thing = value.toObject();
        const QJsonValue infraId = paramValue(thing, QStringLiteral("infraID"));
        if (infraId.isString())
            result.insert(infraId.toString(), thing);
    }
    return result;
}

QString E2eSystem::wallboxThingId(const QString &infraId)
{
    return wallboxes().value(infraId).value(QStringLiteral("id")).toString();
}

QJsonObject E2eSystem::executeAction(const QString &thingId, const QString &name, const QJsonValue &value)
{
    const QJsonObject reply = m_rpc->call(QStringLiteral("Integrations.ExecuteAction"),
                                          {{QStringLiteral("thingId"), thingId},
                                           {QStringLiteral("name"), name},
                                           {QStringLiteral("params"), QJsonArray{QJsonObject{{QStringLiteral("name"), name},
                                                                                             {QStringLiteral("value"), value}}}}});
    return reply;
}
