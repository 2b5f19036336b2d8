// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamingserver.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Bytes queued in a socket before a flood waits for them to go out, so that the server's
// memory stays small however long the answer.
const qint64 floodQueue = 256 * 1024;

} // namespace

StreamingServer::StreamingServer(QObject *parent)
    : QTcpServer(parent)
{
}

bool StreamingServer::listen()
{
    return QTcpServer::listen(QHostAddress::LocalHost, 0);
}

QUrl StreamingServer::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    return url;
}

void StreamingServer::setAnswer(const QByteArray &head, const QByteArray &piece, int interval, qint64 limit,
                                const QByteArray &tail)
{
    m_head = head;
    m_piece = piece;
    m_interval = interval;
    m_limit = limit;
    m_tail = tail;
}

int StreamingServer::requestCount() const
{
    return m_requests;
}

qint64 StreamingServer::bytesSent() const
{
    return m_bytesSent;
}

int StreamingServer::connectionCount() const
{
    return m_connections.size();
}

void StreamingServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    m_connections.insert(socket, Connection());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
        // The request itself does not matter; the end of its head starts the answer.
        const auto found = m_connections.find(socket);
        if (found == m_connections.end())
            return;
        Connection &connection = found.value();
        const QByteArray seen = connection.requestEnd + socket->readAll();
        // The blank line can be split between two reads, so the last three bytes are kept:
        // "\r\n\r" from one read and "\n" from the next still match.
        connection.requestEnd = seen.right(3);
        if (!connection.started && seen.contains("\r\n\r\n")) {
            connection.started = true;
            start(socket);
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        m_connections.remove(socket);
        // The socket is still emitting this signal, so it is deleted later, from the event loop.
        socket->deleteLater();
    });
}

void StreamingServer::start(QTcpSocket *socket)
{
    ++m_requests;
    send(socket, m_head);
    if (m_interval > 0) {
        // The timer is the socket's child, so the drip stops when the socket is deleted.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket]() { sendMore(socket); });
        timer->start(m_interval);
    } else {
        // Whenever the kernel takes bytes the queue is filled again; the call below fills it the
        // first time.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket]() { sendMore(socket); });
        sendMore(socket);
    }
}

void StreamingServer::sendMore(QTcpSocket *socket)
{
    // After disconnectFromHost() the state is no longer ConnectedState, so late timer ticks and
    // bytesWritten signals end here.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    do {
        // Checked before a piece goes out: with 100 sent, a piece of 50 and a limit of 140, the
        // tail follows instead. A drip sends one piece per tick; a flood loops until 256 KiB are
        // queued.
        if (m_connections.value(socket).sent + m_piece.size() > m_limit) {
            send(socket, m_tail);
            socket->disconnectFromHost();
            return;
        }
        send(socket, m_piece);
    } while (m_interval == 0 && socket->bytesToWrite() < floodQueue);
}

void StreamingServer::send(QTcpSocket *socket, const QByteArray &bytes)
{
    const qint64 written = socket->write(bytes);
    // An error (-1) or an empty array, such as the default tail, adds nothing to the totals.
    if (written <= 0)
        return;
    m_bytesSent += written;
    m_connections[socket].sent += written;
}
