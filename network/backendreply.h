// SPDX-License-Identifier: GPL-3.0-or-later
// One POST to the backend over its own connection (Connection: close), read in the thread that
// owns the reply, as a QNetworkReply with the errors, error strings and attributes that
// QNetworkAccessManager gives, so that reply handlers need not know which made it.
//
// Why not QNetworkAccessManager: Qt's HTTP thread keeps reading a streamed answer and queues all
// of it to the owner's thread long before an abort there reaches it, so a backend that streams
// an endless body takes gigabytes, however early the answer is cut off. Here the socket's read
// buffer is bounded, so the kernel throttles the sender, and every byte is counted as it is read:
//   - status line and headers at most MaximumHeadSize bytes in all,
//   - the body (decoded: chunks joined, gzip/deflate inflated) at most sizeCap bytes,
//   - the whole request at most deadline milliseconds from its start, however steadily bytes come.
// A reply ended by one of these finishes with OperationCanceledError, and abortReason() says
// which; an answer cut off this way is no answer. Redirects are not followed: a 3xx is an answer.
//
// https: the request's QSslConfiguration, the peer verified against the URL's host. Certificate
// errors are never ignored: sslErrors() is emitted with them and the reply fails with
// SslHandshakeFailedError.
//
// The connection starts on the next pass of the event loop, so that the caller has connected
// to finished() first. Deleting the reply closes its connection without a finished signal.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QSslError>
#include <QString>

#include <memory>

class QSslSocket;
class QTimer;
struct BackendReplyInflater;

class BackendReply : public QNetworkReply
{
    Q_OBJECT

public:
    static constexpr int MaximumHeadSize = 64 * 1024;
    // What the socket holds before the kernel's buffers make the sender wait.
    static constexpr int SocketBufferSize = 64 * 1024;

    // deadline in milliseconds, sizeCap in bytes of the decoded body.
    BackendReply(const QNetworkRequest &request, const QByteArray &body, int deadline, qint64 sizeCap,
                 QObject *parent);
    ~BackendReply() override;

    // Why the deadline or a size limit ended the reply; empty when none did.
    static QString abortReason(const QNetworkReply *reply);

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };
    enum class Framing { Length, Chunked, UntilClose };

    void start();
    void sendRequest();
    void readSocket();
    void socketClosed();
    void socketFailed();
    // Takes the bytes read; false once the reply has finished.
    bool consume(const QByteArray &data);
    bool consumeHead();
    bool headerLine(const QByteArray &line);
    bool headComplete();
    bool takeBody(const QByteArray &data);
    // A line ending in LF from m_pending (CR stripped); false while none is complete.
    bool takeLine(QByteArray *line, int limit, const QString &tooLong);
    void completeAnswer();
    void failWith(QNetworkReply::NetworkError error, const QString &text);
    void abortWith(const QString &reason);
    void finish();
    void closeSocket();

    QByteArray m_requestBody;
    qint64 m_sizeCap = 0;
    QSslSocket *m_socket = nullptr;
    QTimer *m_deadline = nullptr;
    bool m_https = false;
    QList<QSslError> m_sslErrors;

    Stage m_stage = Stage::Head;
    Framing m_framing = Framing::UntilClose;
    QByteArray m_pending;       // read, not yet parsed (head, chunk framing)
    int m_headSize = 0;
    bool m_statusLineRead = false;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;  // until the head is complete
    QString m_reasonPhrase;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    qint64 m_remaining = 0;     // of the body by Content-Length, or of the current chunk
    qint64 m_bodyReceived = 0;  // body bytes as sent, before inflating
    qint64 m_bodyDecoded = 0;
    std::unique_ptr<BackendReplyInflater> m_inflater;

    QByteArray m_body;          // decoded, for readData()
    qint64 m_readPosition = 0;
};
