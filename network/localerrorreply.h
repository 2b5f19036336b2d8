// SPDX-License-Identifier: GPL-3.0-or-later
// A reply for a request that is refused before it reaches the network (no usable API token).
// It finishes with its error on a later pass of the event loop, never inside the call that
// made it, so that its owner handles it exactly like a request that failed on the wire.
// It carries no HTTP status. Deleting it before then drops it without a finished signal.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

class LocalErrorReply : public QNetworkReply
{
    Q_OBJECT

public:
    LocalErrorReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                    QNetworkReply::NetworkError error, const QString &errorText, QObject *parent);

    void abort() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    void finishWithError(QNetworkReply::NetworkError error, const QString &errorText);
};
