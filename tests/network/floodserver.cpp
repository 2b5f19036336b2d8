// SPDX-License-Identifier: GPL-3.0-or-later
#include "floodserver.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// Takes one TCP client on a thread of its own, reads its request, then pushes the head and
// repeated pieces at it as fast as the kernel accepts them. The constructor starts the thread and
// blocks on a semaphore until run() has tried to listen, so port() is settled when it returns. The
// counters are atomic because the test's thread reads them while run() writes them.
FloodServer::FloodServer(const QByteArray &head, const QByteArray &piece, qint64 limit, int timeLimit)
    : m_head(head), m_piece(piece), m_limit(limit), m_timeLimit(timeLimit)
{
    start();
    m_listening.acquire();
}

FloodServer::~FloodServer()
{
    // The waits in run() last 50 ms at most, so it soon sees this; the thread must end before the
    // members it uses go.
    requestInterruption();
    wait();
}

void FloodServer::run()
{
    // Blocking calls are fine here: this thread has no event loop to keep going.
    QTcpServer server;
    if (server.listen(QHostAddress::LocalHost))
        m_port = server.serverPort();
    m_listening.release();
    if (m_port == 0)
        return;
    QElapsedTimer clock;
    clock.start();
    const auto timeLeft = [&]() { return !isInterruptionRequested() && clock.elapsed() < m_timeLimit; };
    while (timeLeft() && !server.hasPendingConnections())
        server.waitForNewConnection(50);
    if (!server.hasPendingConnections())
        return;
    std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
    server.close();
    QByteArray request;
    while (timeLeft() && !request.contains("\r\n\r\n") && socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->waitForReadyRead(50))
            request += socket->readAll();
    }
    socket->write(m_head);
    while (timeLeft() && m_written < m_limit) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            m_clientClosed = true;
            break;
        }
        // Keeps only a piece or two in user space; the rest waits in the kernel for the client.
        if (socket->bytesToWrite() < m_piece.size())
            socket->write(m_piece);
        const qint64 before = socket->bytesToWrite();
        socket->waitForBytesWritten(50);
        socket->readAll();
        // Counts what left the queue: 65,536 before and 16,384 after add 49,152.
        m_written += qMax<qint64>(0, before - socket->bytesToWrite());
    }
    socket->abort();
}
