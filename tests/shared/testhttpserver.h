// SPDX-License-Identifier: GPL-3.0-or-later
// TestHttpServer: a scriptable HTTP/1.1 server on 127.0.0.1, on a port the system chooses,
// for tests that talk to a real socket.
//
//     TestHttpServer server;
//     QVERIFY(server.listen());
//     server.setHandler([](const TestHttpServer::Request &request) {
//         if (request.path == "/ubra/get_values/g1")
//             return TestHttpServer::Response::reply(200, R"({"success": true, "values": {}})");
//         return TestHttpServer::Response::reply(404);
//     });
//     ... point the client at server.url() ...
//     QTRY_COMPARE(server.requests().size(), 1);
//     QCOMPARE(server.requests().at(0).header("Authorization"), token);
//
// Every complete request is recorded (requests(), in arrival order) and announced
// (requestReceived()) before it is answered. The handler, or setResponse() for all requests
// alike, gives one Response per request:
//   reply(status, body)   status line, Content-Type, Content-Length and the body; keep-alive
//   raw(bytes)            the bytes as they are, then the connection is closed (for status
//                         lines and bodies that a real server would not send); with
//                         .thenReset() it is reset instead, with .thenKeepOpen() left open
//   closeConnection()     the connection is closed without an answer
//   reset()               the connection is reset (RST) without an answer
//   never()               no answer; the connection stays open until the client gives up
// and any of them .after(milliseconds). Without handler and response every request gets
// 200 with the body "{}". Bytes that cannot start a request (a TLS handshake, say) get 400 and
// a closed connection, as from a real server.
//
// https: listenTls() with a certificate and key, e.g. from TestCertificates.
// refusedUrl() names a port on 127.0.0.1 where nothing listens (connection refused).
//
// Lifetime: connections belong to the server; deleting the server closes them. Answers still
// waiting for their delay are dropped with their connection.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

class TestHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray path;  // path and query, exactly as in the request line
        QList<QPair<QByteArray, QByteArray>> headers;  // in the order sent
        QByteArray body;

        // The first header of that name (case-insensitive); empty when there is none.
        QByteArray header(const QByteArray &name) const;
        int headerCount(const QByteArray &name) const;
    };

    struct Response {
        enum class Kind { Reply, Raw, Close, Never };
        // How a raw answer ends.
        enum class Ending { Close, Reset, KeepOpen };

        Kind kind = Kind::Reply;
        Ending ending = Ending::Close;
        int status = 200;
        QByteArray body = "{}";
        QByteArray contentType = "application/json";
        QByteArray rawBytes;
        int delay = 0;  // milliseconds

        static Response reply(int status, const QByteArray &body = QByteArray(),
                              const QByteArray &contentType = "application/json");
        static Response raw(const QByteArray &bytes);
        static Response closeConnection();
        static Response reset();
        static Response never();
        Response after(int milliseconds) const;
        Response thenReset() const;
        Response thenKeepOpen() const;
    };

    using Handler = std::function<Response(const Request &request)>;

    explicit TestHttpServer(QObject *parent = nullptr);

    bool listen();
    bool listenTls(const QSslCertificate &certificate, const QSslKey &key);
    // http(s)://127.0.0.1:<port>
    QUrl url() const;
    static QUrl refusedUrl();

    void setHandler(const Handler &handler);
    void setResponse(const Response &response);

    QList<Request> requests() const;
    // Connections open now, as the server sees them, and all that it accepted so far.
    int connectionCount() const;
    int connectionsAccepted() const;

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Response &response);

    Handler m_handler;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_accepted = 0;
};
