// SPDX-License-Identifier: GPL-3.0-or-later
// The host's plugin timer: a repeating QTimer with an interval in whole seconds. It belongs to
// HostTimerManager, which deletes it (deleteLater) when the plugin unregisters it.
#pragma once

#include "plugintimer.h"

class QTimer;

class HostTimer : public PluginTimer
{
    Q_OBJECT
public:
    explicit HostTimer(int seconds, QObject *parent = nullptr);

    int interval() const override { return m_interval; }
    bool isRunning() const override;
    void start() override;
    void stop() override;

    // Test seam: emits timeout() now, as if the interval had just passed, so that a test never
    // waits for a plugin's period. Does nothing (and returns false) while the timer is stopped.
    bool trigger();

private:
    int m_interval = 1;
    QTimer *m_timer = nullptr;
};
