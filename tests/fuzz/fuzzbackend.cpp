// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzbackend.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
// The client writes a request's header and body separately; with Nagle on its side, the body
// waits for our ACK, which Linux delays by some 40 ms. Acknowledging at once keeps the fuzzer
// at hundreds of inputs a second instead of twenty. Linux forgets the flag, so it is set again.
void acknowledgeQuickly(QTcpSocket *socket)
{
    const int one = 1;
    setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}
} // namespace

FuzzBackend::FuzzBackend(QObject *parent)
    : QTcpServer(parent)
{
}

bool FuzzBackend::listenOnLoopback()
{
    return listen(QHostAddress::LocalHost, 0);
}

QUrl FuzzBackend::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort()));
}

void FuzzBackend::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        socket->deleteLater();
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    acknowledgeQuickly(socket);
    m_buffers.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });
}

void FuzzBackend::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    acknowledgeQuickly(socket);
    // The client is ours and well-formed: a header block, then Content-Length bytes of body.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QByteArray header = buffer.left(headerEnd).toLower();
        int contentLength = 0;
        const int lengthAt = header.indexOf("content-length:");
        if (lengthAt >= 0) {
            const int lineEnd = header.indexOf("\r\n", lengthAt);
            contentLength = header.mid(lengthAt + 15, lineEnd < 0 ? -1 : lineEnd - lengthAt - 15).trimmed().toInt();
        }
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        const QByteArray path = requestLine.split(' ').value(1);
        buffer.remove(0, headerEnd + 4 + contentLength);

        QByteArray body = "{}";
        for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it) {
            if (path.startsWith(it.key()))
                body = it.value();
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        ++m_answered;
    }
}
