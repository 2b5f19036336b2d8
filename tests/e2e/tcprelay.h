// SPDX-License-Identifier: GPL-3.0-or-later
// A TCP relay on 127.0.0.1 in front of the simulator, so that a test can take "the backend" away
// (the port refuses connections, open ones are cut) and bring it back on the same port with the
// same group and secret. It runs on the test's event loop, which every wait of the tests spins.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

class TcpRelay : public QObject
{
    Q_OBJECT
public:
    explicit TcpRelay(quint16 targetPort, QObject *parent = nullptr);

    // Listens on the port of the first call (OS-chosen) from then on.
    bool open();
    void close();
    quint16 port() const;
    QString url() const;

private:
    void accept();

    QTcpServer *m_server = nullptr;
    quint16 m_targetPort = 0;
    quint16 m_port = 0;
};
