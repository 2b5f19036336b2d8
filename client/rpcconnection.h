// SPDX-License-Identifier: GPL-3.0-or-later
// One JSON-RPC connection to nymead (protocols 8.0 and 9.0): one compact JSON object per line each way.
// Requests carry the token once one is set; each reply goes to the handler given with its request,
// notifications to notificationReceived(). Nothing blocks: connecting, replies and time-outs all
// arrive through the event loop. failed() is emitted once, for a connection that cannot be made,
// is lost, or leaves a request without a reply in time; after it no handler is called.
//
// The password and the token cross this connection, so it is TLS wherever it leaves the machine
// (planFor()): to a host other than loopback it is TLS, or plain only when asked for (--plain),
// with a warning. On loopback it speaks what nymead's interface speaks: the first request goes
// out plain and waits for its answer before anything else is sent; an interface with TLS
// (sslEnabled) closes the connection at that, and the request goes again over TLS. A TLS
// server's certificate is checked against the fingerprint kept for its address (FingerprintStore):
// kept and shown on first use, refused when it changed.
#pragma once

#include "fingerprintstore.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QSslSocket;
class QTimer;

class RpcConnection : public QObject
{
    Q_OBJECT
public:
    using ReplyHandler = std::function<void(const QJsonObject &reply)>;
    enum class Plan {
        Tls,            // encrypted, the certificate checked
        PlainOrTls,     // loopback: plain when nymead's interface is, TLS when it is not
        Plain,          // loopback, --plain
        PlainExposed,   // another host, --plain: the password and token travel in clear
    };

    explicit RpcConnection(QObject *parent = nullptr);

    static Plan planFor(const QHostAddress &peer, bool plainWanted);

    // fingerprints: where a TLS server's certificate is checked and kept.
    void connectToServer(const QString &host, quint16 port, bool plainWanted, const FingerprintStore &fingerprints,
                         int timeoutMs = 5000);
    void setToken(const QByteArray &token);
    bool hasToken() const { return !m_token.isEmpty(); }

    // The handler gets the whole reply: {"id", "status", "params"} or {"id", "status", "error"}.
    void call(const QString &method, const QJsonObject &params, const ReplyHandler &handler, int timeoutMs = 60000);

signals:
    void connected();
    void failed(const QString &error);
    void notificationReceived(const QJsonObject &notification);
    // Something a person should see: a certificate trusted on first use, a plain connection.
    void notice(const QString &text);

private:
    struct Pending
    {
        QString method;
        ReplyHandler handler;
        QTimer *timer = nullptr;
    };

    void createSocket();
    void onTcpConnected();
    void onEncrypted();
    void onClosed();
    void startTls();
    void sendWaiting();
    void readLines();
    void fail(const QString &error);

    QSslSocket *m_socket = nullptr;
    QTimer *m_connectTimer = nullptr;
    QString m_host;
    quint16 m_port = 0;
    QString m_address;
    bool m_plainWanted = false;
    std::optional<FingerprintStore> m_fingerprints;
    QByteArray m_buffer;
    QByteArray m_token;
    int m_nextId = 1;
    QHash<int, Pending> m_pending;
    bool m_failed = false;
    bool m_ready = false;          // requests may go out
    bool m_encrypted = false;
    bool m_probing = false;        // loopback: the first request tells plain from TLS
    bool m_answered = false;       // a line came on this connection
    bool m_handshaking = false;
    QList<QByteArray> m_unanswered; // requests sent while probing, sent again over TLS
    QList<QByteArray> m_waiting;    // requests held back until the connection is ready or probed
};
