// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkhandler.h"

#include "curlmulti.h"
#include "curlreply.h"
#include "jsonanswer.h"
#include "localerrorreply.h"
#include "ubralogging.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QVariant>

namespace {

// Sends JSON requests for one backend group and reports their outcome through signals and log
// lines. A request method builds its body and path; post() adds the API token and the group
// secret, creates the reply and runs the given callback when it finishes. The callbacks check for
// an error first, then for a redirect, and read the body last, if at all. They capture the group
// secret at sending, because setServerInfo() may replace it before the answer arrives and the old
// one must still be hidden in logs. setServerInfo() has to precede the first request.
const char isOnlineFailed[] = "isOnline() - OCPP Daemon is not online.\n";
const char groupInfoFailed[] = "getConnectedInfra() - Could not get info about connected devices.\n";
const char valuesFailedText[] = "getEvseValues() - Could not get info about EVSE values.\n";
const char limitsFailed[] = "setProfileChargePowerLimit() - Could not set profile power limit.\n";

// Why a bound ended the reply; empty when none did.
QString abortReason(QNetworkReply *reply)
{
    // A LocalErrorReply fails this cast and so has no abort reason.
    const auto *curlReply = qobject_cast<CurlReply *>(reply);
    return curlReply ? curlReply->abortReason() : QString();
}

CurlReply::TlsProblem tlsProblem(QNetworkReply *reply)
{
    const auto *curlReply = qobject_cast<CurlReply *>(reply);
    return curlReply ? curlReply->tlsProblem() : CurlReply::TlsProblem::None;
}

// The reply's HTTP status; none for a reply that a bound cut off, whatever status line came
// before: an answer that did not arrive whole is no answer.
QVariant answeredStatus(QNetworkReply *reply)
{
    if (!abortReason(reply).isEmpty())
        return QVariant();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
}

int httpStatusCode(QNetworkReply *reply)
{
    // An invalid status becomes 0 here. Code that must tell "no status" from a number uses
    // answeredStatus() instead.
    return answeredStatus(reply).toInt();
}

// Qt's error strings may quote the request URL, user info and all.
QString withoutPassword(QString text, const QUrl &url)
{
    if (url.password().isEmpty())
        return text;
    const QString safe = url.toString(QUrl::RemovePassword);
    // The URL may be quoted in readable or in fully encoded form, so both are replaced by the form
    // without the password.
    const QString forms[] = {url.toString(), url.toString(QUrl::FullyEncoded)};
    for (const QString &form : forms)
        text.replace(form, safe);
    // This catches a password in a URL that is written in yet another way. For the password
    // "p@ss", both ":p@ss@" and ":p%40ss@" become "@", which leaves the user name in place.
    const QString passwords[] = {url.password(QUrl::FullyDecoded), url.password(QUrl::FullyEncoded)};
    for (const QString &password : passwords)
        text.replace(QLatin1Char(':') + password + QLatin1Char('@'), QStringLiteral("@"));
    return text;
}

QString errorText(QNetworkReply *reply)
{
    QString text = reply->errorString();
    const QString reason = abortReason(reply);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    // The password is removed last, so that the appended reason is covered as well.
    return withoutPassword(text, reply->url());
}

NetworkHandler::Failure failureOf(QNetworkReply *reply)
{
    // This comes first because a local reply has neither a TLS problem nor a status, and would end
    // up as Unreachable below.
    if (qobject_cast<LocalErrorReply *>(reply))
        return NetworkHandler::Failure::NoToken;
    // TLS problems are looked at before the status: a failed handshake leaves no HTTP status, and
    // the general answer would hide the more useful cause.
    switch (tlsProblem(reply)) {
    case CurlReply::TlsProblem::CertificateNotTrusted:
        return NetworkHandler::Failure::CertificateNotTrusted;
    case CurlReply::TlsProblem::NotTls:
        return NetworkHandler::Failure::NotTls;
    case CurlReply::TlsProblem::None:
        break;
    }
    const QVariant status = answeredStatus(reply);
    if (!status.isValid()) {
        // Bytes came back, but no HTTP answer: the URL points somewhere, not to the backend.
        return reply->error() == QNetworkReply::ProtocolFailure ? NetworkHandler::Failure::BadAnswer
                                                                 : NetworkHandler::Failure::Unreachable;
    }
    switch (status.toInt()) {
    case 401:
        return NetworkHandler::Failure::TokenRefused;
    case 403:
    case 404:
        return NetworkHandler::Failure::GroupRefused;
    default:
        return NetworkHandler::Failure::BadAnswer;
    }
}

// Qt reports a redirect as a success; it is not the backend's answer, and it is not followed
// (that would post the group secret to wherever it points).
QString redirectProblem(QNetworkReply *reply)
{
    const int status = httpStatusCode(reply);
    if (status >= 300 && status < 400)
        return QStringLiteral("it is a redirect, which is not followed");
    return QString();
}

// The text as JSON writes it inside a string, as a compact document shows it.
QByteArray jsonEscaped(const QString &text)
{
    // A one-element array is used to get the escaping from Qt. The text a"b gives the eight bytes
    // ["a\"b"], and dropping two at each end leaves a\"b.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(2, array.size() - 4);
}

// The object as a debug line shows it, "QJsonObject({...})", to be hidden and cut as text.
QByteArray debugForm(const QJsonObject &object)
{
    QString text;
    // The temporary QDebug writes its output into the text by the end of this statement, so the
    // text is complete when it is converted below.
    QDebug(&text).nospace() << object;
    return text.toUtf8();
}

// PEM text of the certificates, for libcurl.
QByteArray pemText(const QList<QSslCertificate> &certificates)
{
    QByteArray text;
    for (const QSslCertificate &certificate : certificates)
        text += certificate.toPem();
    return text;
}

} // namespace

NetworkHandler::NetworkHandler()
    : NetworkHandler(ApiToken::fromEnvironment(), caCertificatesFromEnvironment())
{
}

// The certificates are converted to PEM once, and each CurlReply gets that same text. CurlMulti is
// a child of this handler and is created before any reply, which matters for the order of
// destruction.
NetworkHandler::NetworkHandler(const ApiToken &apiToken, const QList<QSslCertificate> &extraCaCertificates,
                               int deadline)
    : QObject(nullptr),
      m_apiToken(apiToken),
      m_caCertificates(pemText(extraCaCertificates)),
      m_deadline(deadline),
      m_curl(new CurlMulti(this))
{
    // For queued connections and QVariant; Q_ENUM alone registers the type on first use only.
    qRegisterMetaType<NetworkHandler::Failure>();
}

NetworkHandler::~NetworkHandler()
{
    // Replies under way go now, while this handler and the connections are whole; none of them
    // may reach a handler of ours. The connections kept for reuse close with m_curl.
    const QList<QNetworkReply *> replies = findChildren<QNetworkReply *>(QString(), Qt::FindDirectChildrenOnly);
    // Deleting a reply must not run its callback, which would use a handler that is half
    // destroyed.
    for (QNetworkReply *reply : replies)
        disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    // The replies are deleted here and not left to ~QObject, which deletes children in the order
    // they were added: m_curl would go first, while replies that were given it still exist.
    qDeleteAll(replies);
}

QList<QSslCertificate> NetworkHandler::caCertificatesFromEnvironment()
{
    if (qEnvironmentVariableIsEmpty("UBRA_CA_FILE"))
        return {};
    const QString fileName = qEnvironmentVariable("UBRA_CA_FILE");
    // With FixedString the name is taken literally; characters such as "*" or "[" in a path are
    // not read as a pattern.
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(fileName, QSsl::Pem,
                                                                          QSslCertificate::PatternSyntax::FixedString);
    // An unreadable file is not fatal: the result is the same empty list as for an unset variable,
    // and the warning is what tells the two apart.
    if (certificates.isEmpty())
        qCWarning(dcUbra()) << "NetworkHandler() - No CA certificate could be read from UBRA_CA_FILE" << fileName;
    return certificates;
}

// Shown to the user as a discovery's or setup's message, which the platform translates in the
// plugin's context: the texts are marked for the translation tooling.
QString NetworkHandler::failureText(Failure failure)
{
    // There is no default case, so that a compiler can warn when a new Failure value has no text
    // here. The empty string after the switch serves values outside the enum.
    switch (failure) {
    case Failure::Unreachable:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("IntegrationPluginUbra", "The backend cannot be reached. Check the URL and the network."));
    case Failure::TokenRefused:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("IntegrationPluginUbra", "The backend refused the API token. Check UBRA_API_TOKEN or UBRA_API_TOKEN_FILE."));
    case Failure::GroupRefused:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("IntegrationPluginUbra", "The backend refused the group id or the group secret. Check both."));
    case Failure::CertificateNotTrusted:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("IntegrationPluginUbra", "The backend's certificate is not trusted. Set UBRA_CA_FILE for a private CA."));
    case Failure::NotTls:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("IntegrationPluginUbra", "The backend answered, but not in TLS. Check whether its URL should start with http instead of https."));
    case Failure::BadAnswer:
        return QString::fromUtf8(QT_TRANSLATE_NOOP("IntegrationPluginUbra", "The backend gave an answer that cannot be used. Check that the URL points to the backend."));
    case Failure::NoToken:
        // A static method has no m_apiToken to ask, so the text comes from a default-constructed
        // token.
        return ApiToken().errorText();
    }
    return QString();
}

void NetworkHandler::setServerInfo(const QString &url, const QString &groupId, const QString &groupSecret)
{
    m_serverInfo.url = QUrl(url, QUrl::TolerantMode);
    // In QUrl's debug form, bounded: the URL is the user's text.
    qCDebug(dcUbra()).noquote() << "Full URL is" << QStringLiteral("QUrl(\"%1\")")
        .arg(loggable(m_serverInfo.url.adjusted(QUrl::RemovePassword).toString().toUtf8(), groupSecret));
    // The log line above runs before the new secret is stored and therefore passes it as an
    // argument. loggable() hides that one and the previous one still held in m_serverInfo.
    m_serverInfo.groupId = groupId;
    m_serverInfo.groupSecret = groupSecret;
}

void NetworkHandler::setApiToken(const ApiToken &token)
{
    m_apiToken = token;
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
    // The path is encoded by hand and then set in StrictMode, because DecodedMode would encode the
    // "%" again. The group id "a/b" gives "/ubra/get_values/a%2Fb", and "50%" gives "50%25" as its
    // last segment.
    url.setPath(QString::fromLatin1(QUrl::toPercentEncoding(endpointPath, "/")
                                    + QUrl::toPercentEncoding(m_serverInfo.groupId, "!$&'()*+,;=:@")),
                QUrl::StrictMode);
    return url;
}

void NetworkHandler::post(const QUrl &url, const QString &path, QJsonObject &data, ReplyHandler callback)
{
    // The plain path serves the log line alone; the request goes to the URL, which may hold the
    // same path in encoded form.
    qCDebug(dcUbra()) << "Send Post Request" << loggable(path.toUtf8(), m_serverInfo.groupSecret);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The token is sent just as token() returns it; no scheme name is put in front here.
    request.setRawHeader(QByteArrayLiteral("Authorization"), m_apiToken.token());

    // This changes the caller's object and overwrites a "secret" member it may already have.
    // Callers that must keep the secret out of their own data pass a separate body.
    data.insert(QStringLiteral("secret"), m_serverInfo.groupSecret);

    QNetworkReply *reply = nullptr;
    // Both kinds of reply become children of this handler, which is how the destructor finds them.
    // Callers need no branch of their own for a missing token, since that failure also arrives
    // through finished().
    if (m_apiToken.isValid()) {
        reply = new CurlReply(request, QJsonDocument(data).toJson(QJsonDocument::Indented), m_deadline,
                              MaximumAnswerSize, m_caCertificates, m_curl, this);
    } else {
        reply = new LocalErrorReply(request, QNetworkAccessManager::PostOperation,
                                    QNetworkReply::AuthenticationRequiredError, m_apiToken.errorText(),
                                    this);
    }
    // This only schedules the deletion, so the reply is still valid in the callback, which is
    // connected next and therefore runs next. A callback must not keep the pointer for later.
    connect(reply, &QNetworkReply::finished, reply, &QNetworkReply::deleteLater, Qt::DirectConnection);
    // The reply is the context object, so the callback cannot run once the reply is gone. The
    // callbacks' captured this pointer stays valid because the handler deletes its replies before
    // it goes itself.
    connect(reply, &QNetworkReply::finished, reply, [reply, callback]() { callback(reply); }, Qt::DirectConnection);
}

QByteArray NetworkHandler::hidden(QByteArray text, const QString &groupSecret) const
{
    QList<QByteArray> secrets{m_apiToken.token()};
    // The passed secret is the one the request was sent with, and m_serverInfo holds the current
    // one; they differ when the settings changed in between. The escaped form is needed because an
    // answer echoes the secret a"b as a\"b.
    for (const QString &secret : {groupSecret, m_serverInfo.groupSecret, m_serverInfo.url.password()}) {
        if (!secret.isEmpty())
            secrets << secret.toUtf8() << jsonEscaped(secret);
    }
    for (const QByteArray &secret : qAsConst(secrets)) {
        // The token may be empty. An empty pattern would match between all bytes and fill the text
        // with "(hidden)".
        if (!secret.isEmpty())
            text.replace(secret, QByteArrayLiteral("(hidden)"));
    }
    return text;
}

QString NetworkHandler::withoutSecrets(const QString &text) const
{
    return QString::fromUtf8(hidden(text.toUtf8(), QString()));
}

QString NetworkHandler::loggable(const QByteArray &text, const QString &groupSecret) const
{
    // Every whole occurrence goes before the cut, so that none is cut in two and half shown.
    QByteArray shown = hidden(text, groupSecret);
    if (shown.size() <= LoggedAnswerBytes)
        return QString::fromUtf8(shown);
    int cut = LoggedAnswerBytes;
    // The byte at the cut is the first one dropped. If it is a UTF-8 continuation byte, its
    // character began earlier, so the cut moves back to that character's first byte. A three-byte
    // character at 511 to 513 moves the cut from 512 to 511 and is left out whole.
    while (cut > 0 && (uchar(shown.at(cut)) & 0xc0) == 0x80)
        --cut;
    shown.truncate(cut);
    // The number is the size of the original text, before secrets were replaced, so it can differ
    // from the length of the hidden form.
    return QString::fromUtf8(shown) + QStringLiteral("... (%1 bytes)").arg(text.size());
}

void NetworkHandler::warnFailure(const char *text, QNetworkReply *reply, const QString &groupSecret) const
{
    // The code is printed as 0 when there was no complete HTTP answer.
    qCWarning(dcUbra()) << text << "Error: " << reply->error() << "\n"
                        << "Error code: " << httpStatusCode(reply) << "\n"
                        << "Error reply: " << loggable(errorText(reply).toUtf8(), groupSecret);
}

void NetworkHandler::warnUnusable(const char *text, QNetworkReply *reply, const QString &problem) const
{
    // The error is written as a constant because reply->error() is NoError for these answers. The
    // problem text does not pass through loggable(), so callers must not put any part of an answer
    // into it.
    qCWarning(dcUbra()) << text << "Error: " << QNetworkReply::ProtocolFailure << "\n"
                        << "Error code: " << httpStatusCode(reply) << "\n"
                        << "Error reply: " << QStringLiteral("The answer cannot be used: ") + problem;
}

void NetworkHandler::handleEvseRequestFailure(QNetworkReply *reply)
{
    // Replies without a status, such as those that ran into the deadline, match neither branch.
    // For them the caller's own failure signal is the only one.
    const QVariant status = answeredStatus(reply);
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
    const QString secret = m_serverInfo.groupSecret;
    post(groupEndpointUrl(QStringLiteral("/ubra/get_group_info/")), path, body, [this, secret](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure(groupInfoFailed, reply, secret);
            // A missing status counts as 0 here, so a request that was never sent or never
            // answered reports the daemon as offline too. With 418 that report is left out, but
            // infraInfoFailed follows in both cases.
            if (httpStatusCode(reply) != 418) {
                emit ocppDaemonStatus(false);
            } else {
                qCWarning(dcUbra()) << "getConnectedInfra() - received status code 418";
            }
            emit infraInfoFailed(failureOf(reply));
            return;
        }
        QString problem = redirectProblem(reply);
        QJsonObject answer;
        // The order matters: the body of a redirect is not parsed, and "evse_ids" is looked up
        // only in an answer that could be read. An empty "evse_ids" object is accepted and
        // delivered as a group without devices.
        if (problem.isEmpty() && JsonAnswer::parseObject(reply->readAll(), &answer, &problem)
            && !answer.value(QStringLiteral("evse_ids")).isObject()) {
            problem = QStringLiteral("it has no \"evse_ids\" object");
        }
        if (!problem.isEmpty()) {
            warnUnusable(groupInfoFailed, reply, problem);
            emit infraInfoFailed(Failure::BadAnswer);
            return;
        }
        qCDebug(dcUbra()) << "getConnectedInfra() - Received information about connected infrastructure.";
        emit infraInfoReceived(answer.value(QStringLiteral("evse_ids")).toObject());
    });
}

void NetworkHandler::isOnline()
{
    qCDebug(dcUbra()) << "Check if the OCPP daemon is running.";
    QJsonObject body;
    const QString secret = m_serverInfo.groupSecret;
    sendRequestPost(QStringLiteral("/is_online"), body, [this, secret](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure(isOnlineFailed, reply, secret);
            emit daemonReachable(false);
            return;
        }
        // The body is not read: an answer without an error that is not a redirect counts as
        // online.
        const QString problem = redirectProblem(reply);
        if (!problem.isEmpty()) {
            warnUnusable(isOnlineFailed, reply, problem);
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
    const QString secret = m_serverInfo.groupSecret;
    // Numbers start at 1, so 0 in m_valuesDelivered means that nothing was delivered yet. If
    // request 2 is answered before request 1, m_valuesDelivered is 2 and the answer to 1 is
    // dropped. If request 2 fails, it stays 0 and the answer to 1 is still used.
    const quint64 request = ++m_valuesRequests;
    post(groupEndpointUrl(QStringLiteral("/ubra/get_values/")), path, body, [this, secret, request](QNetworkReply *reply) {
        // By request order, not by the backend's timestamps: those may be missing, equal or
        // unreadable, and differ per wallbox; which request came later is certain.
        const bool overtaken = request <= m_valuesDelivered;
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure(valuesFailedText, reply, secret);
            handleEvseRequestFailure(reply);
            // An overtaken failure is still logged and may still change the daemon status above;
            // just valuesFailed is held back, since newer values have already been delivered.
            if (!overtaken)
                emit valuesFailed();
            return;
        }
        QString problem = redirectProblem(reply);
        QJsonObject answer;
        if (problem.isEmpty())
            JsonAnswer::parseObject(reply->readAll(), &answer, &problem);
        if (!problem.isEmpty()) {
            warnUnusable(valuesFailedText, reply, problem);
            if (!overtaken)
                emit valuesFailed();
            return;
        }
        // This is checked after the answer was parsed, so that an unusable late answer still
        // leaves its warning in the log.
        if (overtaken) {
            qCDebug(dcUbra()) << "getEvseValues() - Dropped the answer to request" << request
                              << "- the answer to the later request" << m_valuesDelivered << "came first.";
            return;
        }
        qCDebug(dcUbra()).noquote() << loggable(debugForm(answer), secret);
        // A missing "values" member gives an empty object. Together with "success": true that is
        // delivered as an empty set of values, not as a failure.
        const QJsonObject values = answer.value(QStringLiteral("values")).toObject();
        // A "success" that is missing or not a boolean counts as false.
        const bool success = answer.value(QStringLiteral("success")).toBool(false);
        if (success) {
            qCDebug(dcUbra()).noquote() << "values" << loggable(debugForm(values), secret);
        } else if (values.isEmpty()) {
            // Values are used whatever "success" says; an answer that says it failed and
            // carries none is a failed poll, not a group without wallboxes.
            warnUnusable(valuesFailedText, reply, QStringLiteral("it says it failed and carries no values"));
            emit valuesFailed();
            return;
        }
        // Only a usable answer raises this number, and it does so before the signal, so that code
        // run from a slot already sees the new state.
        m_valuesDelivered = request;
        emit valuesReceived(values);
    });
}

void NetworkHandler::setProfileChargePowerLimit(QJsonObject &data)
{
    qCDebug(dcUbra()) << "Setting profile charge power limit.";
    QJsonObject body;
    // The limits go into a body of their own, so the secret that post() inserts reaches neither
    // the caller's object nor chargeLimitsFailed.
    body.insert(QStringLiteral("limits"), data);
    const QString path = QStringLiteral("/ubra/set_limits/") + m_serverInfo.groupId;
    const QString secret = m_serverInfo.groupSecret;
    // The callback runs after this method has returned, when the caller's object may be changed or
    // gone, so it captures a copy.
    const QJsonObject limits = data;
    post(groupEndpointUrl(QStringLiteral("/ubra/set_limits/")), path, body, [this, secret, limits](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            warnFailure(limitsFailed, reply, secret);
            handleEvseRequestFailure(reply);
            emit chargeLimitsFailed(limits);
            return;
        }
        const QString problem = redirectProblem(reply);
        if (!problem.isEmpty()) {
            warnUnusable(limitsFailed, reply, problem);
            emit chargeLimitsFailed(limits);
            return;
        }
        // Success has no signal, and the answer's body is not read; callers hear about failures
        // only.
        qCDebug(dcUbra()) << "setProfileChargePowerLimit() - Setting profile power limit succesfull.";
    });
}
