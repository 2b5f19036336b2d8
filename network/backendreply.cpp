// SPDX-License-Identifier: GPL-3.0-or-later
#include "backendreply.h"

#include <QMetaObject>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>
#include <QVariant>

#include <zlib.h>

#include <cstring>

namespace {

// Drives one HTTP/1.1 POST as a state machine on the event loop and presents it as a
// QNetworkReply. start() connects, sendRequest() writes, and what the socket delivers goes to
// consume(), which moves m_stage from the head through the body or chunk stages. Body bytes pass
// through takeBody(), which counts, inflates and stores them until readData() hands them out. A
// complete answer, a failure and an abort all end in finish(). Handlers run inside the emitted
// signals and may end the reply, so the parsing code must stop as soon as isFinished() holds.
const char abortReasonProperty[] = "ubraAbortReason";
// A chunk-size line is a hex number with optional extensions; nothing real needs more.
const int MaximumChunkLine = 1024;

// As QNetworkAccessManager maps an HTTP error status.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    // completeAnswer() asks only for statuses of 400 and above, and handles 401 itself.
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
        // For example, 502 and 504 become UnknownServerError, while 402 and 422 become
        // UnknownContentError.
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

bool containsLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

// zlib's stream for a gzip or deflate body, which a backend may send even though none was asked for.
struct BackendReplyInflater {
    // Adding 32 to the window bits makes zlib detect a gzip or a zlib header by itself, so one
    // setup serves both encodings. inflateEnd() may only follow a successful init, hence the flag.
    BackendReplyInflater() { valid = inflateInit2(&stream, MAX_WBITS + 32) == Z_OK; }
    ~BackendReplyInflater()
    {
        if (valid)
            inflateEnd(&stream);
    }
    // A copy would share zlib's internal state, and both destructors would release it.
    BackendReplyInflater(const BackendReplyInflater &) = delete;
    BackendReplyInflater &operator=(const BackendReplyInflater &) = delete;

    z_stream stream{};
    bool valid = false;
    // Set at the end of the compressed stream; body bytes after it still count towards the size
    // cap but are not decoded.
    bool ended = false;
};

BackendReply::BackendReply(const QNetworkRequest &request, const QByteArray &body, int deadline, qint64 sizeCap,
                           QObject *parent)
    : QNetworkReply(parent),
      m_requestBody(body),
      m_sizeCap(sizeCap),
      m_socket(new QSslSocket(this)),
      m_deadline(new QTimer(this))
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    // QIODevice refuses reads on a device that is not open, so this must come before a handler can
    // call read().
    open(QIODevice::ReadOnly);

    m_socket->setReadBufferSize(SocketBufferSize);
    // Queued: the reply may finish in these, and a finished handler may delete it, socket and
    // all, which the socket does not survive inside its own signal.
    connect(m_socket, &QAbstractSocket::connected, this, [this]() {
        // With https this signal comes before the TLS handshake; the request then waits for
        // encrypted(), so that it is not written too early.
        if (!m_https)
            sendRequest();
    }, Qt::QueuedConnection);
    connect(m_socket, &QSslSocket::encrypted, this, &BackendReply::sendRequest, Qt::QueuedConnection);
    connect(m_socket, &QIODevice::readyRead, this, &BackendReply::readSocket, Qt::QueuedConnection);
    connect(m_socket, &QAbstractSocket::disconnected, this, &BackendReply::socketClosed, Qt::QueuedConnection);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this]() { socketFailed(); }, Qt::QueuedConnection);
    connect(m_socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError> &errors) {
                m_sslErrors = errors;
                emit sslErrors(errors);
            });

    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this, deadline]() {
        abortWith(QStringLiteral("no complete answer within the deadline of %1 ms").arg(deadline));
    });
    // The time runs from construction, so it also covers the name lookup, the connection and the
    // TLS handshake, not just the answer.
    m_deadline->start(deadline);
    QMetaObject::invokeMethod(this, &BackendReply::start, Qt::QueuedConnection);
}

BackendReply::~BackendReply()
{
    // The socket is a child object and is destroyed only by the QObject base, after the members of
    // this class are gone. Disconnecting it here keeps its last signals from reaching them.
    closeSocket();
}

QString BackendReply::abortReason(const QNetworkReply *reply)
{
    // A dynamic property lets callers ask through a plain QNetworkReply pointer without a cast; a
    // reply that lacks the property gives an empty string. The pointer must not be null.
    return reply->property(abortReasonProperty).toString();
}

void BackendReply::abort()
{
    if (isFinished())
        return;
    closeSocket();
    // The error is the same for a caller's abort and for a limit; only abortReason() tells them
    // apart.
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    finish();
}

qint64 BackendReply::bytesAvailable() const
{
    // The base class counts what QIODevice has already buffered, and the rest is decoded but not
    // yet fetched. With 100 bytes in m_body and 30 handed out, this part adds 70.
    return QNetworkReply::bytesAvailable() + m_body.size() - m_readPosition;
}

qint64 BackendReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, qint64(m_body.size()) - m_readPosition);
    // 0 means nothing yet and -1 means the end of the data, so -1 may be given only once no more
    // bytes can arrive.
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, m_body.constData() + m_readPosition, size_t(count));
    m_readPosition += count;
    // The buffer is emptied only when all of it has been read, which avoids moving the remaining
    // bytes on every read. Both values must be reset together, since bytesAvailable() and
    // takeBody() compare them.
    if (m_readPosition == m_body.size()) {
        m_body.clear();
        m_readPosition = 0;
    }
    return count;
}

void BackendReply::start()
{
    // The call was queued, so abort() or the deadline may have ended the reply in the meantime.
    if (isFinished())
        return;
    const QString scheme = url().scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        failWith(ProtocolUnknownError, QStringLiteral("Protocol \"%1\" is unknown").arg(url().scheme()));
        return;
    }
    // Header values come from our own code, but one with a line break would start a header of its own.
    const QList<QByteArray> names = request().rawHeaderList();
    for (const QByteArray &name : names) {
        if (containsLineBreak(name) || containsLineBreak(request().rawHeader(name))) {
            failWith(ProtocolInvalidOperationError, QStringLiteral("A request header holds a line break"));
            return;
        }
    }
    // Must be set before connecting, because the handler of connected() uses it to decide whether
    // to send.
    m_https = scheme == QLatin1String("https");
    if (m_https) {
        m_socket->setSslConfiguration(request().sslConfiguration());
        m_socket->setPeerVerifyName(url().host());
        m_socket->connectToHostEncrypted(url().host(), quint16(url().port(443)));
    } else {
        m_socket->connectToHost(url().host(), quint16(url().port(80)));
    }
}

void BackendReply::sendRequest()
{
    if (isFinished())
        return;
    QByteArray target = url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // A URL without a path would give an empty target or one like "?b=1"; the request line needs
    // "/" or "/?b=1".
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = url().host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets, as in "[::1]", or its colons could not be told from the one
    // before the port.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url().port() != -1)
        host += ':' + QByteArray::number(url().port());

    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    const QList<QByteArray> names = request().rawHeaderList();
    for (const QByteArray &name : names) {
        const QByteArray lower = name.toLower();
        // These headers describe the connection and the framing of the body, which are fixed by
        // the lines written here. A copy from the caller could contradict them.
        if (lower == "host" || lower == "connection" || lower == "content-length" || lower == "accept-encoding"
            || lower == "transfer-encoding")
            continue;
        head += name + ": " + request().rawHeader(name) + "\r\n";
    }
    // The length is taken from the stored body, so it matches the bytes written below.
    head += "Content-Length: " + QByteArray::number(m_requestBody.size())
            + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    m_socket->write(head + m_requestBody);
}

void BackendReply::readSocket()
{
    // The read buffer holds at most SocketBufferSize: this takes all of it, so that the socket
    // reads again, and returns to the event loop.
    if (!isFinished())
        consume(m_socket->readAll());
}

void BackendReply::socketClosed()
{
    if (isFinished())
        return;
    // What arrived before the close is still in the socket's buffer.
    const QByteArray rest = m_socket->readAll();
    // The last bytes may themselves complete or fail the answer; consume() then returns false, and
    // the close must not be reported as an error on top.
    if (!rest.isEmpty() && !consume(rest))
        return;
    // Only a body with neither a length nor chunks ends by the close. At any other stage the close
    // has cut the answer short.
    if (m_stage == Stage::Body && m_framing == Framing::UntilClose) {
        completeAnswer();
        return;
    }
    failWith(RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void BackendReply::socketFailed()
{
    if (isFinished())
        return;
    switch (m_socket->error()) {
    case QAbstractSocket::RemoteHostClosedError:
        // The socket reports the server's close as an error even after a full answer, so
        // socketClosed() decides whether it is one. Whichever of the two queued signals comes
        // second finds the reply finished.
        socketClosed();
        return;
    case QAbstractSocket::ConnectionRefusedError:
        failWith(ConnectionRefusedError, QStringLiteral("Connection refused"));
        return;
    case QAbstractSocket::HostNotFoundError:
        failWith(HostNotFoundError, QStringLiteral("Host %1 not found").arg(url().host()));
        return;
    case QAbstractSocket::SocketTimeoutError:
        failWith(TimeoutError, QStringLiteral("Socket operation timed out"));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
        // With certificate errors, sslErrors() has named them already.
        failWith(SslHandshakeFailedError, m_sslErrors.isEmpty() ? QStringLiteral("SSL handshake failed: ") + m_socket->errorString()
                                                                : QStringLiteral("SSL handshake failed"));
        return;
    default:
        failWith(UnknownNetworkError, m_socket->errorString());
        return;
    }
}

bool BackendReply::consume(const QByteArray &data)
{
    // Data arrives cut at arbitrary places, so what cannot be parsed yet stays in m_pending for
    // the next call. "5\r\nhello\r\n0\r\n\r\n" passes ChunkSize (5), ChunkData ("hello"),
    // ChunkEnd, ChunkSize (0) and Trailer, whose empty line completes the answer; it gives the
    // same result in one piece or in several.
    m_pending.append(data);
    while (!isFinished()) {
        QByteArray line;
        switch (m_stage) {
        case Stage::Head:
            if (!consumeHead())
                return false;
            // Success with the stage unchanged means that the head still lacks a line, so more
            // data is needed.
            if (m_stage == Stage::Head)
                return true;
            break;
        case Stage::Body: {
            if (m_pending.isEmpty())
                return true;
            QByteArray piece;
            // Body bytes need no search for lines, so the whole buffer is taken without copying.
            piece.swap(m_pending);
            if (m_framing == Framing::Length) {
                // Bytes after the announced body belong to no answer.
                if (piece.size() > m_remaining)
                    piece.truncate(int(m_remaining));
                m_remaining -= piece.size();
            }
            if (!takeBody(piece))
                return false;
            // The answer is complete at its last announced byte, without waiting for the server to
            // close. With 10 bytes remaining, a piece of 12 is cut to 10 and ends it here.
            if (m_framing == Framing::Length && m_remaining == 0) {
                completeAnswer();
                return false;
            }
            return true;
        }
        case Stage::ChunkSize: {
            // takeLine() returns false both for an incomplete line and after a failure;
            // isFinished() tells which, so that only the first waits for more data.
            if (!takeLine(&line, MaximumChunkLine, QStringLiteral("a chunk size line is longer than %1 bytes").arg(MaximumChunkLine)))
                return !isFinished();
            const int extension = line.indexOf(';');
            const QByteArray number = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            const qint64 size = number.toLongLong(&ok, 16);
            // "1a;name=x" gives 26. An empty or overflowing number clears ok, and a sign is
            // refused separately because the conversion would accept one, as in "-0".
            if (!ok || size < 0 || number.startsWith('+') || number.startsWith('-')) {
                failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            m_remaining = size;
            // A size of 0 marks the last chunk; it has no data, and only trailer lines follow.
            m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            if (m_pending.isEmpty())
                return true;
            // A chunk may span several reads, and one read may hold several chunks, so only the
            // part that belongs to this chunk is taken.
            const int count = int(qMin(m_remaining, qint64(m_pending.size())));
            const QByteArray piece = m_pending.left(count);
            m_pending.remove(0, count);
            m_remaining -= count;
            if (!takeBody(piece))
                return false;
            if (m_remaining == 0)
                m_stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd:
            // The line break after a chunk's data reads as an empty line; anything else means that
            // the size and the data disagree. The empty text makes an overlong line a protocol
            // failure, not an abort with a reason.
            if (!takeLine(&line, 2, QString()))
                return !isFinished();
            if (!line.isEmpty()) {
                failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            m_stage = Stage::ChunkSize;
            break;
        case Stage::Trailer:
            // Trailer lines count towards the head's limit.
            if (!takeLine(&line, MaximumHeadSize - m_headSize,
                          QStringLiteral("the answer's status line and headers are larger than the limit of %1 bytes")
                              .arg(MaximumHeadSize)))
                return !isFinished();
            // The line break is already stripped, so it is counted as two bytes. The trailer's
            // content is dropped.
            m_headSize += line.size() + 2;
            if (line.isEmpty()) {
                completeAnswer();
                return false;
            }
            break;
        case Stage::Done:
            return false;
        }
    }
    return false;
}

bool BackendReply::takeLine(QByteArray *line, int limit, const QString &tooLong)
{
    const int end = m_pending.indexOf('\n');
    // Tested before the line is complete, so that data without any line break cannot pile up in
    // m_pending. The extra 2 leaves room for CR LF: a limit of 1024 allows 1026 bytes with the
    // break.
    if ((end < 0 ? m_pending.size() : end + 1) > limit + 2) {
        if (tooLong.isEmpty())
            failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
        else
            abortWith(tooLong);
        return false;
    }
    if (end < 0)
        return false;
    *line = m_pending.left(end);
    m_pending.remove(0, end + 1);
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

bool BackendReply::consumeHead()
{
    while (m_stage == Stage::Head) {
        const int end = m_pending.indexOf('\n');
        const int lineSize = end < 0 ? m_pending.size() : end + 1;
        // The unfinished line counts here but is added to m_headSize only once it is complete, so
        // it is never counted twice. With 65000 bytes counted and 600 waiting without a break,
        // 65600 exceeds 65536 and the reply is aborted.
        if (m_headSize + lineSize > MaximumHeadSize) {
            abortWith(QStringLiteral("the answer's status line and headers are larger than the limit of %1 bytes")
                          .arg(MaximumHeadSize));
            return false;
        }
        if (end < 0)
            return true;
        QByteArray line = m_pending.left(end);
        m_pending.remove(0, lineSize);
        m_headSize += lineSize;
        if (line.endsWith('\r'))
            line.chop(1);
        // The empty line at the end of the head moves m_stage on and so ends this loop. What is
        // left in m_pending then belongs to the body and is for consume().
        if (!headerLine(line))
            return false;
    }
    return true;
}

bool BackendReply::headerLine(const QByteArray &line)
{
    if (!m_statusLineRead) {
        // "HTTP/1.1 200 OK"; the reason phrase may be empty or missing.
        const int first = line.indexOf(' ');
        const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        // In "HTTP/1.1 200 OK" the spaces are at 8 and 12, so this takes 12 - 8 - 1 = 3 characters
        // from position 9.
        const QByteArray code = first < 0 ? QByteArray() : line.mid(first + 1, second < 0 ? -1 : second - first - 1);
        bool ok = false;
        const int status = code.toInt(&ok);
        if (!line.startsWith("HTTP/") || !ok || code.size() > 3 || status < 0) {
            failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
            return false;
        }
        m_status = status;
        m_reasonPhrase = second < 0 ? QString() : QString::fromLatin1(line.mid(second + 1));
        m_statusLineRead = true;
        return true;
    }
    if (line.isEmpty())
        return headComplete();
    const int colon = line.indexOf(':');
    // Refuses a line without a colon and one with an empty name.
    if (colon <= 0) {
        failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
        return false;
    }
    m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return true;
}

bool BackendReply::headComplete()
{
    // An interim answer (100 Continue) is followed by the real one.
    if (m_status >= 100 && m_status < 200) {
        // m_headSize is not reset, so a run of interim answers still reaches the limit of the
        // head.
        m_statusLineRead = false;
        m_headers.clear();
        return true;
    }
    QList<QByteArray> names;
    for (const auto &header : qAsConst(m_headers)) {
        // Header names are case-insensitive, so they are compared in lower case while the order of
        // first appearance is kept.
        if (!names.contains(header.first.toLower()))
            names.append(header.first.toLower());
    }
    QByteArray transferEncoding;
    QByteArray contentEncoding;
    QByteArray contentLength;
    for (const QByteArray &name : qAsConst(names)) {
        QByteArrayList values;
        QByteArray spelled;
        for (const auto &header : qAsConst(m_headers)) {
            if (header.first.toLower() == name) {
                values.append(header.second);
                spelled = header.first;
            }
        }
        // Repeated headers become one: "X-A: 1" and "x-a: 2" are stored as "x-a" with the value
        // "1, 2", spelled as in the last one.
        const QByteArray value = values.join(", ");
        if (name == "content-length") {
            // Differing lengths leave the end of the body open to a guess.
            for (const QByteArray &other : qAsConst(values)) {
                if (other != values.first()) {
                    failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
                    return false;
                }
            }
            contentLength = values.first();
            setRawHeader(spelled, contentLength);
            continue;
        }
        if (name == "transfer-encoding")
            transferEncoding = value.toLower();
        else if (name == "content-encoding")
            contentEncoding = value.toLower();
        setRawHeader(spelled, value);
    }
    m_headers.clear();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reasonPhrase);

    if (!transferEncoding.isEmpty() && transferEncoding != "identity") {
        // Only chunked alone: any other coding could not be undone here.
        if (transferEncoding != "chunked") {
            failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
            return false;
        }
        m_chunked = true;
    }
    // Chunked framing overrides a Content-Length. m_contentLength then stays -1, which also means
    // "unknown" in the size check and in downloadProgress().
    if (!m_chunked && !contentLength.isEmpty()) {
        bool ok = false;
        m_contentLength = contentLength.toLongLong(&ok);
        if (!ok || m_contentLength < 0 || contentLength.startsWith('+')) {
            failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
            return false;
        }
    }
    // A body in any other encoding is handed on as it was received, with its Content-Encoding
    // header in place.
    if (contentEncoding == "gzip" || contentEncoding == "x-gzip" || contentEncoding == "deflate") {
        m_inflater = std::make_unique<BackendReplyInflater>();
        if (!m_inflater->valid) {
            failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
            return false;
        }
    }
    // Emitted only when all headers and attributes are set. A handler may abort the reply, so the
    // state is tested again before going on.
    emit metaDataChanged();
    if (isFinished())
        return false;
    // Refuses a large answer before any of its body is read. An unknown length passes here and is
    // checked by takeBody() as the bytes come in.
    if (m_contentLength > m_sizeCap) {
        abortWith(QStringLiteral("the answer announces %1 bytes, more than the limit of %2")
                      .arg(m_contentLength)
                      .arg(m_sizeCap));
        return false;
    }
    // These answers end with their head. Without this, a length of 0 would wait in Stage::Body for
    // bytes that never come and then fail when the connection closes.
    if (m_status == 204 || m_status == 304 || m_contentLength == 0) {
        completeAnswer();
        return false;
    }
    if (m_chunked) {
        m_stage = Stage::ChunkSize;
    } else {
        m_stage = Stage::Body;
        m_framing = m_contentLength >= 0 ? Framing::Length : Framing::UntilClose;
        // Counts down only with Framing::Length; until the close it holds -1 and is not used.
        m_remaining = m_contentLength;
    }
    return true;
}

bool BackendReply::takeBody(const QByteArray &data)
{
    const QString tooLarge = QStringLiteral("the answer is larger than the limit of %1 bytes").arg(m_sizeCap);
    // The bytes as sent are held to the cap as well as the decoded ones, so data that decodes to
    // little or nothing cannot go on without end.
    m_bodyReceived += data.size();
    if (m_bodyReceived > m_sizeCap) {
        abortWith(tooLarge);
        return false;
    }
    if (!m_inflater) {
        m_body.append(data);
        m_bodyDecoded += data.size();
    } else if (!m_inflater->ended) {
        z_stream &stream = m_inflater->stream;
        // zlib's input pointer is not const in its interface, but inflate() only reads from it.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        stream.avail_in = uInt(data.size());
        char out[16 * 1024];
        while (stream.avail_in > 0 && !m_inflater->ended) {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            const int result = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR is no corruption: zlib could make no progress with the input and output
            // space it had, and can go on with the next piece.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                failWith(ProtocolFailure, QStringLiteral("Data corrupted"));
                return false;
            }
            const int produced = int(sizeof out - stream.avail_out);
            m_bodyDecoded += produced;
            // Counted before it is kept: a small body may inflate to gigabytes.
            if (m_bodyDecoded > m_sizeCap) {
                abortWith(tooLarge);
                return false;
            }
            m_body.append(out, produced);
            m_inflater->ended = result == Z_STREAM_END;
            // Without this the loop could spin on input that zlib cannot advance.
            if (result == Z_BUF_ERROR && produced == 0)
                break;
        }
    }
    // Both numbers count bytes as sent, before inflating, so they can be compared; a total of -1
    // means that it is unknown.
    emit downloadProgress(m_bodyReceived, m_contentLength);
    // The progress handler may have ended the reply or read everything, so both are tested before
    // announcing data.
    if (!isFinished() && m_body.size() > m_readPosition)
        emit readyRead();
    // A readyRead() handler may abort as well; false makes consume() stop before it touches the
    // parser's state again.
    return !isFinished();
}

void BackendReply::completeAnswer()
{
    if (isFinished())
        return;
    if (m_status == 401) {
        // Qt's text for a 401 whose credentials it could not supply.
        setError(AuthenticationRequiredError, QStringLiteral("Host requires authentication"));
    } else if (m_status >= 400) {
        // The body has been stored by now, so a handler can still read what the server sent with
        // the error. Statuses below 400, redirects among them, finish without an error.
        setError(errorOfStatus(m_status), QStringLiteral("Error transferring %1 - server replied: %2")
                                              .arg(url().toString(), m_reasonPhrase));
    }
    finish();
}

void BackendReply::failWith(QNetworkReply::NetworkError error, const QString &text)
{
    if (isFinished())
        return;
    // Must precede finish(), which looks at error() to decide whether to emit errorOccurred().
    setError(error, text);
    finish();
}

void BackendReply::abortWith(const QString &reason)
{
    // Only a reply that is still running gets a reason, and only its first one, so a late timeout
    // cannot relabel a finished answer.
    if (isFinished() || !abortReason(this).isEmpty())
        return;
    setProperty(abortReasonProperty, reason);
    // The reply's finished handlers run inside abort().
    abort();
}

void BackendReply::finish()
{
    // All state is settled before the signals go out: a handler that calls abort() or reads from
    // the reply finds it finished, with its socket closed and its timer stopped.
    m_stage = Stage::Done;
    closeSocket();
    m_deadline->stop();
    setFinished(true);
    if (error() != NoError)
        emit errorOccurred(error());
    emit finished();
}

void BackendReply::closeSocket()
{
    if (!m_socket)
        return;
    // No signal of the socket may reach this reply once it is done with it.
    m_socket->disconnect(this);
    // Must follow the disconnect, since abort() makes the socket emit signals. Slot calls queued
    // earlier can still arrive, which is why sendRequest(), readSocket(), socketClosed() and
    // socketFailed() test isFinished() first.
    m_socket->abort();
}
