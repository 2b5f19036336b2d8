// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingjob.h"

#include <QEventLoop>
#include <QTimer>

// Carries a result in two steps: complete() stores it at once, then a queued call sets m_finished
// and emits finished(), which also ends the event loop in waitForFinished().
ThingJob::ThingJob(Kind kind, QObject *parent)
    : QObject(parent), m_kind(kind)
{
}

void ThingJob::complete(Thing::ThingError error, const QString &displayMessage)
{
    if (m_completed)
        return;
    m_completed = true;
    m_thingError = error;
    m_displayMessage = displayMessage;
    QMetaObject::invokeMethod(this, [this] {
        m_finished = true;
        emit finished(this);
    }, Qt::QueuedConnection);
}

bool ThingJob::waitForFinished(int timeoutMs)
{
    // finished() is not emitted twice, so waiting for it now would only run into the timeout.
    if (m_finished)
        return true;
    QEventLoop loop;
    connect(this, &ThingJob::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return m_finished;
}
