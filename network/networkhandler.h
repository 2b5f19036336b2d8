// SPDX-License-Identifier: GPL-3.0-or-later
// The client of the load-management backend's HTTP API. It holds the connection data of one
// backend group, posts the four requests of the API and turns every reply into log lines and
// signals, on the thread that owns it. Requests are not tracked, queued, merged or retried;
// each one gives up after the transfer timeout. A reply deletes itself (deleteLater) once its
// handler has run. Deleting the NetworkHandler drops the requests under way: their handlers
// never run and nothing is emitted for them.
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
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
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

    using ReplyHandler = std::function<void(QNetworkReply *reply)>;

    // Milliseconds without any data moving after which a request fails.
    static constexpr int DefaultTransferTimeout = 10000;

    // Takes the API token and the extra CA certificates from the environment.
    NetworkHandler();
    explicit NetworkHandler(const ApiToken &apiToken, const QList<QSslCertificate> &extraCaCertificates = {},
                            int transferTimeout = DefaultTransferTimeout);
    ~NetworkHandler() override;

    // The PEM certificates of UBRA_CA_FILE, trusted for https besides the system's CAs.
    static QList<QSslCertificate> caCertificatesFromEnvironment();

    void setServerInfo(const QString &url, const QString &groupId, const QString &groupSecret);
    // path: plain text, percent-encoded where a URL path needs it ("%" stands for itself).
    void sendRequestPost(const QString &path, QJsonObject &data, ReplyHandler callback);

signals:
    void daemonReachable(bool state);
    void infraInfoReceived(QJsonObject evseIds);
    void valuesReceived(QJsonObject receivedValues);
    void ocppDaemonStatus(bool isOnline);

public slots:
    void getConnectedInfra();
    void isOnline();
    void getEvseValues(const QJsonArray &devices);
    void setProfileChargePowerLimit(QJsonObject &data);

private:
    QUrl groupEndpointUrl(const QString &endpointPath) const;
    void post(const QUrl &url, const QString &path, QJsonObject &data, ReplyHandler callback);
    void warnFailure(const char *text, QNetworkReply *reply) const;
    void handleEvseRequestFailure(QNetworkReply *reply);

    ServerInfo m_serverInfo;
    QNetworkAccessManager *m_networkManager = nullptr;
    ApiToken m_apiToken;
    QSslConfiguration m_sslConfiguration;
    int m_transferTimeout = DefaultTransferTimeout;
};
