// SPDX-License-Identifier: GPL-3.0-or-later
// FloodServer: an HTTP server on 127.0.0.1 in a thread of its own, which answers one request
// with a head and then one piece after another as fast as the kernel takes them, until the
// client closes the connection, limit bytes have gone out or the time is up. Unlike a server in
// the test's thread it does not wait for the client's event loop, so it shows what a client
// takes in from a backend that streams faster than the client reads.
//
//     FloodServer server(head, piece);
//     QVERIFY(server.port() != 0);
//     ... the client gives up ...
//     QTRY_VERIFY(server.isFinished());
//     QVERIFY(server.bytesWritten() < 32 * 1024 * 1024);
#pragma once

#include <QByteArray>
#include <QSemaphore>
#include <QThread>

#include <atomic>

class FloodServer : public QThread
{
    Q_OBJECT

public:
    // Listens before it returns; port() is 0 when it could not.
    FloodServer(const QByteArray &head, const QByteArray &piece, qint64 limit = 1024LL * 1024 * 1024,
                int timeLimit = 20000);
    ~FloodServer() override;

    quint16 port() const { return m_port; }
    // Bytes the kernel took from the server: what the client read, or its socket buffers hold.
    qint64 bytesWritten() const { return m_written; }
    // Whether the client closed the connection (rather than the limits ending it).
    bool clientClosed() const { return m_clientClosed; }

protected:
    void run() override;

private:
    const QByteArray m_head;
    const QByteArray m_piece;
    const qint64 m_limit;
    const int m_timeLimit;
    QSemaphore m_listening;
    std::atomic<quint16> m_port{0};
    std::atomic<qint64> m_written{0};
    std::atomic<bool> m_clientClosed{false};
};
