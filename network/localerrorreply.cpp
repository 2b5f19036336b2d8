// SPDX-License-Identifier: GPL-3.0-or-later
#include "localerrorreply.h"

#include <QMetaObject>

// Fails a request without any network traffic: the constructor takes over the request's details
// and queues the error, and finishWithError() delivers it once, whichever of the queued call and
// abort() comes first.
LocalErrorReply::LocalErrorReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                                 QNetworkReply::NetworkError error, const QString &errorText, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly);
    // Queued, so that the caller has connected to finished() before it is emitted.
    QMetaObject::invokeMethod(this, [this, error, errorText]() { finishWithError(error, errorText); },
                              Qt::QueuedConnection);
}

void LocalErrorReply::abort()
{
    finishWithError(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 LocalErrorReply::readData(char *data, qint64 maxSize)
{
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    return -1;
}

void LocalErrorReply::finishWithError(QNetworkReply::NetworkError error, const QString &errorText)
{
    // After an early abort() the queued call still arrives; it ends here, so the cancellation
    // stays the reply's error and finished() is not emitted twice.
    if (isFinished())
        return;
    setError(error, errorText);
    setFinished(true);
    emit errorOccurred(error);
    emit finished();
}
