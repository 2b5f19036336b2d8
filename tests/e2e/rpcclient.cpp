// SPDX-License-Identifier: GPL-3.0-or-later
#include "rpcclient.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTest>

RpcClient::RpcClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &RpcClient::readLines);
}

bool RpcClient::connectTo(quint16 port, int timeoutMs)
{
    m_socket->abort();
    m_buffer.clear();
    m_socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return QTest::qWaitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState
                                           || m_socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs)
            && isConnected();
}

void RpcClient::disconnectFromHost()
{
    m_socket->abort();
}

bool RpcClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QJsonObject RpcClient::call(const QString &method, const QJsonObject &params, int timeoutMs)
{
    if (!isConnected())
        return QJsonObject();
    const int id = m_nextId++;
    QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        request.insert(QStringLiteral("params"), params);
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    (void)QTest::qWaitFor([this, id] { return m_replies.contains(id) || !isConnected(); }, timeoutMs);
    return m_replies.take(id);
}

QList<QJsonObject> RpcClient::notifications() const
{
    return m_notifications;
}

void RpcClient::clearNotifications()
{
    m_notifications.clear();
}

bool RpcClient::waitForNotification(const std::function<bool(const QJsonObject &)> &matches, int timeoutMs)
{
    int checked = 0;
    return QTest::qWaitFor([&] {
        for (; checked < m_notifications.count(); ++checked) {
            if (matches(m_notifications.at(checked)))
                return true;
        }
        return false;
    }, timeoutMs);
}

void RpcClient::readLines()
{
    m_buffer += m_socket->readAll();
    int end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("notification")))
            m_notifications.append(object);
        else if (object.contains(QStringLiteral("id")))
            m_replies.insert(object.value(QStringLiteral("id")).toInt(), object);
    }
}
