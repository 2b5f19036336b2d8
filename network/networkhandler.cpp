// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkhandler.h"

#include "localerrorreply.h"
#include "ubralogging.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QStringList>
#include <QVariant>

namespace {

int httpStatusCode(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Qt's error strings may quote the request URL, user info and all.
QString withoutPassword(QString text, const QUrl &url)
{
    if (url.password().isEmpty())
        return text;
    const QString safe = url.toString(QUrl::RemovePassword);
    const QString forms[] = {url.toString(), url.toString(QUrl::FullyEncoded)};
    for (const QString &form : forms)
        text.replace(form, safe);
    const QString passwords[] = {url.password(QUrl::FullyDecoded), url.password(QUrl::FullyEncoded)};
    for (const QString &password : passwords)
        text.replace(QLatin1Char(':') + password + QLatin1Char('@'), QStringLiteral("@"));
    return text;
}

// Set on a reply by its sslErrors() signal: Qt's error string alone only says that the
// handshake failed, not why.
const char certificateProblemsProperty[] = "ubraCertificateProblems";

QString errorText(QNetworkReply *reply)
{
    QString text = reply->errorString();
    const QStringList problems = reply->property(certificateProblemsProperty).toStringList();
    if (!problems.isEmpty())
        text += QStringLiteral(": ") + problems.join(QStringLiteral("; "));
    // Nothing here aborts a request, so a cancelled one ran into its transfer timeout.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        text += QStringLiteral(": no data within the transfer timeout of %1 ms").arg(reply->request().transferTimeout());
    return withoutPassword(text, reply->url());
}

QSslConfiguration sslConfiguration(const QList<QSslCertificate> &extraCaCertificates)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (extraCaCertificates.isEmpty())
        return configuration;
    // Setting CA certificates ends the on-demand loading of the system's store: name it too.
    QList<QSslCertificate> caCertificates = configuration.caCertificates();
    if (caCertificates.isEmpty())
        caCertificates = QSslConfiguration::systemCaCertificates();
    configuration.setCaCertificates(caCertificates + extraCaCertificates);
    return configuration;
}

} // namespace

NetworkHandler::NetworkHandler()
    : NetworkHandler(ApiToken::fromEnvironment(), caCertificatesFromEnvironment())
{
}

NetworkHandler::NetworkHandler(const ApiToken &apiToken, const QList<QSslCertificate> &extraCaCertificates,
                               int transferTimeout)
    : QObject(nullptr),
      m_networkManager(new QNetworkAccessManager()),
      m_apiToken(apiToken),
      m_sslConfiguration(sslConfiguration(extraCaCertificates)),
      m_transferTimeout(transferTimeout)
{
}

NetworkHandler::~NetworkHandler()
{
    // Replies under way die with the manager; none of them may reach a handler of ours now.
    const QList<QNetworkReply *> replies = m_networkManager->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    delete m_networkManager;
    m_networkManager = nullptr;
}

QList<QSslCertificate> NetworkHandler::caCertificatesFromEnvironment()
{
    if (qEnvironmentVariableIsEmpty("UBRA_CA_FILE"))
        return {};
    const QString fileName = qEnvironmentVariable("UBRA_CA_FILE");
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(fileName, QSsl::Pem,
                                                                          QSslCertificate::PatternSyntax::FixedString);
    if (certificates.isEmpty())
        qCWarning(dcUbra()) << "NetworkHandler() - No CA certificate could be read from UBRA_CA_FILE" << fileName;
    return certificates;
}

void NetworkHandler::setServerInfo(const QString &url, const QString &groupId, const QString &groupSecret)
{
    m_serverInfo.url = QUrl(url, QUrl::TolerantMode);
    qCDebug(dcUbra()) << "Full URL is" << m_serverInfo.url.adjusted(QUrl::RemovePassword);
    m_serverInfo.groupId = groupId;
    m_serverInfo.groupSecret = groupSecret;
}

void NetworkHandler::sendRequestPost(const QString &path, QJsonObject &data, ReplyHandler callback)
{
    QUrl url = m_serverInfo.url;
    url.setPath(path, QUrl::DecodedMode);
    post(url, path, data, std::move(callback));
}

QUrl NetworkHandler::groupEndpointUrl(const QString &endpointPath) const
{
    // The group id is one path segment: a "/" in it is sent as %2F, so that it cannot reach
    // another path. Otherwise it is encoded as a plain-text path would be ("%" is itself).
    QUrl url = m_serverInfo.url;
    url.setPath(QString::fromLatin1(QUrl::toPercentEncoding(endpointPath, "/")
                                    + QUrl::toPercentEncoding(m_serverInfo.groupId, "!$&'()*+,;=:@")),
                QUrl::StrictMode);
    return url;
}

void NetworkHandler::post(const QUrl &url, const QString &path, QJsonObject &data, ReplyHandler callback)
{
    qCDebug(dcUbra()) << "Send Post Request" << path;

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), m_apiToken.token());
    request.setTransferTimeout(m_transferTimeout);
    request.setSslConfiguration(m_sslConfiguration);

    data.insert(QStringLiteral("secret"), m_serverInfo.groupSecret);

    QNetworkReply *reply = nullptr;
    if (m_apiToken.isValid()) {
        reply = m_networkManager->post(request, QJsonDocument(data).toJson(QJsonDocument::Indented));
    } else {
        reply = new LocalErrorReply(request, QNetworkAccessManager::PostOperation,
                                    QNetworkReply::AuthenticationRequiredError, m_apiToken.errorText(),
                                    m_networkManager);
    }

    // Certificate errors are never ignored: they end the request, this only keeps their names.
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &errors) {
        QStringList problems;
        for (const QSslError &error : errors)
            problems.append(error.errorString());
        reply->setProperty(certificateProblemsProperty, problems);
    }, Qt::DirectConnection);
    connect(reply, &QNetworkReply::finished, reply, &QNetworkReply::deleteLater, Qt::DirectConnection);
    connect(reply, &QNetworkReply::finished, reply, [reply, callback]() { callback(reply); }, Qt::DirectConnection);
}

void NetworkHandler::warnFailure(const char *text, QNetworkReply *reply) const
{
    qCWarning(dcUbra()) << text << "Error: " << reply->error() << "\n"
                        << "Error code: " << httpStatusCode(reply) << "\n"
                        << "Error reply: " << errorText(reply);
}

void NetworkHandler::handleEvseRequestFailure(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.toInt() == 400) {
        qCDebug(dcUbra()) << "isEvseOnline() - WB likely not connected anymore.";
    } else if (status.isValid() && status == QVariant(0)) {
        // A reply without any HTTP status is not one whose status is 0.
        qCDebug(dcUbra()) << "isEvseOnline() - OCPP likely not running.";
        emit ocppDaemonStatus(false);
    }
}

void NetworkHandler::getConnectedInfra()
{
    qCDebug(dcUbra()) << "Get info about connected WBs.";
    QJsonObject body;
    const QString path = QStringLiteral("/ubra/get_group_info/") + m_serverInfo.groupId;
    post(groupEndpointUrl(QStringLiteral("/ubra/get_group_info/")), path, body, [this](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure("getConnectedInfra() - Could not get info about connected devices.\n", reply);
            if (httpStatusCode(reply) != 418) {
                emit ocppDaemonStatus(false);
            } else {
                qCWarning(dcUbra()) << "getConnectedInfra() - received status code 418";
            }
            return;
        }
        qCDebug(dcUbra()) << "getConnectedInfra() - Received information about connected infrastructure.";
        const QJsonObject replyObject = QJsonDocument::fromJson(reply->readAll()).object();
        emit infraInfoReceived(replyObject.value(QStringLiteral("evse_ids")).toObject());
    });
}

void NetworkHandler::isOnline()
{
    qCDebug(dcUbra()) << "Check if the OCPP daemon is running.";
    QJsonObject body;
    sendRequestPost(QStringLiteral("/is_online"), body, [this](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure("isOnline() - OCPP Daemon is not online.\n", reply);
            emit daemonReachable(false);
            return;
        }
        qCDebug(dcUbra()) << "isOnline() - OCPP Daemon is online.";
        emit daemonReachable(true);
    });
}

void NetworkHandler::getEvseValues(const QJsonArray &devices)
{
    qCDebug(dcUbra()) << "Get info EVSE values.";
    QJsonObject body;
    body.insert(QStringLiteral("evse_ids"), devices);
    const QString path = QStringLiteral("/ubra/get_values/") + m_serverInfo.groupId;
    post(groupEndpointUrl(QStringLiteral("/ubra/get_values/")), path, body, [this](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure("getEvseValues() - Could not get info about EVSE values.\n", reply);
            handleEvseRequestFailure(reply);
            return;
        }
        const QJsonObject replyObject = QJsonDocument::fromJson(reply->readAll()).object();
        qCDebug(dcUbra()) << replyObject;
        const QJsonObject values = replyObject.value(QStringLiteral("values")).toObject();
        if (replyObject.value(QStringLiteral("success")).toBool(false))
            qCDebug(dcUbra()) << "values" << values;
        emit valuesReceived(values);
    });
}

void NetworkHandler::setProfileChargePowerLimit(QJsonObject &data)
{
    qCDebug(dcUbra()) << "Setting profile charge power limit.";
    QJsonObject body;
    body.insert(QStringLiteral("limits"), data);
    const QString path = QStringLiteral("/ubra/set_limits/") + m_serverInfo.groupId;
    post(groupEndpointUrl(QStringLiteral("/ubra/set_limits/")), path, body, [this](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure("setProfileChargePowerLimit() - Could not set profile power limit.\n", reply);
            handleEvseRequestFailure(reply);
            return;
        }
        qCDebug(dcUbra()) << "setProfileChargePowerLimit() - Setting profile power limit succesfull.";
    });
}
