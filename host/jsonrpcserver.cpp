// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonrpcserver.h"

#include "hostlogging.h"
#include "integrationhost.h"
#include "integrationplugin.h"
#include "jsontypes.h"
#include "platformversion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Serves the host's things to TCP clients as newline-delimited JSON requests, replies and
// notifications. Bytes collect per socket in m_buffers until a newline completes a request, which
// is parsed, matched to a handler by its method name and answered on the same socket. A handler
// either returns an error text, which handleLine sends, or replies itself, at once or through
// whenFinished when the manager's job ends. Signals of the thing manager are broadcast to the
// connected clients. m_buffers doubles as the list of live clients: a socket missing from it has
// no input handled and gets no job reply.
JsonRpcServer::JsonRpcServer(IntegrationHost *host, QObject *parent)
    : QObject(parent), m_host(host), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &JsonRpcServer::onNewConnection);
    // The host is dereferenced here, so it must not be null and its thing manager must already
    // exist. The connections below use this object as their context, so they end when the server
    // is destroyed.
    ThingManager *manager = host->thingManager();
    connect(manager, &ThingManager::thingStateChanged, this,
            [this](Thing *thing, const StateTypeId &stateTypeId, const QVariant &value) {
        // A state changes many times per poll: no notification is built for no listener.
        if (m_buffers.isEmpty())
            return;
        // An id that the class does not list gives a negative index; the notification then goes
        // out with an empty name instead of indexing the list out of range.
        const int index = thing->thingClass().stateTypeIndex(stateTypeId);
        broadcast(QStringLiteral("Integrations.StateChanged"), QJsonObject{
                      {QStringLiteral("thingId"), JsonTypes::idText(thing->id())},
                      {QStringLiteral("stateTypeId"), JsonTypes::idText(stateTypeId)},
                      {QStringLiteral("name"), index < 0 ? QString() : thing->thingClass().stateTypes.at(index).name},
                      {QStringLiteral("value"), JsonTypes::value(value)}});
    });
    connect(manager, &ThingManager::thingAdded, this, [this](Thing *thing) {
        broadcast(QStringLiteral("Integrations.ThingAdded"), QJsonObject{{QStringLiteral("thing"), JsonTypes::thing(thing)}});
    });
    connect(manager, &ThingManager::thingRemoved, this, [this](const ThingId &thingId) {
        broadcast(QStringLiteral("Integrations.ThingRemoved"), QJsonObject{{QStringLiteral("thingId"), JsonTypes::idText(thingId)}});
    });
}

bool JsonRpcServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server->listen(address, port)) {
        qCWarning(dcRpc) << "Cannot listen on" << address.toString() << port << m_server->errorString();
        return false;
    }
    return true;
}

quint16 JsonRpcServer::serverPort() const
{
    return m_server->serverPort();
}

QString JsonRpcServer::errorString() const
{
    return m_server->errorString();
}

void JsonRpcServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is drained until
    // nextPendingConnection() returns null.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The entry must exist before readyRead can fire, because onReadyRead ignores sockets
        // without one. From here on the client also receives broadcasts, without having to
        // subscribe or say hello.
        m_buffers.insert(socket, QByteArray());
        qCDebug(dcRpc) << "Client connected from" << socket->peerAddress().toString() << socket->peerPort();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            qCDebug(dcRpc) << "Client disconnected";
            // Removing the entry first makes the socket count as gone at once, while deleteLater()
            // keeps the object itself valid until control is back in the event loop. Code further
            // up the call stack may still be using it.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Cuts the byte stream into lines. TCP keeps no message boundaries, so one call may bring half a
// request or several. With "ab" buffered and "c\nde" arriving, the buffer becomes "abc\nde": "abc"
// is handled and "de" waits for the next call.
void JsonRpcServer::onReadyRead(QTcpSocket *socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    int newline = -1;
    while ((newline = buffer.indexOf('\n')) >= 0) {
        // The line is a copy, so it stays valid when the buffer is shortened below. Trimming also
        // drops the carriage return of clients that end lines with "\r\n"; a line that is blank
        // after that is skipped without a reply.
        const QByteArray line = buffer.left(newline).trimmed();
        buffer.remove(0, newline + 1);
        if (!line.isEmpty())
            handleLine(socket, line);
        // Handling a line can end in the disconnected handler, which removes the entry that buffer
        // refers to. The reference must not be touched again in that case, not even by the loop
        // condition.
        if (!m_buffers.contains(socket))
            return;
    }
}

void JsonRpcServer::send(QTcpSocket *socket, const QJsonObject &message)
{
    // A socket that is closing stays in m_buffers until its disconnected signal, so broadcasts can
    // still reach this point for it. The message is dropped then.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Compact output has no line breaks of its own, and those inside strings are escaped, so the
    // appended newline is the only one and marks the end of the message.
    socket->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

void JsonRpcServer::sendError(QTcpSocket *socket, const QJsonValue &id, const QString &error)
{
    send(socket, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("status"), QStringLiteral("error")},
                             {QStringLiteral("error"), error}});
}

void JsonRpcServer::sendSuccess(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params)
{
    send(socket, QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("status"), QStringLiteral("success")},
                             {QStringLiteral("params"), params}});
}

void JsonRpcServer::broadcast(const QString &notification, const QJsonObject &params)
{
    const QJsonObject message{{QStringLiteral("notification"), notification}, {QStringLiteral("params"), params}};
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it)
        send(it.key(), message);
}

// Fills the request step by step and stops at the first error. Since the id is taken before the
// method and params are checked, {"id":7,"params":[]} fails for its missing method but still
// leaves 7 in the request for the error reply. With malformed JSON or a non-object the id keeps
// its null default.
QString JsonRpcServer::parseRequest(const QByteArray &line, Request *request)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("malformed JSON: %1").arg(parseError.errorString());
    if (!document.isObject())
        return QStringLiteral("a request must be a JSON object");
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("id")).isUndefined())
        request->id = object.value(QStringLiteral("id"));
    const QJsonValue method = object.value(QStringLiteral("method"));
    if (!method.isString())
        return QStringLiteral("the request has no \"method\"");
    const QJsonValue params = object.value(QStringLiteral("params"));
    if (!params.isUndefined() && !params.isNull() && !params.isObject())
        return QStringLiteral("\"params\" must be an object");
    request->method = method.toString();
    // Absent and null params both become an empty object here, so handlers can look up keys
    // without checking for either case.
    request->params = params.toObject();
    return QString();
}

void JsonRpcServer::handleLine(QTcpSocket *socket, const QByteArray &line)
{
    Request request;
    const QString parseError = parseRequest(line, &request);
    if (!parseError.isEmpty()) {
        qCDebug(dcRpc) << "Malformed request";
        sendError(socket, request.id, parseError);
        return;
    }
    const QJsonValue &id = request.id;
    using Handler = QString (JsonRpcServer::*)(QTcpSocket *, const QJsonValue &, const QJsonObject &);
    // Built once, on the first request, and shared by later ones. A new method needs an entry here
    // and a member function with the Handler signature. Names are matched exactly, including case.
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("JSONRPC.Hello"), &JsonRpcServer::hello},
        {QStringLiteral("Integrations.GetPlugins"), &JsonRpcServer::getPlugins},
        {QStringLiteral("Integrations.GetThingClasses"), &JsonRpcServer::getThingClasses},
        {QStringLiteral("Integrations.DiscoverThings"), &JsonRpcServer::discoverThings},
        {QStringLiteral("Integrations.AddThing"), &JsonRpcServer::addThing},
        {QStringLiteral("Integrations.GetThings"), &JsonRpcServer::getThings},
        {QStringLiteral("Integrations.ExecuteAction"), &JsonRpcServer::executeAction},
        {QStringLiteral("Integrations.RemoveThing"), &JsonRpcServer::removeThing},
    };
    const QString &name = request.method;
    // For a name that is not in the table, value() returns a default-constructed Handler, which is
    // a null member pointer; the test below relies on that.
    const Handler handler = handlers.value(name);
    if (!handler) {
        qCDebug(dcRpc).noquote() << "Unknown method requested";
        // The name comes from the client and can be as long as its line, so only the first 100
        // characters are echoed.
        sendError(socket, id, QStringLiteral("unknown method \"%1\"").arg(name.left(100)));
        return;
    }
    qCDebug(dcRpc).noquote() << "Request" << name;
    // An empty result means that the handler has replied or has left the reply to a job. A handler
    // must not reply and also return an error text, or the client would get two replies to one id.
    const QString error = (this->*handler)(socket, id, request.params);
    if (!error.isEmpty())
        sendError(socket, id, error);
}

// Sends the reply when the job ends, which lets requests on one connection be answered in another
// order than they came in; clients match replies by id. A finished signal emitted before this
// connect would be missed, so the manager must hand the job over before the job finishes.
void JsonRpcServer::whenFinished(ThingJob *job, QTcpSocket *socket, const QJsonValue &id,
                                 std::function<QJsonObject(ThingJob *)> replyParams)
{
    QPointer<QTcpSocket> client(socket);
    connect(job, &ThingJob::finished, this, [this, client, id, replyParams](ThingJob *job) {
        // Scheduled before the early return so that the job is released even when its client has
        // gone. Deletion waits for the event loop, so the job can still be read below.
        job->deleteLater();
        // The two tests cover different moments: the entry in m_buffers disappears on disconnect,
        // and the QPointer turns null once the socket object is deleted.
        if (!client || !m_buffers.contains(client))
            return;
        QJsonObject params = replyParams(job);
        // A job that failed is still sent with status "success"; clients have to read thingError
        // to learn the outcome. These inserts come last, so they replace equal keys from
        // replyParams.
        params.insert(QStringLiteral("thingErrorCode"), int(job->thingError()));
        params.insert(QStringLiteral("thingError"), JsonTypes::errorName(job->thingError()));
        sendSuccess(client, id, params);
    });
}

QString JsonRpcServer::hello(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &)
{
    sendSuccess(socket, id, QJsonObject{{QStringLiteral("server"), QStringLiteral("integration-host")},
                                        {QStringLiteral("version"), QStringLiteral(UBRA_HOST_VERSION)},
                                        {QStringLiteral("apiVersion"), QStringLiteral(UBRA_PLATFORM_API_VERSION)}});
    return QString();
}

QString JsonRpcServer::getPlugins(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &)
{
    QJsonArray plugins;
    for (const LoadedPlugin &loaded : m_host->plugins()) {
        plugins.append(QJsonObject{{QStringLiteral("id"), JsonTypes::idText(loaded.metadata.pluginId())},
                                   {QStringLiteral("name"), loaded.metadata.pluginName()},
                                   {QStringLiteral("displayName"), loaded.metadata.pluginDisplayName()},
                                   {QStringLiteral("file"), loaded.fileName}});
    }
    sendSuccess(socket, id, QJsonObject{{QStringLiteral("plugins"), plugins}});
    return QString();
}

QString JsonRpcServer::getThingClasses(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &)
{
    QJsonArray classes;
    for (const ThingClass &thingClass : m_host->thingManager()->thingClasses())
        classes.append(JsonTypes::thingClass(thingClass));
    sendSuccess(socket, id, QJsonObject{{QStringLiteral("thingClasses"), classes}});
    return QString();
}

QString JsonRpcServer::discoverThings(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params)
{
    const ThingClassId thingClassId(JsonTypes::parseId(params.value(QStringLiteral("thingClassId"))));
    if (thingClassId.isNull())
        return QStringLiteral("\"thingClassId\" must be a uuid");
    ThingManager *manager = m_host->thingManager();
    const ThingClass thingClass = manager->thingClass(thingClassId);
    ParamList discoveryParams;
    // Params can only be resolved against a known class. For an unknown one they are left unread
    // and the manager is still asked, so the outcome is reported through the job.
    if (thingClass.isValid()) {
        const QString error = JsonTypes::parseParams(params.value(QStringLiteral("discoveryParams")),
                                                     thingClass.discoveryParamTypes, &discoveryParams);
        if (!error.isEmpty())
            return QStringLiteral("\"discoveryParams\": %1").arg(error);
    }
    ThingJob *job = manager->discoverThings(thingClassId, discoveryParams);
    whenFinished(job, socket, id, [manager](ThingJob *job) {
        QJsonArray descriptors;
        // The class is looked up for each descriptor when the job finishes, because the
        // descriptor's params carry only type ids and their names come from the class.
        for (const ThingDescriptor &descriptor : job->thingDescriptors())
            descriptors.append(JsonTypes::descriptor(descriptor, manager->thingClass(descriptor.thingClassId())));
        return QJsonObject{{QStringLiteral("displayMessage"), job->displayMessage()},
                           {QStringLiteral("thingDescriptors"), descriptors}};
    });
    return QString();
}

QString JsonRpcServer::addThing(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params)
{
    const ThingDescriptorId descriptorId(JsonTypes::parseId(params.value(QStringLiteral("thingDescriptorId"))));
    if (descriptorId.isNull())
        return QStringLiteral("\"thingDescriptorId\" must be a uuid");
    const QJsonValue name = params.value(QStringLiteral("name"));
    // A missing name is accepted and passed on as an empty string. An explicit null is neither
    // undefined nor a string, so it is refused.
    if (!name.isUndefined() && !name.isString())
        return QStringLiteral("\"name\" must be a string");
    ThingJob *job = m_host->thingManager()->addThing(descriptorId, name.toString());
    whenFinished(job, socket, id, [](ThingJob *job) {
        QJsonObject reply{{QStringLiteral("displayMessage"), job->displayMessage()}};
        if (job->thingError() == Thing::ThingErrorNoError)
            reply.insert(QStringLiteral("thingId"), JsonTypes::idText(job->thingId()));
        return reply;
    });
    return QString();
}

QString JsonRpcServer::getThings(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params)
{
    ThingManager *manager = m_host->thingManager();
    QJsonArray things;
    // The test is for the key and not its value: {"thingId":null} gets an error instead of the
    // full list that a request without the key gets.
    if (params.contains(QStringLiteral("thingId"))) {
        const ThingId thingId(JsonTypes::parseId(params.value(QStringLiteral("thingId"))));
        if (thingId.isNull())
            return QStringLiteral("\"thingId\" must be a uuid");
        Thing *thing = manager->findThing(thingId);
        if (!thing)
            return QStringLiteral("there is no thing %1").arg(JsonTypes::idText(thingId));
        things.append(JsonTypes::thing(thing));
    } else {
        for (Thing *thing : manager->things())
            things.append(JsonTypes::thing(thing));
    }
    sendSuccess(socket, id, QJsonObject{{QStringLiteral("things"), things}});
    return QString();
}

// Accepts the action by id or by name, and the id wins when both are given. An unknown thing is
// not refused here: the action and params stay unresolved and the request goes to the manager, so
// the result comes back as the job's error.
QString JsonRpcServer::executeAction(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params)
{
    const ThingId thingId(JsonTypes::parseId(params.value(QStringLiteral("thingId"))));
    if (thingId.isNull())
        return QStringLiteral("\"thingId\" must be a uuid");
    ThingManager *manager = m_host->thingManager();
    Thing *thing = manager->findThing(thingId);
    ActionTypeId actionTypeId;
    ParamList actionParams;
    if (params.contains(QStringLiteral("actionTypeId"))) {
        actionTypeId = ActionTypeId(JsonTypes::parseId(params.value(QStringLiteral("actionTypeId"))));
        if (actionTypeId.isNull())
            return QStringLiteral("\"actionTypeId\" must be a uuid");
    } else if (params.value(QStringLiteral("name")).isString()) {
        // Names belong to a thing's class, so without a thing there is nothing to look up and
        // actionTypeId stays null.
        if (thing) {
            const int index = thing->thingClass().actionTypeIndex(params.value(QStringLiteral("name")).toString());
            if (index < 0)
                return QStringLiteral("things of class \"%1\" have no action \"%2\"")
                        .arg(thing->thingClass().name, params.value(QStringLiteral("name")).toString());
            actionTypeId = thing->thingClass().actionTypes.at(index).id;
        }
    } else {
        return QStringLiteral("give \"actionTypeId\" or \"name\"");
    }
    if (thing) {
        // Looked up again by id because a client-supplied id may not belong to this class. If it
        // does not, the params are not parsed and the manager receives an empty list.
        const int index = thing->thingClass().actionTypeIndex(actionTypeId);
        if (index >= 0) {
            const QString error = JsonTypes::parseParams(params.value(QStringLiteral("params")),
                                                         thing->thingClass().actionTypes.at(index).paramTypes, &actionParams);
            if (!error.isEmpty())
                return QStringLiteral("\"params\": %1").arg(error);
        }
    }
    ThingJob *job = manager->executeAction(thingId, actionTypeId, actionParams);
    whenFinished(job, socket, id, [](ThingJob *job) {
        return QJsonObject{{QStringLiteral("displayMessage"), job->displayMessage()}};
    });
    return QString();
}

QString JsonRpcServer::removeThing(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params)
{
    const ThingId thingId(JsonTypes::parseId(params.value(QStringLiteral("thingId"))));
    if (thingId.isNull())
        return QStringLiteral("\"thingId\" must be a uuid");
    ThingJob *job = m_host->thingManager()->removeThing(thingId);
    // Nothing is added to the reply, so it holds just the two error fields that whenFinished
    // inserts.
    whenFinished(job, socket, id, [](ThingJob *) { return QJsonObject(); });
    return QString();
}
