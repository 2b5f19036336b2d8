// SPDX-License-Identifier: GPL-3.0-or-later
#include "rpcclient.h"

#include "hostport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

// Speaks newline-delimited JSON over a blocking TCP socket. call() writes one request line and
// then pulls messages through readMessage(), which cuts whole lines out of a byte buffer kept
// between calls. Notifications met while waiting for a reply go into a queue that
// nextNotification() empties before it reads the socket again, so they come out in order of
// arrival. connectTo() has to succeed before the other calls.
bool RpcClient::connectTo(const QString &hostPort, QString *error)
{
    QString host;
    quint16 port = 0;
    if (!HostPort::parse(hostPort, &host, &port, error))
        return false;
    m_socket.connectToHost(host, port);
    if (!m_socket.waitForConnected(5000)) {
        *error = QStringLiteral("cannot connect to %1: %2").arg(hostPort, m_socket.errorString());
        return false;
    }
    return true;
}

bool RpcClient::readMessage(QJsonObject *message, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    for (;;) {
        // One read may bring half a line or several lines. The rest stays in m_buffer, so the
        // buffer is searched before the socket is touched.
        const int newline = m_buffer.indexOf('\n');
        if (newline >= 0) {
            const QByteArray line = m_buffer.left(newline);
            m_buffer.remove(0, newline + 1);
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (!document.isObject())
                continue;
            *message = document.object();
            return true;
        }
        // After a disconnect, bytes already received are still read; the connection counts as over
        // only when none are left.
        if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
            return false;
        if (m_socket.bytesAvailable() == 0
                && !m_socket.waitForReadyRead(deadline.isForever() ? -1 : int(deadline.remainingTime())))
            return false;
        m_buffer.append(m_socket.readAll());
    }
}

bool RpcClient::call(const QString &method, const QJsonObject &params, QJsonObject *reply, QString *error, int timeoutMs)
{
    const int id = m_nextId++;
    const QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}, {QStringLiteral("params"), params}};
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!m_socket.waitForBytesWritten(5000)) {
        *error = QStringLiteral("cannot send the request: %1").arg(m_socket.errorString());
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QJsonObject message;
    while (readMessage(&message, int(deadline.remainingTime()))) {
        if (message.contains(QStringLiteral("notification"))) {
            m_notifications.append(message);
            continue;
        }
        // A missing id gives -1, which does not match because ids count up from 1. A late reply to
        // a request that timed out carries another id and is dropped.
        if (message.value(QStringLiteral("id")).toInt(-1) == id) {
            *reply = message;
            return true;
        }
    }
    *error = m_socket.state() == QAbstractSocket::ConnectedState ? QStringLiteral("no reply in time")
                                                                 : QStringLiteral("the connection was closed");
    return false;
}

bool RpcClient::nextNotification(QJsonObject *notification, int timeoutMs)
{
    if (!m_notifications.isEmpty()) {
        *notification = m_notifications.takeFirst();
        return true;
    }
    QJsonObject message;
    while (readMessage(&message, timeoutMs)) {
        if (message.contains(QStringLiteral("notification"))) {
            *notification = message;
            return true;
        }
    }
    return false;
}
