// SPDX-License-Identifier: GPL-3.0-or-later
// The client of the load-management backend's HTTP API. It holds the connection data of one
// backend group, posts the four requests of the API and turns every reply into log lines and
// signals, on the thread that owns it. Requests are not queued, merged or retried. A reply
// deletes itself (deleteLater) once its handler has run. Deleting the NetworkHandler drops the
// requests under way: their handlers never run and nothing is emitted for them.
//
// Requests go through libcurl (CurlReply, CurlMulti), driven by this thread's event loop; a
// connection is kept for the next request after an answer that came whole, and closed with the
// request that it failed, or with the handler.
//
// A backend may be broken or hostile, so every request has an overall deadline from its start,
// a limit on its head and a cap of MaximumAnswerSize bytes on its decoded body; an answer that
// runs into one of them is a failed request without an HTTP status. Answers are read by
// JsonAnswer, which
// refuses repeated keys and deep nesting. Log lines show at most the first LoggedAnswerBytes
// of an answer or of an error text (which may quote the server's reason phrase), and never the
// group secret, the API token or a URL password: answers may echo them.
//
// Without a valid API token a request is not sent: it fails locally, like a request that got
// no HTTP answer, and its failure warning says which variable to set.
#pragma once

#include "apitoken.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>

class CurlMulti;
class QNetworkReply;

class NetworkHandler : public QObject
{
    Q_OBJECT

public:
    struct ServerInfo {
        QUrl url;
        QString groupId;
        QString groupSecret;
    };

    // Why a request failed, for the user-facing text of the plugin's discovery and setup.
    enum class Failure {
        Unreachable,            // no HTTP answer: refused, unknown host, closed, deadline, size cap
        TokenRefused,           // status 401
        GroupRefused,           // status 403 or 404
        CertificateNotTrusted,  // the TLS certificate failed verification
        BadAnswer,              // any other status, a redirect, or an answer that cannot be read
        NoToken,                // not sent: no valid API token is configured
        NotTls                  // an https URL, but the backend answered the handshake without TLS
    };
    Q_ENUM(Failure)

    using ReplyHandler = std::function<void(QNetworkReply *reply)>;

    // Milliseconds from the start of a request after which it fails, however much data moves.
    static constexpr int DefaultDeadline = 10000;
    // Bytes of an answer's body. The largest real answer, a values answer for 32 wallboxes with
    // 255-character ids and every member (timestamp, three phases, meter, status) at its longest,
    // indented, is 18,478 bytes (577 a wallbox); 1 MiB leaves room for fifty times that, for
    // members that a later backend may add, and still bounds what a hostile one makes us hold.
    static constexpr qint64 MaximumAnswerSize = 1024 * 1024;
    // Bytes of an answer that a debug line shows.
    static constexpr int LoggedAnswerBytes = 512;

    // Takes the API token and the extra CA certificates from the environment.
    NetworkHandler();
    // deadline: milliseconds, as DefaultDeadline.
    explicit NetworkHandler(const ApiToken &apiToken, const QList<QSslCertificate> &extraCaCertificates = {},
                            int deadline = DefaultDeadline);
    ~NetworkHandler() override;

    // The PEM certificates of UBRA_CA_FILE, trusted for https besides the system's CAs.
    static QList<QSslCertificate> caCertificatesFromEnvironment();
    // A user-facing sentence: what failed and what to do, without secrets.
    static QString failureText(Failure failure);

    void setServerInfo(const QString &url, const QString &groupId, const QString &groupSecret);
    // For requests started from now on; requests under way keep the token they were sent with.
    void setApiToken(const ApiToken &token);
    // path: plain text, percent-encoded where a URL path needs it ("%" stands for itself).
    void sendRequestPost(const QString &path, QJsonObject &data, ReplyHandler callback);
    // The text with every occurrence of the group secret, the API token and a URL password, also
    // as JSON writes them inside a string, replaced by "(hidden)": for log lines about answers.
    QString withoutSecrets(const QString &text) const;

signals:
    void daemonReachable(bool state);
    void infraInfoReceived(QJsonObject evseIds);
    void valuesReceived(QJsonObject receivedValues);
    void ocppDaemonStatus(bool isOnline);
    // A group-info request failed; infraInfoReceived is not emitted for it.
    void infraInfoFailed(NetworkHandler::Failure failure);
    // A values request gave no usable answer. Not emitted for an answer that a newer one overtook.
    void valuesFailed();
    // A limits request failed; limits is the object it carried.
    void chargeLimitsFailed(const QJsonObject &limits);

public slots:
    void getConnectedInfra();
    void isOnline();
    void getEvseValues(const QJsonArray &devices);
    void setProfileChargePowerLimit(QJsonObject &data);

private:
    QUrl groupEndpointUrl(const QString &endpointPath) const;
    void post(const QUrl &url, const QString &path, QJsonObject &data, ReplyHandler callback);
    // The failure warning of a reply, from a text that ends in a line break.
    void warnFailure(const char *text, QNetworkReply *reply, const QString &groupSecret) const;
    // The same warning for an answer that Qt took without error but that cannot be used.
    void warnUnusable(const char *text, QNetworkReply *reply, const QString &problem) const;
    void handleEvseRequestFailure(QNetworkReply *reply);
    QString loggable(const QByteArray &text, const QString &groupSecret) const;
    QByteArray hidden(QByteArray text, const QString &groupSecret) const;

    ServerInfo m_serverInfo;
    ApiToken m_apiToken;
    QByteArray m_caCertificates;  // PEM, trusted besides the system's CAs
    int m_deadline = DefaultDeadline;
    CurlMulti *m_curl = nullptr;
    // Values requests by number: an answer is delivered only when no later request's answer
    // has been, because the order of the requests is what the client knows for sure.
    quint64 m_valuesRequests = 0;
    quint64 m_valuesDelivered = 0;
};
