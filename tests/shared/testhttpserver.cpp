// SPDX-License-Identifier: GPL-3.0-or-later
#include "testhttpserver.h"

#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 418: return "I'm a teapot";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Clients act on the number, so a status without an entry here still makes a valid status
    // line.
    default: return "Status";
    }
}

} // namespace

// Returns the first match, ignoring case. A missing header and one with an empty value both give
// an empty array; headerCount() tells them apart.
QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

int TestHttpServer::Request::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

TestHttpServer::Response TestHttpServer::Response::reply(int status, const QByteArray &body,
                                                         const QByteArray &contentType)
{
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    return response;
}

TestHttpServer::Response TestHttpServer::Response::raw(const QByteArray &bytes)
{
    Response response;
    response.kind = Kind::Raw;
    response.rawBytes = bytes;
    return response;
}

TestHttpServer::Response TestHttpServer::Response::closeConnection()
{
    Response response;
    response.kind = Kind::Close;
    return response;
}

// A raw answer without bytes, so the client sees the connection reset before any part of a
// response.
TestHttpServer::Response TestHttpServer::Response::reset()
{
    return raw(QByteArray()).thenReset();
}

TestHttpServer::Response TestHttpServer::Response::never()
{
    Response response;
    response.kind = Kind::Never;
    return response;
}

// Like the two methods below, this changes a copy and leaves the original alone, so calls can be
// chained: raw(bytes).after(50).thenReset().
TestHttpServer::Response TestHttpServer::Response::after(int milliseconds) const
{
    Response response = *this;
    response.delay = milliseconds;
    return response;
}

// answer() looks at the ending only for raw answers; on a reply() it has no effect.
TestHttpServer::Response TestHttpServer::Response::thenReset() const
{
    Response response = *this;
    response.ending = Ending::Reset;
    return response;
}

TestHttpServer::Response TestHttpServer::Response::thenKeepOpen() const
{
    Response response = *this;
    response.ending = Ending::KeepOpen;
    return response;
}

TestHttpServer::TestHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

bool TestHttpServer::listen()
{
    m_tls = false;
    // Port 0 lets the system pick a free port, so servers running side by side do not collide;
    // url() reports the one chosen.
    return QTcpServer::listen(QHostAddress::LocalHost, 0);
}

bool TestHttpServer::listenTls(const QSslCertificate &certificate, const QSslKey &key)
{
    if (!QSslSocket::supportsSsl() || certificate.isNull() || key.isNull())
        return false;
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
    return QTcpServer::listen(QHostAddress::LocalHost, 0);
}

// Use it only after listen() or listenTls(): before that serverPort() is 0.
QUrl TestHttpServer::url() const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    return url;
}

QUrl TestHttpServer::refusedUrl()
{
    // The port was just free and is closed again: nothing listens there now.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(probe.serverPort());
    return url;
}

void TestHttpServer::setHandler(const Handler &handler)
{
    m_handler = handler;
}

void TestHttpServer::setResponse(const Response &response)
{
    m_handler = [response](const Request &) { return response; };
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    return m_requests;
}

// m_buffers has one entry for each open connection, so this falls again when clients leave, while
// connectionsAccepted() only grows.
int TestHttpServer::connectionCount() const
{
    return m_buffers.size();
}

int TestHttpServer::connectionsAccepted() const
{
    return m_accepted;
}

// Replaces QTcpServer's own handling, which would make a plain QTcpSocket even in TLS mode. The
// sockets are not queued as pending connections; the server drives them through the signals
// connected below.
void TestHttpServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto *sslSocket = new QSslSocket(this);
        if (!sslSocket->setSocketDescriptor(socketDescriptor)) {
            delete sslSocket;
            return;
        }
        // Certificate and key must be in place before startServerEncryption() begins the handshake
        // that uses them.
        sslSocket->setLocalCertificate(m_certificate);
        sslSocket->setPrivateKey(m_key);
        sslSocket->startServerEncryption();
        socket = sslSocket;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
    }
    // Counted once the TCP connection is taken over, so a client whose TLS handshake fails later
    // is included.
    ++m_accepted;
    m_buffers.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        // The entry goes at once, as its absence tells readFrom() that the connection is over. The
        // socket itself is deleted later because it is still emitting this signal, possibly from
        // within readFrom().
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

void TestHttpServer::readFrom(QTcpSocket *socket)
{
    auto entry = m_buffers.find(socket);
    if (entry == m_buffers.end())
        return;
    // One read may bring part of a request or several at once, so bytes collect here until the
    // loop below can cut off whole requests.
    entry.value() += socket->readAll();
    // An answer may close the connection and drop its buffer: work on a copy.
    QByteArray buffer = entry.value();
    for (;;) {
        // A request line starts with a method's capital letter.
        if (!buffer.isEmpty() && (buffer.at(0) < 'A' || buffer.at(0) > 'Z')) {
            // A TLS client that connects to a plain server ends up here too, since its first byte
            // is 0x16. Such input is neither recorded nor passed to the handler.
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
        // The blank line's "\r\n\r\n" is 4 bytes long. For "POST /a HTTP/1.1" followed by
        // "Content-Length: 5", headerEnd is 35 and bodyStart 39, so the request is complete at 44
        // bytes; with 42 the loop stops and waits for more.
        const int bodyStart = headerEnd + 4;
        // Without the header, toInt() gives 0 and the request counts as having no body.
        const int contentLength = request.header("Content-Length").toInt();
        if (buffer.size() < bodyStart + contentLength)
            break;
        request.body = buffer.mid(bodyStart, contentLength);
        buffer.remove(0, bodyStart + contentLength);

        // Recorded and announced before the answer, so requests() also holds those that are never
        // answered or whose connection is closed.
        m_requests.append(request);
        emit requestReceived();
        answer(socket, m_handler ? m_handler(request) : Response());
        // The answer may have ended the connection. Going on would reach the assignment below,
        // where operator[] would create a new entry for a dead socket.
        if (!m_buffers.contains(socket))
            return;
    }
    // What is left is the start of a request still arriving, or nothing.
    m_buffers[socket] = buffer;
}

void TestHttpServer::answer(QTcpSocket *socket, const Response &response)
{
    if (response.delay > 0) {
        Response now = response;
        // Without this the delayed call would take the same branch and start the timer again,
        // without end.
        now.delay = 0;
        // The socket as context: an answer for a connection that is gone is dropped.
        QTimer::singleShot(response.delay, socket, [this, socket, now]() { answer(socket, now); });
        return;
    }
    switch (response.kind) {
    case Response::Kind::Never:
        break;
    case Response::Kind::Close:
        socket->disconnectFromHost();
        break;
    case Response::Kind::Raw:
        socket->write(response.rawBytes);
        if (response.ending == Response::Ending::Close) {
            // disconnectFromHost() sends what is still queued before it closes. With KeepOpen
            // neither branch applies and the client goes on waiting on an open connection.
            socket->disconnectFromHost();
        } else if (response.ending == Response::Ending::Reset) {
            // What is written goes out first; closing with a zero linger then sends RST, not FIN.
            socket->flush();
            const linger reset{1, 0};
            setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            socket->abort();
        }
        break;
    case Response::Kind::Reply: {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                          + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        // The connection stays open after a reply, so this length is what tells the client where
        // the body ends.
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
        socket->write(head + response.body);
        break;
    }
    }
}
