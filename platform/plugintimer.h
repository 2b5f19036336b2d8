// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

// A repeating timer with an interval in whole seconds, owned by the host's PluginTimerManager.
class PluginTimer : public QObject
{
    Q_OBJECT
public:
    virtual int interval() const = 0; // seconds
    virtual bool isRunning() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void timeout();

protected:
    explicit PluginTimer(QObject *parent = nullptr) : QObject(parent) {}
};
