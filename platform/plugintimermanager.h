// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class PluginTimer;

// Hands out plugin timers. The manager owns them; unregisterTimer() stops and releases one, after
// which the plugin must not touch the pointer again.
class PluginTimerManager : public QObject
{
    Q_OBJECT
public:
    virtual PluginTimer *registerTimer(int seconds = 60) = 0;
    virtual void unregisterTimer(PluginTimer *timer) = 0;

protected:
    explicit PluginTimerManager(QObject *parent = nullptr) : QObject(parent) {}
};
