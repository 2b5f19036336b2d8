// SPDX-License-Identifier: GPL-3.0-or-later
// A JSON-RPC client of nymead (protocol 8.0) as a real client is: one compact JSON object per
// line both ways over TCP on 127.0.0.1; JSONRPC.Hello first, the first user created when the
// platform has none, JSONRPC.Authenticate for a token, Hello again with it, the token in every
// request, and notifications on. The user and token are kept, so that connecting again after
// nymead restarted (same data folder) presents the same token. Requests wait for the reply with
// their id; notifications are collected, the newest ones only.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpSocket>

#include <functional>

class RpcClient : public QObject
{
    Q_OBJECT
public:
    explicit RpcClient(QObject *parent = nullptr);

    // Connects and does the whole handshake; false (with errorText()) when any step failed.
    bool connectTo(quint16 port, int timeoutMs = 15000);
    void disconnectFromHost();
    bool isConnected() const;
    QString errorText() const;

    // The whole reply object ({"id", "status", "params"|"error"}); empty when none came in time.
    // The default outlasts nymead's own 45 s limit for a reply.
    QJsonObject call(const QString &method, const QJsonObject &params = QJsonObject(), int timeoutMs = 50000);

    QList<QJsonObject> notifications() const;
    void clearNotifications();
    // Waits until a collected notification matches; true if one did before the deadline.
    bool waitForNotification(const std::function<bool(const QJsonObject &)> &matches, int timeoutMs);

private:
    bool handshake(int timeoutMs);
    bool fail(const QString &text);
    void readLines();

    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    int m_nextId = 1;
    QHash<int, QJsonObject> m_replies;
    QList<QJsonObject> m_notifications;
    qint64 m_droppedNotifications = 0;
    QString m_username;
    QString m_password;
    QByteArray m_token;
    QString m_errorText;
};
