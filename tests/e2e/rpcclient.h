// SPDX-License-Identifier: GPL-3.0-or-later
// A JSON-RPC client for the daemon as the end-to-end tests see it: newline-delimited JSON over
// TCP on 127.0.0.1. Requests wait for the reply with their id; notifications are collected.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpSocket>

#include <functional>

class RpcClient : public QObject
{
    Q_OBJECT
public:
    explicit RpcClient(QObject *parent = nullptr);

    bool connectTo(quint16 port, int timeoutMs = 5000);
    void disconnectFromHost();
    bool isConnected() const;

    // The whole reply object ({"id", "status", "params"|"error"}); empty when none came in time.
    QJsonObject call(const QString &method, const QJsonObject &params = QJsonObject(), int timeoutMs = 40000);

    QList<QJsonObject> notifications() const;
    void clearNotifications();
    // Waits until a collected notification matches; true if one did before the deadline.
    bool waitForNotification(const std::function<bool(const QJsonObject &)> &matches, int timeoutMs);

private:
    void readLines();

    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    int m_nextId = 1;
    QHash<int, QJsonObject> m_replies;
    QList<QJsonObject> m_notifications;
};
