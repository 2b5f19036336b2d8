// SPDX-License-Identifier: GPL-3.0-or-later
#include "curlreply.h"

#include "curlmulti.h"

#include <QMetaObject>
#include <QNetworkRequest>
#include <QVariant>

#include <cerrno>
#include <cstring>

namespace {

// As QNetworkAccessManager maps an HTTP error status.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

bool containsLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

// The content codings that are taken. libcurl decodes every coding it knows once decoding is on;
// brotli and zstd decoders may allocate windows of many megabytes for a small hostile body.
bool acceptedEncoding(const QByteArray &value)
{
    for (const QByteArray &coding : value.split(',')) {
        const QByteArray name = coding.trimmed().toLower();
        if (!name.isEmpty() && name != "identity" && name != "gzip" && name != "x-gzip" && name != "deflate")
            return false;
    }
    return true;
}

QString headTooLarge()
{
    return QStringLiteral("the answer's status line and headers are larger than the limit of %1 bytes")
        .arg(CurlReply::MaximumHeadSize);
}

} // namespace

CurlReply::CurlReply(const QNetworkRequest &request, const QByteArray &body, int deadline, qint64 sizeCap,
                     const QByteArray &caCertificates, CurlMulti *multi, QObject *parent)
    : QNetworkReply(parent),
      m_multi(multi),
      m_requestBody(body),
      m_deadline(deadline),
      m_sizeCap(sizeCap)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    open(QIODevice::ReadOnly);

    const QString scheme = request.url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        failLater(ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(request.url().scheme()));
        return;
    }
    const QString problem = configure(caCertificates);
    if (!problem.isEmpty()) {
        failLater(ProtocolInvalidOperationError, problem);
        return;
    }
    if (!m_multi || !m_multi->start(m_easy, [this](CURLcode result) { transferDone(result); }))
        failLater(UnknownNetworkError, QStringLiteral("The request cannot be started"));
}

CurlReply::~CurlReply()
{
    release();
}

QString CurlReply::configure(const QByteArray &caCertificates)
{
    // Header values come from our own code, but one with a line break would start a header of its own.
    QList<QByteArray> headers;
    const QByteArray contentType = request().header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!contentType.isEmpty())
        headers << "Content-Type: " + contentType;
    const QList<QByteArray> names = request().rawHeaderList();
    for (const QByteArray &name : names)
        headers << name + ": " + request().rawHeader(name);
    for (const QByteArray &header : qAsConst(headers)) {
        if (containsLineBreak(header))
            return QStringLiteral("A request header holds a line break");
    }
    // libcurl would wait for a "100 Continue" before sending a larger body.
    headers << "Expect:";

    m_easy = curl_easy_init();
    if (!m_easy)
        return QStringLiteral("The request cannot be made");
    for (const QByteArray &header : qAsConst(headers)) {
        curl_slist *extended = curl_slist_append(m_headers, header.constData());
        if (!extended)
            return QStringLiteral("The request cannot be made");
        m_headers = extended;
    }

    // Each must take: a libcurl that lacks one would send the request with less care than it
    // says here.
    bool taken = true;
    const auto set = [this, &taken](CURLoption option, auto value) {
        taken = curl_easy_setopt(m_easy, option, value) == CURLE_OK && taken;
    };
    // Credentials in the URL are never sent: the token is the only authorisation.
    const QByteArray target = request().url().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded();
    set(CURLOPT_URL, target.constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // The path goes out as given, "/../" and all.
    set(CURLOPT_PATH_AS_IS, 1L);
    // No proxy, whatever http_proxy, https_proxy or all_proxy in the platform daemon's environment say.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTP09_ALLOWED, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPHEADER, m_headers);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, m_requestBody.constData());
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_requestBody.size()));
    // Any non-null text turns decoding on; "identity" is what is asked for.
    set(CURLOPT_ACCEPT_ENCODING, "identity");
    set(CURLOPT_TIMEOUT_MS, long(m_deadline));
    // libcurl reads up to 100 buffers in one go while the socket has more: with 1 KiB the
    // event loop gets its turn after at most 100 KiB, however the answer is framed (16 KiB
    // buffers let an answer of one-byte chunks hold it for over 200 ms).
    set(CURLOPT_BUFFERSIZE, long(ReadBufferSize));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caCertificates.isEmpty()) {
        // Copied by libcurl. The system's CAs stay trusted through libcurl's CA folder.
        curl_blob blob{const_cast<char *>(caCertificates.constData()), size_t(caCertificates.size()), CURL_BLOB_COPY};
        set(CURLOPT_CAINFO_BLOB, &blob);
    }
    set(CURLOPT_ERRORBUFFER, m_errorBuffer);
    set(CURLOPT_HEADERFUNCTION, &CurlReply::headerCallback);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlReply::writeCallback);
    set(CURLOPT_WRITEDATA, this);
    if (!taken) {
        return QStringLiteral("libcurl %1 lacks an option that the request needs")
            .arg(QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version));
    }
    return QString();
}

void CurlReply::abort()
{
    if (isFinished())
        return;
    release();
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    finish();
}

qint64 CurlReply::bytesAvailable() const
{
    return QNetworkReply::bytesAvailable() + m_body.size() - m_readPosition;
}

qint64 CurlReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, qint64(m_body.size()) - m_readPosition);
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_body.constData() + m_readPosition, size_t(count));
    m_readPosition += count;
    if (m_readPosition == m_body.size()) {
        m_body.clear();
        m_readPosition = 0;
    }
    return count;
}

size_t CurlReply::headerCallback(char *data, size_t size, size_t count, void *reply)
{
    const size_t bytes = size * count;
    auto *self = static_cast<CurlReply *>(reply);
    // libcurl gives one whole line at a time, line break included.
    return self->takeHeaderLine(QByteArray::fromRawData(data, int(bytes))) ? bytes : 0;
}

bool CurlReply::takeHeaderLine(const QByteArray &line)
{
    m_headSize += line.size();
    if (m_headSize > MaximumHeadSize) {
        m_abortReason = headTooLarge();
        return false;
    }
    const QByteArray text = line.trimmed();
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found"; libcurl has checked the form. Interim answers come first.
        const int first = text.indexOf(' ');
        const int second = text.indexOf(' ', first + 1);
        m_status = text.mid(first + 1, second < 0 ? -1 : second - first - 1).toInt();
        m_reasonPhrase = second < 0 ? QString() : QString::fromLatin1(text.mid(second + 1));
        m_headComplete = false;
        return true;
    }
    if (text.isEmpty()) {
        if (m_status < 200 || m_headComplete)
            return true;
        m_headComplete = true;
        // libcurl has read the whole head: the length it announces, if any, is known now.
        curl_off_t announced = -1;
        curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > m_sizeCap) {
            m_abortReason = QStringLiteral("the answer announces %1 bytes, more than the limit of %2")
                                .arg(qint64(announced))
                                .arg(m_sizeCap);
            return false;
        }
        return true;
    }
    const int colon = text.indexOf(':');
    if (colon > 0 && !m_headComplete && text.left(colon).trimmed().compare("Content-Encoding", Qt::CaseInsensitive) == 0) {
        const QByteArray value = text.mid(colon + 1).trimmed();
        if (!acceptedEncoding(value)) {
            m_refusal = QStringLiteral("The answer's Content-Encoding \"%1\" is neither gzip nor deflate")
                            .arg(QString::fromLatin1(value.left(64)));
            return false;
        }
    }
    return true;
}

size_t CurlReply::writeCallback(char *data, size_t size, size_t count, void *reply)
{
    const size_t bytes = size * count;
    auto *self = static_cast<CurlReply *>(reply);
    // Decoded bytes: a small gzip body may inflate to gigabytes, and stops here.
    if (qint64(self->m_body.size()) + qint64(bytes) > self->m_sizeCap) {
        self->m_abortReason = QStringLiteral("the answer is larger than the limit of %1 bytes").arg(self->m_sizeCap);
        return bytes == 0 ? 1 : 0;
    }
    self->m_body.append(data, int(bytes));
    return bytes;
}

void CurlReply::transferDone(CURLcode result)
{
    long status = 0;
    long osErrno = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osErrno);
    QString detail = QString::fromUtf8(m_errorBuffer).trimmed();
    if (detail.isEmpty())
        detail = QString::fromUtf8(curl_easy_strerror(result));
    // The connection is back in the multi handle's cache or closed; the handle is not needed.
    release();

    if (result != CURLE_OK) {
        failTransfer(result, osErrno, detail);
        finish();
        return;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, int(status));
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reasonPhrase);
    if (status == 401) {
        // Qt's text for a 401 whose credentials it could not supply.
        setError(AuthenticationRequiredError, QStringLiteral("Host requires authentication"));
    } else if (status >= 400) {
        setError(errorOfStatus(int(status)), QStringLiteral("Error transferring %1 - server replied: %2")
                                                 .arg(url().toString(), m_reasonPhrase));
    }
    finish();
}

void CurlReply::failTransfer(CURLcode result, long osErrno, const QString &detail)
{
    if (result == CURLE_OPERATION_TIMEDOUT && m_abortReason.isEmpty())
        m_abortReason = QStringLiteral("no complete answer within the deadline of %1 ms").arg(m_deadline);
    // libcurl itself refuses a single header line of more than 100 KiB, as "out of memory",
    // before the header callback sees it.
    if (result == CURLE_OUT_OF_MEMORY && !m_headComplete && m_abortReason.isEmpty())
        m_abortReason = headTooLarge();
    if (!m_abortReason.isEmpty()) {
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        return;
    }
    // An answer whose head arrived whole keeps its status, as Qt's replies do.
    if (m_headComplete || !m_refusal.isEmpty()) {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reasonPhrase);
    }
    if (!m_refusal.isEmpty()) {
        setError(ProtocolFailure, m_refusal);
        return;
    }
    const bool closed = osErrno == ECONNRESET || osErrno == EPIPE;
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        if (osErrno == ECONNREFUSED)
            setError(ConnectionRefusedError, QStringLiteral("Connection refused"));
        else
            setError(UnknownNetworkError, detail);
        return;
    case CURLE_COULDNT_RESOLVE_HOST:
        setError(HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
        return;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        setError(RemoteHostClosedError, QStringLiteral("Connection closed: ") + detail);
        return;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // Without an error of the system it is libcurl that found the answer malformed.
        if (closed)
            setError(RemoteHostClosedError, QStringLiteral("Connection closed: ") + detail);
        else
            setError(osErrno == 0 ? ProtocolFailure : UnknownNetworkError, detail);
        return;
    case CURLE_PEER_FAILED_VERIFICATION:
        m_tlsProblem = TlsProblem::CertificateNotTrusted;
        setError(SslHandshakeFailedError, QStringLiteral("SSL handshake failed: ") + detail);
        return;
    case CURLE_SSL_CONNECT_ERROR:
        // OpenSSL's reason when the first bytes back are no TLS record, such as "HTTP/1.1 400".
        if (detail.contains(QLatin1String("wrong version number")))
            m_tlsProblem = TlsProblem::NotTls;
        setError(closed ? RemoteHostClosedError : SslHandshakeFailedError, QStringLiteral("SSL handshake failed: ") + detail);
        return;
    case CURLE_WRITE_ERROR:
        // Not stopped by a callback of ours: libcurl's decoder refused the body (bytes after
        // the end of the gzip data, say).
        setError(ProtocolFailure, QStringLiteral("The answer's body cannot be decoded"));
        return;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        setError(ProtocolFailure, detail);
        return;
    default:
        setError(UnknownNetworkError, detail);
        return;
    }
}

void CurlReply::failLater(QNetworkReply::NetworkError error, const QString &text)
{
    release();
    // Queued, so that the caller has connected to finished() before it is emitted.
    QMetaObject::invokeMethod(this, [this, error, text]() {
        if (isFinished())
            return;
        setError(error, text);
        finish();
    }, Qt::QueuedConnection);
}

void CurlReply::release()
{
    if (m_easy) {
        if (m_multi)
            m_multi->stop(m_easy);
        curl_easy_cleanup(m_easy);
        m_easy = nullptr;
    }
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
}

void CurlReply::finish()
{
    setFinished(true);
    if (error() != NoError)
        emit errorOccurred(error());
    if (bytesAvailable() > 0)
        emit readyRead();
    emit finished();
}
