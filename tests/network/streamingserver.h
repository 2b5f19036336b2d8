// SPDX-License-Identifier: GPL-3.0-or-later
// StreamingServer: an HTTP server on 127.0.0.1 that answers every request with an answer that
// does not end by itself, for clients that must give up on it: a head, then one piece after
// another, either every interval milliseconds (a drip) or as fast as the client reads (a
// flood), until the client closes the connection or limit bytes have gone out. Then, if the
// limit was reached, the tail and the connection is closed, so that a test against a client
// that does not give up still ends.
//
//     StreamingServer server;
//     QVERIFY(server.listen());
//     server.setAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
//                      "1000\r\n" + QByteArray(4096, 'a') + "\r\n");
//     ... the client gives up ...
//     QTRY_COMPARE(server.connectionCount(), 0);
//     QVERIFY(server.bytesSent() < 16 * 1024 * 1024);
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHash>
#include <QTcpServer>

class QTcpSocket;

class StreamingServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit StreamingServer(QObject *parent = nullptr);

    bool listen();
    QUrl url() const;

    // interval 0: a flood. limit counts head, pieces and tail.
    void setAnswer(const QByteArray &head, const QByteArray &piece, int interval = 0,
                   qint64 limit = 64 * 1024 * 1024, const QByteArray &tail = QByteArray());

    // Requests whose head arrived, and bytes written on all connections.
    int requestCount() const;
    qint64 bytesSent() const;
    int connectionCount() const;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void start(QTcpSocket *socket);
    void sendMore(QTcpSocket *socket);
    void send(QTcpSocket *socket, const QByteArray &bytes);

    QByteArray m_head;
    QByteArray m_piece;
    QByteArray m_tail;
    int m_interval = 0;
    qint64 m_limit = 0;
    int m_requests = 0;
    qint64 m_bytesSent = 0;
    struct Connection {
        QByteArray requestEnd;  // the last bytes of the request so far
        bool started = false;
        qint64 sent = 0;
    };
    QHash<QTcpSocket *, Connection> m_connections;
};
