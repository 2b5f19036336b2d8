// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON-RPC server: newline-delimited JSON objects over TCP, any number of clients. A request
// that cannot be handled gets an error reply and the connection stays open; a reply for a client
// that has gone is dropped. Log lines name methods only, never params: they may hold secrets.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>

#include <functional>

class IntegrationHost;
class QTcpServer;
class QTcpSocket;
class Thing;
class ThingJob;

class JsonRpcServer : public QObject
{
    Q_OBJECT
public:
    explicit JsonRpcServer(IntegrationHost *host, QObject *parent = nullptr);

    // Port 0 lets the system choose; serverPort() tells which.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 2222);
    quint16 serverPort() const;
    QString errorString() const;
    int clientCount() const { return m_buffers.count(); }

    // One request line as parsed, before its method is looked up.
    struct Request {
        QJsonValue id = QJsonValue(QJsonValue::Null);
        QString method;
        QJsonObject params;
    };
    // Turns one line into a request; returns an empty text on success, otherwise the error
    // text of the reply (with request->id set as far as it could be read). No socket needed.
    static QString parseRequest(const QByteArray &line, Request *request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handleLine(QTcpSocket *socket, const QByteArray &line);
    void send(QTcpSocket *socket, const QJsonObject &message);
    void sendError(QTcpSocket *socket, const QJsonValue &id, const QString &error);
    void broadcast(const QString &notification, const QJsonObject &params);
    // Replies with replyParams(job) plus the job's error once it has finished, unless the client has gone.
    void whenFinished(ThingJob *job, QTcpSocket *socket, const QJsonValue &id,
                      std::function<QJsonObject(ThingJob *)> replyParams);

    // Each returns an error text for a bad request, or an empty text when it has answered or
    // will answer.
    QString hello(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);
    QString getPlugins(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);
    QString getThingClasses(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);
    QString discoverThings(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);
    QString addThing(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);
    QString getThings(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);
    QString executeAction(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);
    QString removeThing(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);

    void sendSuccess(QTcpSocket *socket, const QJsonValue &id, const QJsonObject &params);

    IntegrationHost *m_host = nullptr;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
