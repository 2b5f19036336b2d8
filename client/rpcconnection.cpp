// SPDX-License-Identifier: GPL-3.0-or-later
#include "rpcconnection.h"

#include "clientlogging.h"

#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslSocket>
#include <QTimer>

namespace {
// nymead's largest replies (GetThingClasses with every plugin) are a few hundred KiB.
constexpr int maxLineBytes = 64 * 1024 * 1024;
}

// The connect timer is single-shot and shared by every stage of connecting. connectToServer() sets
// its interval, and onTcpConnected(), onEncrypted() or fail() stops it.
RpcConnection::RpcConnection(QObject *parent)
    : QObject(parent)
    , m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    // One timer covers both the TCP connect and the TLS handshake, so m_handshaking is what tells
    // which of the two ran out of time.
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_handshaking)
            fail(QStringLiteral("cannot connect to nymead at %1: no TLS handshake in time (for an interface without TLS, "
                                "--plain connects unencrypted)").arg(m_address));
        else
            fail(QStringLiteral("cannot connect to nymead at %1: no answer in time").arg(m_address));
    });
}

// Decides from the address the socket really reached, not from the host name, so a name that
// resolves to loopback counts as loopback. Example: a peer on another machine gives Tls, or
// PlainExposed with plainWanted; a loopback peer gives PlainOrTls, or Plain with plainWanted.
RpcConnection::Plan RpcConnection::planFor(const QHostAddress &peer, bool plainWanted)
{
    const bool loopback = peer.isLoopback();
    if (plainWanted)
        return loopback ? Plan::Plain : Plan::PlainExposed;
    return loopback ? Plan::PlainOrTls : Plan::Tls;
}

// Makes a fresh socket for the first connection and again for the TLS retry in onClosed(). State
// that belongs to one connection, the read buffer and m_answered, starts over here; m_probing,
// m_pending and the queues are left alone because the retry needs them.
void RpcConnection::createSocket()
{
    if (m_socket) {
        // Signals are cut before abort(), so that the old socket cannot call onClosed() again.
        // deleteLater() is needed because the retry runs inside the old socket's own disconnected
        // signal, where deleting it at once would pull it away under the emitting code.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = new QSslSocket(this);
    // nymead's certificates are its own, self-signed: the fingerprint kept on first use is what
    // identifies the server (onEncrypted), not a certificate authority.
    m_socket->setPeerVerifyMode(QSslSocket::QueryPeer);
    // Half a line left from the old connection would otherwise be glued to the first bytes of the
    // new one.
    m_buffer.clear();
    m_answered = false;
    connect(m_socket, &QSslSocket::connected, this, &RpcConnection::onTcpConnected);
    connect(m_socket, &QSslSocket::encrypted, this, &RpcConnection::onEncrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &RpcConnection::readLines);
    // An active timer without a handshake means that TCP is not up yet, and the socket's error is
    // the best explanation. A remote close during the handshake is left to onClosed(), which can
    // tell a refused plain and TLS attempt from a plain handshake failure.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_connectTimer->isActive() && !m_handshaking) {
            fail(QStringLiteral("cannot connect to nymead at %1: %2").arg(m_address, m_socket->errorString()));
        } else if (m_handshaking && error != QAbstractSocket::RemoteHostClosedError) {
            fail(QStringLiteral("cannot connect to nymead at %1: the TLS handshake failed: %2").arg(m_address, m_socket->errorString()));
        }
        // Errors of an established connection end in disconnected().
    });
    connect(m_socket, &QSslSocket::disconnected, this, &RpcConnection::onClosed);
}

// Starts the connection and returns at once; the outcome comes as connected() or failed(). It has
// to run before anything can reach onEncrypted(), which dereferences m_fingerprints. m_failed is
// not reset here, so an object that has failed stays failed and a new attempt takes a new object.
void RpcConnection::connectToServer(const QString &host, quint16 port, bool plainWanted, const FingerprintStore &fingerprints,
                                    int timeoutMs)
{
    m_host = host;
    m_port = port;
    // A host with a colon is an IPv6 literal and gets brackets, so that the port's colon can be
    // told from the address's own.
    m_address = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                                : QStringLiteral("%1:%2").arg(host).arg(port);
    m_plainWanted = plainWanted;
    m_fingerprints = fingerprints;
    m_connectTimer->setInterval(timeoutMs);
    createSocket();
    m_connectTimer->start();
    // Plain TCP first: whether TLS is needed depends on where the connection went.
    m_socket->connectToHost(host, port);
}

// Runs for each TCP connection made. On the first one planFor() chooses between TLS and plain; on
// the retry m_probing is still set from the first, which leads straight to TLS.
void RpcConnection::onTcpConnected()
{
    qCDebug(dcUbractl()) << "connected to" << m_address << "at" << m_socket->peerAddress().toString();
    if (m_probing) {
        // The second connection, for TLS after the plain one was closed.
        startTls();
        return;
    }
    switch (planFor(m_socket->peerAddress(), m_plainWanted)) {
    case Plan::Tls:
        startTls();
        return;
    case Plan::PlainExposed:
        emit notice(QStringLiteral("--plain: the password and the token go to nymead at %1 unencrypted").arg(m_address));
        break;
    case Plan::PlainOrTls:
        m_probing = true;
        break;
    case Plan::Plain:
        break;
    }
    m_connectTimer->stop();
    // m_ready and m_probing are set before connected() is emitted, because a slot may use call()
    // right away and call() looks at both.
    m_ready = true;
    emit connected();
    sendWaiting();
}

void RpcConnection::startTls()
{
    if (!QSslSocket::supportsSsl()) {
        fail(QStringLiteral("cannot connect to nymead at %1: this Qt has no TLS").arg(m_address));
        return;
    }
    m_handshaking = true;
    // Restarting the timer gives the handshake the full interval of its own: with 5000 ms, TCP may
    // take up to 5 seconds and the handshake another 5.
    m_connectTimer->start();
    m_socket->startClientEncryption();
}

// Checks the certificate before m_ready is set, so requests in m_waiting stay there until the
// fingerprint has passed, and a mismatch ends in fail() with them unsent.
void RpcConnection::onEncrypted()
{
    m_handshaking = false;
    m_connectTimer->stop();
    const QSslCertificate certificate = m_socket->peerCertificate();
    if (certificate.isNull()) {
        fail(QStringLiteral("cannot connect to nymead at %1: it shows no TLS certificate").arg(m_address));
        return;
    }
    const QByteArray fingerprint = FingerprintStore::fingerprintOf(certificate);
    const QByteArray kept = m_fingerprints->load();
    // Nothing kept means first use. The connection goes ahead whether or not saving works; a
    // failed save only changes the notice, and the next connection is a first use again.
    if (kept.isEmpty()) {
        QString error;
        if (m_fingerprints->save(fingerprint, &error)) {
            emit notice(QStringLiteral("nymead at %1 shows a TLS certificate with the SHA-256 fingerprint %2; it is trusted "
                                       "for this address from now on (kept in %3)")
                            .arg(m_address, QString::fromLatin1(fingerprint), m_fingerprints->filePath()));
        } else {
            emit notice(QStringLiteral("nymead at %1 shows a TLS certificate with the SHA-256 fingerprint %2; it is not kept "
                                       "for the next time: %3").arg(m_address, QString::fromLatin1(fingerprint), error));
        }
    } else if (kept != fingerprint) {
        fail(QStringLiteral("the TLS certificate of nymead at %1 has changed: its SHA-256 fingerprint is %2, the one trusted "
                            "is %3. Not connecting: someone may be in between. If nymead has a new certificate, remove "
                            "%4 to trust the new one")
                 .arg(m_address, QString::fromLatin1(fingerprint), QString::fromLatin1(kept), m_fingerprints->filePath()));
        return;
    }
    qCDebug(dcUbractl()) << "TLS to" << m_address << m_socket->sessionCipher().name();
    m_encrypted = true;
    // m_probing still set here means that the plain attempt has already emitted connected(). It is
    // not emitted a second time, since a listener that signs in on it would do so twice.
    const bool reconnected = m_probing;
    m_probing = false;
    m_ready = true;
    if (!reconnected) {
        emit connected();
        sendWaiting();
        return;
    }
    // What the plain attempt sent goes again, then what waited for it.
    m_waiting = m_unanswered + m_waiting;
    m_unanswered.clear();
    sendWaiting();
}

void RpcConnection::sendWaiting()
{
    const QList<QByteArray> lines = m_waiting;
    m_waiting.clear();
    for (const QByteArray &line : lines)
        m_socket->write(line);
}

// Sorts out what a close means from how far the connection got. The cases go from the most
// specific to the general one, so their order matters.
void RpcConnection::onClosed()
{
    // Replies that came with the close are read first: nymead answers "unauthorized" and closes.
    readLines();
    // True when the lines just read led to fail(), and also when fail() itself closed the socket
    // and so brought control here.
    if (m_failed)
        return;
    if (m_handshaking && m_probing) {
        // Closed on plain JSON-RPC and on TLS alike: what nymead does to every connection for a
        // few seconds after a failed sign-in.
        fail(QStringLiteral("nymead at %1 closed the connection, plain and TLS alike (for a few seconds after a failed "
                            "sign-in it refuses every connection)").arg(m_address));
        return;
    }
    if (m_handshaking) {
        fail(QStringLiteral("cannot connect to nymead at %1: it closed the connection during the TLS handshake").arg(m_address));
        return;
    }
    if (m_probing && !m_answered) {
        // An interface with TLS closes on a plain request before it answers anything.
        qCDebug(dcUbractl()) << "nymead at" << m_address << "closed the plain connection; trying TLS";
        // Calls made during the retry now queue in m_waiting until onEncrypted() sets m_ready
        // again. Requests already sent keep their entries in m_pending, with the same ids and
        // running timers, so replies over TLS still find their handlers.
        m_ready = false;
        createSocket();
        m_connectTimer->start();
        m_socket->connectToHost(m_host, m_port);
        return;
    }
    if (!m_answered && !m_encrypted && m_plainWanted) {
        fail(QStringLiteral("nymead at %1 closed the connection before it answered (if its interface has TLS, leave out --plain)")
                 .arg(m_address));
        return;
    }
    fail(QStringLiteral("nymead at %1 closed the connection").arg(m_address));
}

// Affects requests built from now on. Lines already queued in m_waiting were serialized earlier
// and go out as they are.
void RpcConnection::setToken(const QByteArray &token)
{
    m_token = token;
}

// Registers the handler under a new id, then writes the request or queues it. After a failure it
// does nothing, and the handler is dropped.
void RpcConnection::call(const QString &method, const QJsonObject &params, const ReplyHandler &handler, int timeoutMs)
{
    if (m_failed)
        return;
    const int id = m_nextId++;
    QJsonObject request{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        request.insert(QStringLiteral("params"), params);
    if (!m_token.isEmpty())
        request.insert(QStringLiteral("token"), QString::fromLatin1(m_token));

    Pending pending;
    pending.method = method;
    pending.handler = handler;
    pending.timer = new QTimer(this);
    pending.timer->setSingleShot(true);
    connect(pending.timer, &QTimer::timeout, this, [this, method] {
        fail(QStringLiteral("nymead at %1 did not answer %2 in time").arg(m_address, method));
    });
    // The timer starts before the request is sent, so time spent in m_waiting or on a TLS retry
    // counts too. One request that runs out of time fails the whole connection.
    pending.timer->start(timeoutMs);
    m_pending.insert(id, pending);

    qCDebug(dcUbractl()) << "request" << id << method;
    // Compact JSON holds no raw line breaks, as those inside strings are escaped, so the newline
    // added here ends exactly one request.
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    // While probing only the first request is out; a TLS retry sends it again.
    if (!m_ready || (m_probing && !m_unanswered.isEmpty())) {
        m_waiting.append(line);
        return;
    }
    if (m_probing)
        m_unanswered.append(line);
    m_socket->write(line);
}

// Cuts the byte stream into lines. One read may bring several lines or part of one: after a whole
// line and half of the next, the first is handled and the half stays in m_buffer for the next
// readyRead.
void RpcConnection::readLines()
{
    m_buffer.append(m_socket->readAll());
    int newline;
    while (!m_failed && (newline = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(newline);
        m_buffer.remove(0, newline + 1);
        if (line.trimmed().isEmpty())
            continue;
        // Any non-blank line settles the probe, even a notification. The queue is sent before this
        // line's handler runs, so older requests go out ahead of those the handler makes.
        if (!m_answered && m_probing) {
            // A plain interface: what waited for its answer goes out now.
            qCDebug(dcUbractl()) << "nymead at" << m_address << "speaks plain JSON-RPC on loopback";
            m_probing = false;
            m_unanswered.clear();
            sendWaiting();
        }
        m_answered = true;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (!document.isObject()) {
            fail(QStringLiteral("nymead at %1 sent a line that is not a JSON object (%2)").arg(m_address, error.errorString()));
            return;
        }
        const QJsonObject message = document.object();
        if (message.contains(QStringLiteral("notification"))) {
            emit notificationReceived(message);
            continue;
        }
        // Ids start at 1, so the -1 used for a missing or non-numeric id matches no request.
        const int id = message.value(QStringLiteral("id")).toInt(-1);
        if (!m_pending.contains(id)) {
            qCDebug(dcUbractl()) << "reply to no request of ours:" << id;
            continue;
        }
        // The entry is taken out before the handler runs: the handler may use call(), which
        // changes m_pending, and a second reply with the same id then counts as unknown.
        Pending pending = m_pending.take(id);
        delete pending.timer;
        qCDebug(dcUbractl()) << "reply" << id << pending.method << message.value(QStringLiteral("status")).toString();
        pending.handler(message);
    }
    // After the loop the buffer holds only a line without its end, so this bounds the memory a
    // server can make it take up.
    if (m_buffer.size() > maxLineBytes)
        fail(QStringLiteral("nymead at %1 sent a line longer than %2 MiB").arg(m_address).arg(maxLineBytes / 1024 / 1024));
}

// The single way to failure. m_failed is set first because abort() can emit disconnected and lead
// back through onClosed(), which then stops. Waiting handlers are discarded without being called,
// and failed() comes last, when the state is settled.
void RpcConnection::fail(const QString &error)
{
    if (m_failed)
        return;
    m_failed = true;
    m_connectTimer->stop();
    for (const Pending &pending : qAsConst(m_pending))
        delete pending.timer;
    m_pending.clear();
    qCDebug(dcUbractl()) << "connection failed:" << error;
    if (m_socket)
        m_socket->abort();
    emit failed(error);
}
