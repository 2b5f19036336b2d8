// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2esystem.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

namespace {

// Builds a complete test system from a simulated backend, the daemon and a JSON-RPC client, with
// their files in one temporary folder. The token written by the constructor goes to the simulator
// and, by default, to the daemon. The simulator has to run before the relay or a gateway is set
// up, and the daemon before any RPC call; startWithGateway shows the full order. Queries fetch
// things over RPC and pass them through m_classes.named(), after which states and params are
// looked up by name.
bool writePrivateFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(content) == content.size();
}

} // namespace

E2eSystem::E2eSystem(QObject *parent)
    : QObject(parent)
    , m_token(QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1())
    , m_sim(new SimBackend(this))
    , m_rpc(new RpcClient(this))
    , m_classes(m_rpc)
{
    writePrivateFile(tempPath(QStringLiteral("token")), m_token + '\n');
    m_daemon = new NymeadProcess(tempPath(QStringLiteral("data")), tempPath(QStringLiteral("key/secret.key")), this);
}

bool E2eSystem::isValid() const
{
    // The constructor cannot report a failed write of the token file, so its existence is checked
    // here.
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
    // The relay is made on first use with the port the simulator has by then. Later calls open the
    // same relay again, so its target port stays.
    if (!m_relay)
        m_relay = new TcpRelay(m_sim->port(), this);
    return m_relay->open();
}

bool E2eSystem::startDatabase()
{
    if (!m_database)
        m_database = new InfluxDbProcess(tempPath(QStringLiteral("influxdb")), this);
    return m_database->start();
}

bool E2eSystem::startDaemon(const QByteArray &token)
{
    QString tokenFile = tempPath(QStringLiteral("token"));
    // A different token gets a file of its own; the simulator was given the path of the first
    // file, which must keep its content.
    if (token != m_token) {
        tokenFile = tempPath(QStringLiteral("other-token"));
        if (!writePrivateFile(tokenFile, token + '\n'))
            return false;
    }
    m_daemon->setTokenFile(tokenFile);
    if (!m_daemon->start())
        return false;
    // The port is known only after start() has succeeded.
    if (!m_rpc->connectTo(m_daemon->port())) {
        qWarning("No JSON-RPC session with nymead: %s", qPrintable(m_rpc->errorText()));
        return false;
    }
    return true;
}

bool E2eSystem::startDaemon()
{
    return startDaemon(m_token);
}

bool E2eSystem::restartDaemon(const std::function<void()> &whileStopped)
{
    // The session ends before the daemon does, and old notifications are dropped, so that a test
    // cannot take one from before the restart for a new one.
    m_rpc->disconnectFromHost();
    m_rpc->clearNotifications();
    const bool stopped = m_daemon->stop();
    // The callback runs while no daemon uses the data folder, which makes it the place to change
    // files such as thingsFile().
    if (whileStopped)
        whileStopped();
    // startDaemon() stands first so that it runs even after a bad stop; the other way round, &&
    // would skip it. The restart uses the system's own token, whichever the daemon had before.
    return startDaemon() && stopped;
}

QString E2eSystem::thingsFile() const
{
    return m_daemon->dataDir() + QStringLiteral("/things.conf");
}

SimBackend *E2eSystem::sim() const
{
    return m_sim;
}

TcpRelay *E2eSystem::relay() const
{
    return m_relay;
}

InfluxDbProcess *E2eSystem::database() const
{
    return m_database;
}

NymeadProcess *E2eSystem::daemon() const
{
    return m_daemon;
}

RpcClient *E2eSystem::rpc() const
{
    return m_rpc;
}

ThingClasses *E2eSystem::classes()
{
    return &m_classes;
}

QString E2eSystem::backendUrl() const
{
    // Once a relay exists, its URL is the one to use, even while it is closed. Call startRelay()
    // before addGateway() if the gateway's traffic is to pass through it.
    return m_relay ? m_relay->url() : m_sim->url();
}

QString E2eSystem::gatewayClassId()
{
    return m_classes.idOf(QStringLiteral("ubra"));
}

QString E2eSystem::thingError(const QJsonObject &reply)
{
    // Missing keys give an empty string, so a reply without a thing error does not count as
    // ThingErrorNoError.
    return reply.value(QStringLiteral("params")).toObject().value(QStringLiteral("thingError")).toString();
}

QJsonObject E2eSystem::discover(const QString &url, const QString &group, const QString &secret, int timeoutMs)
{
    const QString classId = gatewayClassId();
    // RPC params are named by type id, so each readable name is first looked up among the
    // discovery params of the gateway class.
    auto param = [&](const char *name, const QString &value) {
        return QJsonObject{{QStringLiteral("paramTypeId"), m_classes.typeId(classId, QStringLiteral("discoveryParamTypes"), QLatin1String(name))},
                           {QStringLiteral("value"), value}};
    };
    const QJsonArray params{param("backendUrl", url), param("groupId", group), param("groupSecret", secret)};
    const QJsonObject reply = m_rpc->call(QStringLiteral("Integrations.DiscoverThings"),
                                          {{QStringLiteral("thingClassId"), classId},
                                           {QStringLiteral("discoveryParams"), params}}, timeoutMs);
    if (reply.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        qWarning("DiscoverThings failed: %s", QJsonDocument(reply).toJson(QJsonDocument::Compact).constData());
    QJsonObject result = reply.value(QStringLiteral("params")).toObject();
    QJsonArray descriptors;
    for (const QJsonValue &descriptor : result.value(QStringLiteral("thingDescriptors")).toArray())
        descriptors.append(m_classes.named(descriptor.toObject()));
    // The list is replaced only if the reply had one, so a caller can still tell a missing list
    // from an empty one.
    if (result.contains(QStringLiteral("thingDescriptors")))
        result.insert(QStringLiteral("thingDescriptors"), descriptors);
    return result;
}

QString E2eSystem::addGateway()
{
    const QJsonObject discovery = discover(backendUrl(), m_sim->group(), m_sim->secret());
    const QJsonArray descriptors = discovery.value(QStringLiteral("thingDescriptors")).toArray();
    // Anything but a single result ends here with an empty id, which startWithGateway treats as
    // failure.
    if (descriptors.count() != 1)
        return QString();
    const QJsonObject descriptor = descriptors.first().toObject();
    // nymead asks for a name; a client offers the descriptor's title.
    const QJsonObject reply = m_rpc->call(QStringLiteral("Integrations.AddThing"),
                                          {{QStringLiteral("thingDescriptorId"), descriptor.value(QStringLiteral("id"))},
                                           {QStringLiteral("name"), descriptor.value(QStringLiteral("title"))}});
    if (thingError(reply) != QLatin1String("ThingErrorNoError"))
        qWarning("AddThing failed: %s", QJsonDocument(reply).toJson(QJsonDocument::Compact).constData());
    return ThingClasses::normalized(reply.value(QStringLiteral("params")).toObject().value(QStringLiteral("thingId")).toString());
}

QString E2eSystem::startWithGateway(int wallboxes)
{
    if (!isValid() || !startSim(wallboxes) || !startDaemon())
        return QString();
    const QString gatewayId = addGateway();
    // The wallbox things may appear after AddThing has replied, hence the wait of up to 15 s. The
    // parameter hides the method of the same name, so this-> is needed.
    if (gatewayId.isEmpty() || !QTest::qWaitFor([&] { return this->wallboxes().count() == wallboxes; }, 15000)) {
        qWarning("The gateway or its %d wallbox things did not appear", wallboxes);
        return QString();
    }
    return gatewayId;
}

QJsonArray E2eSystem::things()
{
    QJsonArray result;
    const QJsonArray things = m_rpc->call(QStringLiteral("Integrations.GetThings")).value(QStringLiteral("params")).toObject()
            .value(QStringLiteral("things")).toArray();
    for (const QJsonValue &thing : things)
        result.append(m_classes.named(thing.toObject()));
    return result;
}

QJsonObject E2eSystem::thing(const QString &thingId)
{
    const QJsonArray found = m_rpc->call(QStringLiteral("Integrations.GetThings"), {{QStringLiteral("thingId"), thingId}})
            .value(QStringLiteral("params")).toObject().value(QStringLiteral("things")).toArray();
    // An unknown id gives an empty object, in which the lookups below find nothing.
    return found.isEmpty() ? QJsonObject() : m_classes.named(found.first().toObject());
}

QJsonObject E2eSystem::state(const QJsonObject &thing, const QString &stateName) const
{
    for (const QJsonValue &state : thing.value(QStringLiteral("states")).toArray()) {
        if (state.toObject().value(QStringLiteral("name")).toString() == stateName)
            return state.toObject();
    }
    return QJsonObject();
}

QJsonValue E2eSystem::stateValue(const QJsonObject &thing, const QString &stateName) const
{
    const QJsonObject found = state(thing, stateName);
    // Undefined means that the thing has no such state, which differs from a state whose value is
    // null.
    return found.isEmpty() ? QJsonValue(QJsonValue::Undefined) : found.value(QStringLiteral("value"));
}

QJsonValue E2eSystem::stateValue(const QString &thingId, const QString &stateName)
{
    // Fetches the thing anew on each call, so it suits waiting for a change; the overload above
    // reads a snapshot.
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
        // A thing counts as a wallbox if it has a text param "infraID"; for others paramValue
        // gives Undefined and they are skipped. Two things with the same infraID would share one
        // entry, so the count would be lower than the number of things.
        if (infraId.isString())
            result.insert(infraId.toString(), thing);
    }
    return result;
}

QString E2eSystem::wallboxThingId(const QString &infraId)
{
    return ThingClasses::normalized(wallboxes().value(infraId).value(QStringLiteral("id")).toString());
}

QJsonObject E2eSystem::executeAction(const QString &thingId, const QString &name, const QJsonValue &value)
{
    // Action types are looked up per thing class, so the thing is fetched first to learn its
    // class.
    const QString classId = thing(thingId).value(QStringLiteral("thingClassId")).toString();
    return m_rpc->call(QStringLiteral("Integrations.ExecuteAction"),
                       {{QStringLiteral("thingId"), thingId},
                        {QStringLiteral("actionTypeId"), m_classes.typeId(classId, QStringLiteral("actionTypes"), name)},
                        {QStringLiteral("params"), QJsonArray{QJsonObject{{QStringLiteral("paramTypeId"), m_classes.actionParamTypeId(classId, name, name)},
                                                                          {QStringLiteral("value"), value}}}}});
}
