// SPDX-License-Identifier: GPL-3.0-or-later
// One POST to the backend through libcurl (CurlMulti), as a QNetworkReply with the errors,
// error strings and attributes that QNetworkAccessManager gives, so that reply handlers need not
// know which made it. The HTTP is libcurl's: framing, chunks, gzip and deflate, TLS.
//
// A backend may be broken or hostile; each of these ends the reply at once:
//   - the whole request takes longer than deadline milliseconds from its start,
//   - status lines and headers (interim answers and trailers included) exceed MaximumHeadSize,
//   - the body, decoded (gzip and deflate are taken although identity is asked for), exceeds
//     sizeCap bytes, or announces more,
//   - the body is in an encoding other than gzip or deflate (libcurl would also inflate brotli
//     and zstd, whose decoders take far more memory than the answer is allowed).
// A reply ended by the deadline or a size limit finishes with OperationCanceledError and
// abortReason() says which; an answer cut off this way is no answer and carries no status.
// Redirects are not followed: a 3xx is an answer. Only http and https are spoken, HTTP/1.1, and
// never through a proxy of the environment (http_proxy and the like).
//
// https: the peer is verified against the system's CAs and the PEM certificates given; a
// certificate that fails is a failed request (SslHandshakeFailedError with libcurl's reason),
// never ignored. tlsProblem() tells that apart from a server that did not speak TLS at all.
//
// The transfer starts on a later pass of the event loop, so that the caller has connected to
// finished() first. Deleting the reply ends its transfer without a finished signal.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <curl/curl.h>

class CurlMulti;

class CurlReply : public QNetworkReply
{
    Q_OBJECT

public:
    static constexpr int MaximumHeadSize = 64 * 1024;
    // Bytes libcurl reads from the socket at a time: its smallest.
    static constexpr int ReadBufferSize = 1024;

    enum class TlsProblem {
        None,
        CertificateNotTrusted,  // the certificate failed verification (issuer, name, dates)
        NotTls                  // the server answered the handshake with something that is not TLS
    };

    // deadline in milliseconds, sizeCap in bytes of the decoded body; caCertificates: PEM text
    // trusted besides the system's CAs, may be empty.
    CurlReply(const QNetworkRequest &request, const QByteArray &body, int deadline, qint64 sizeCap,
              const QByteArray &caCertificates, CurlMulti *multi, QObject *parent);
    ~CurlReply() override;

    // Why the deadline or a size limit ended the reply; empty when none did.
    QString abortReason() const { return m_abortReason; }
    TlsProblem tlsProblem() const { return m_tlsProblem; }

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    static size_t headerCallback(char *data, size_t size, size_t count, void *reply);
    static size_t writeCallback(char *data, size_t size, size_t count, void *reply);

    // An error text when the request cannot be made.
    QString configure(const QByteArray &caCertificates);
    bool takeHeaderLine(const QByteArray &line);
    void transferDone(CURLcode result);
    void failTransfer(CURLcode result, long osErrno, const QString &detail);
    void failLater(QNetworkReply::NetworkError error, const QString &text);
    void release();
    void finish();

    QPointer<CurlMulti> m_multi;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    const QByteArray m_requestBody;  // libcurl reads it from here
    const int m_deadline;
    const qint64 m_sizeCap;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};

    int m_headSize = 0;
    int m_status = 0;
    QString m_reasonPhrase;
    bool m_headComplete = false;
    QString m_abortReason;
    QString m_refusal;  // an answer that arrived but is not taken
    TlsProblem m_tlsProblem = TlsProblem::None;

    QByteArray m_body;  // decoded, for readData()
    qint64 m_readPosition = 0;
};
