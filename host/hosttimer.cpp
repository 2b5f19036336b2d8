// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosttimer.h"

#include <QTimer>

// Wraps a repeating QTimer and passes its timeout on as the plugin timer's own signal. A new timer
// stands still until start() is called.
HostTimer::HostTimer(int seconds, QObject *parent)
    : PluginTimer(parent), m_interval(seconds), m_timer(new QTimer(this))
{
    m_timer->setInterval(seconds * 1000);
    connect(m_timer, &QTimer::timeout, this, &PluginTimer::timeout);
}

bool HostTimer::isRunning() const
{
    return m_timer->isActive();
}

void HostTimer::start()
{
    m_timer->start();
}

void HostTimer::stop()
{
    m_timer->stop();
}

bool HostTimer::trigger()
{
    if (!m_timer->isActive())
        return false;
    // The QTimer is left alone, so its next regular timeout comes when it would have anyway.
    emit timeout();
    return true;
}
