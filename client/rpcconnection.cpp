// SPDX-License-Identifier: GPL-3.0-or-later
#include "rpcconnection.h"

#include "clientlogging.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace {
// nymead's largest replies (GetThingClasses with every plugin) are a few hundred KiB.
constexpr int maxLineBytes = 64 * 1024 * 1024;
}

RpcConnection::RpcConnection(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("cannot connect to nymead at %1: no answer in time").arg(m_address));
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connectTimer->stop();
        qCDebug(dcUbractl()) << "connected to" << m_address;
        emit connected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &RpcConnection::readLines);
    // Errors of an established connection end in disconnected(); these are the failed attempts.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (m_connectTimer->isActive())
            fail(QStringLiteral("cannot connect to nymead at %1: %2").arg(m_address, m_socket->errorString()));
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // Replies that came with the close are read first: nymead answers "unauthorized" and closes.
        readLines();
        fail(QStringLiteral("nymead at %1 closed the connection").arg(m_address));
    });
}

void RpcConnection::connectToServer(const QString &host, quint16 port, int timeoutMs)
{
    m_address = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                                : QStringLiteral("%1:%2").arg(host).arg(port);
    m_connectTimer->start(timeoutMs);
    m_socket->connectToHost(host, port);
}

void RpcConnection::setToken(const QByteArray &token)
{
    m_token = token;
}

void RpcConnection::call(const QString &method, const QJsonObject &params, const ReplyHandler &handler, int timeoutMs)
{
    if (m_failed)
        return;
    const int id = m_nextId++;
    QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        request.insert(QStringLiteral("params"), params);
    if (!m_token.isEmpty())
        request.insert(QStringLiteral("token"), QString::fromLatin1(m_token));

    Pending pending;
    pending.method = method;
    pending.handler = handler;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    connect(pending.timer, &QTimer::timeout, this, [this, method] {
        fail(QStringLiteral("nymead at %1 did not answer %2 in time").arg(m_address, method));
    });
    pending.timer->start(timeoutMs);
    m_pending.insert(id, pending);

    qCDebug(dcUbractl()) << "request" << id << method;
    m_socket->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
}

void RpcConnection::readLines()
{
    m_buffer.append(m_socket->readAll());
    int newline;
    while (!m_failed && (newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (!document.isObject()) {
            fail(QStringLiteral("nymead at %1 sent a line that is not a JSON object (%2)").arg(m_address, error.errorString()));
            return;
        }
        const QJsonObject message = document.object();
        if (message.contains(QStringLiteral("notification"))) {
            emit notificationReceived(message);
            continue;
        }
        const int id = message.value(QStringLiteral("id")).toInt(-1);
        if (!m_pending.contains(id)) {
            qCDebug(dcUbractl()) << "reply to no request of ours:" << id;
            continue;
        }
        Pending pending = m_pending.take(id);
        delete pending.timer;
        qCDebug(dcUbractl()) << "reply" << id << pending.method << message.value(QStringLiteral("status")).toString();
        pending.handler(message);
    }
    if (m_buffer.size() > maxLineBytes)
        fail(QStringLiteral("nymead at %1 sent a line longer than %2 MiB").arg(m_address).arg(maxLineBytes / 1024 / 1024));
}

void RpcConnection::fail(const QString &error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_connectTimer->stop();
    for (const Pending &pending : qAsConst(m_pending))
        delete pending.timer;
    m_pending.clear();
    qCDebug(dcUbractl()) << "connection failed:" << error;
    m_socket->abort();
    emit failed(error);
}
