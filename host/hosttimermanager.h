// SPDX-License-Identifier: GPL-3.0-or-later
// Hands out HostTimers to plugins. The manager owns every timer; unregisterTimer() stops it,
// forgets it at once and deletes it later. timers() is the test seam: it lists the timers that
// are registered right now, so that a test can check their intervals and trigger() one.
#pragma once

#include "hosttimer.h"
#include "plugintimermanager.h"

#include <QList>

class HostTimerManager : public PluginTimerManager
{
    Q_OBJECT
public:
    explicit HostTimerManager(QObject *parent = nullptr);

    PluginTimer *registerTimer(int seconds = 60) override;
    void unregisterTimer(PluginTimer *timer) override;

    QList<HostTimer *> timers() const { return m_timers; }

signals:
    void timerRegistered(HostTimer *timer);
    void timerUnregistered(HostTimer *timer);

private:
    QList<HostTimer *> m_timers;
};
