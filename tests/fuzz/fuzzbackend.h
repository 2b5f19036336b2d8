// SPDX-License-Identifier: GPL-3.0-or-later
// FuzzBackend: the smallest HTTP/1.1 server on 127.0.0.1 that answers every backend request with
// status 200 and the body set for its endpoint. Unlike TestHttpServer it records nothing, so that
// memory stays flat over millions of fuzz inputs. Connections are kept alive.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

class FuzzBackend : public QTcpServer
{
    Q_OBJECT
public:
    explicit FuzzBackend(QObject *parent = nullptr);

    bool listenOnLoopback();
    QUrl url() const;

    // The body answered to requests whose path starts with `pathPrefix`; "{}" for any other.
    void setBody(const QByteArray &pathPrefix, const QByteArray &body) { m_bodies.insert(pathPrefix, body); }
    quint64 answered() const { return m_answered; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void readFrom(QTcpSocket *socket);

    QHash<QByteArray, QByteArray> m_bodies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    quint64 m_answered = 0;
};
