// SPDX-License-Identifier: GPL-3.0-or-later
#include "tcprelay.h"

// The server is a child of the relay and the parent of both sockets of each pair made in accept(),
// so deleting the relay also ends its connections. Nothing listens before open().
TcpRelay::TcpRelay(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_targetPort(targetPort)
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpRelay::accept);
}

bool TcpRelay::open()
{
    if (m_server->isListening())
        return true;
    // m_port is 0 on the first call, so the system picks a free port. After close() the stored
    // number is asked for again, which keeps url() valid; this fails if another socket holds the
    // port by then.
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

void TcpRelay::close()
{
    m_server->close();
    // Both sides of every relayed connection are children of the server: cut them all.
    const QList<QTcpSocket *> sockets = m_server->findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets) {
        // abort() can emit disconnected at once and so run the handlers from accept() on the
        // partner socket; deleteLater() keeps every pointer in the list valid until the loop is
        // done.
        socket->abort();
        socket->deleteLater();
    }
}

quint16 TcpRelay::port() const
{
    return m_port;
}

QString TcpRelay::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void TcpRelay::accept()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        auto *backend = new QTcpSocket(m_server);
        client->setParent(m_server);
        connect(client, &QTcpSocket::readyRead, backend, [client, backend] {
            // Bytes that arrive before the backend is connected stay in the client's read buffer;
            // the connected handler below forwards them.
            if (backend->state() == QAbstractSocket::ConnectedState)
                backend->write(client->readAll());
        });
        connect(backend, &QTcpSocket::connected, client, [client, backend] { backend->write(client->readAll()); });
        connect(backend, &QTcpSocket::readyRead, client, [client, backend] { client->write(backend->readAll()); });
        connect(client, &QTcpSocket::disconnected, backend, [client, backend] {
            backend->disconnectFromHost();
            client->deleteLater();
        });
        connect(backend, &QTcpSocket::disconnected, client, [client, backend] {
            // The rest of the answer goes out first: disconnectFromHost() closes only after
            // pending writes.
            client->write(backend->readAll());
            client->disconnectFromHost();
            backend->deleteLater();
        });
        // A remote close is the ordinary end and is left to the disconnected handler; another
        // error, such as a refused connection, cuts the client.
        connect(backend, &QTcpSocket::errorOccurred, client, [client](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                client->abort();
        });
        backend->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}
