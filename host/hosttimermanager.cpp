// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosttimermanager.h"

#include "hostlogging.h"

// Creates plugin timers and tracks them in m_timers, the list that decides whether a timer may be
// unregistered. Timers are handed out stopped.
HostTimerManager::HostTimerManager(QObject *parent)
    : PluginTimerManager(parent)
{
}

PluginTimer *HostTimerManager::registerTimer(int seconds)
{
    if (seconds < 1) {
        qCWarning(dcHost) << "A plugin asked for a timer of" << seconds << "s; using 1 s";
        seconds = 1;
    }
    auto *timer = new HostTimer(seconds, this);
    m_timers.append(timer);
    qCDebug(dcHost) << "Registered a plugin timer of" << seconds << "s";
    emit timerRegistered(timer);
    return timer;
}

void HostTimerManager::unregisterTimer(PluginTimer *timer)
{
    auto *hostTimer = qobject_cast<HostTimer *>(timer);
    // Null, a foreign timer type and a second call for the same timer all end here.
    if (!hostTimer || !m_timers.contains(hostTimer)) {
        qCWarning(dcHost) << "A plugin unregistered a timer that is not registered";
        return;
    }
    m_timers.removeAll(hostTimer);
    hostTimer->stop();
    emit timerUnregistered(hostTimer);
    // Deletion waits for the event loop, so a plugin can unregister a timer from within that
    // timer's own timeout handler.
    hostTimer->deleteLater();
}
