// SPDX-License-Identifier: GPL-3.0-or-later
#include "replyguard.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QVariant>

namespace {

// Aborts a reply that takes too long or grows too large. The timer, the announced length and the
// received sizes all lead to abortReply(), which stores its reason as a property of the reply,
// where abortReason() finds it later. The guard is a child of the reply and goes with it.
const char abortReasonProperty[] = "ubraAbortReason";

} // namespace

ReplyGuard::ReplyGuard(QNetworkReply *reply, int deadline, qint64 sizeCap)
    : QObject(reply), m_reply(reply), m_sizeCap(sizeCap)
{
    QTimer::singleShot(deadline, this, [this, deadline]() {
        abortReply(QStringLiteral("no complete answer within the deadline of %1 ms").arg(deadline));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this]() {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        // An answer may come without a length; the size checks below then have to catch it. A
        // length equal to the cap is allowed.
        if (length.isValid() && length.toLongLong() > m_sizeCap) {
            abortReply(QStringLiteral("the answer announces %1 bytes, more than the limit of %2")
                           .arg(length.toLongLong())
                           .arg(m_sizeCap));
        }
    });
    // downloadProgress counts bytes as received; bytesAvailable() what a compressed body
    // inflated to.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) { checkSize(received); });
    connect(reply, &QNetworkReply::readyRead, this, [this]() { checkSize(m_reply->bytesAvailable()); });
}

QString ReplyGuard::abortReason(const QNetworkReply *reply)
{
    return reply->property(abortReasonProperty).toString();
}

void ReplyGuard::checkSize(qint64 size)
{
    if (size > m_sizeCap)
        abortReply(QStringLiteral("the answer is larger than the limit of %1 bytes").arg(m_sizeCap));
}

void ReplyGuard::abortReply(const QString &reason)
{
    // The first reason stands, and a finished reply is left alone.
    if (m_reply->isFinished() || !abortReason(m_reply).isEmpty())
        return;
    // The reason is set before abort(), because the finished handlers read it.
    m_reply->setProperty(abortReasonProperty, reason);
    // The reply's finished handlers run inside abort(): nothing of this guard is used after it.
    m_reply->abort();
}
