// SPDX-License-Identifier: GPL-3.0-or-later
// Ends a reply that a broken or hostile backend would keep going: after an overall deadline,
// counted from the start of the request however steadily bytes arrive (Qt's transfer timeout
// restarts with every byte, so a body dripped byte by byte never trips it), and as soon as the
// answer is larger than a size cap, whether its Content-Length announces it or the body shows
// it. The guard aborts the reply, which then finishes with OperationCanceledError, and records
// why; an answer cut off this way is no answer.
//
// Headers: Qt reports no progress while it reads them, so endless header lines are stopped by
// the deadline alone. Qt 5.15 reads them a byte per system call (about 0.65 MB/s here); a
// backend that sends them faster keeps Qt's HTTP thread from its event loop, where the abort
// would close the connection. The request fails at its deadline all the same, but that
// connection, and the manager's other requests, wait until the backend stops sending.
//
// Lifetime: a child of its reply, so it goes with it.
#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

class ReplyGuard : public QObject
{
    Q_OBJECT

public:
    // deadline in milliseconds, sizeCap in bytes of the (decoded) body.
    ReplyGuard(QNetworkReply *reply, int deadline, qint64 sizeCap);

    // Why a guard ended the reply; empty when none did.
    static QString abortReason(const QNetworkReply *reply);

private:
    void checkSize(qint64 size);
    void abortReply(const QString &reason);

    QNetworkReply *m_reply = nullptr;
    qint64 m_sizeCap = 0;
};
