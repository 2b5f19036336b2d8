// SPDX-License-Identifier: GPL-3.0-or-later
// One JSON-RPC connection to nymead (protocols 8.0 and 9.0): one compact JSON object per line each way.
// Requests carry the token once one is set; each reply goes to the handler given with its request,
// notifications to notificationReceived(). Nothing blocks: connecting, replies and time-outs all
// arrive through the event loop. failed() is emitted once, for a connection that cannot be made,
// is lost, or leaves a request without a reply in time; after it no handler is called.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <functional>

class QTcpSocket;
class QTimer;

class RpcConnection : public QObject
{
    Q_OBJECT
public:
    using ReplyHandler = std::function<void(const QJsonObject &reply)>;

    explicit RpcConnection(QObject *parent = nullptr);

    void connectToServer(const QString &host, quint16 port, int timeoutMs = 5000);
    void setToken(const QByteArray &token);
    bool hasToken() const { return !m_token.isEmpty(); }

    // The handler gets the whole reply: {"id", "status", "params"} or {"id", "status", "error"}.
    void call(const QString &method, const QJsonObject &params, const ReplyHandler &handler, int timeoutMs = 60000);

signals:
    void connected();
    void failed(const QString &error);
    void notificationReceived(const QJsonObject &notification);

private:
    struct Pending
    {
        QString method;
        ReplyHandler handler;
        QTimer *timer = nullptr;
    };

    void readLines();
    void fail(const QString &error);

    QTcpSocket *m_socket = nullptr;
    QTimer *m_connectTimer = nullptr;
    QString m_address;
    QByteArray m_buffer;
    QByteArray m_token;
    int m_nextId = 1;
    QHash<int, Pending> m_pending;
    bool m_failed = false;
};
