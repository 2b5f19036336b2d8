// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line client's side of the JSON-RPC connection. It blocks (waitFor...), which is
// fine for `call` and `watch` but never for the daemon.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QTcpSocket>

class RpcClient
{
public:
    bool connectTo(const QString &hostPort, QString *error);
    // Sends one request and waits for its reply; notifications in between are kept for
    // nextNotification().
    bool call(const QString &method, const QJsonObject &params, QJsonObject *reply, QString *error, int timeoutMs = 60000);
    // The next notification; -1 waits for ever. False when the connection has ended.
    bool nextNotification(QJsonObject *notification, int timeoutMs = -1);

private:
    bool readMessage(QJsonObject *message, int timeoutMs);

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_notifications;
    int m_nextId = 1;
};
