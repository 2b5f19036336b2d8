// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class PluginTimerManager;

// The host's services for plugins.
class HardwareManager : public QObject
{
    Q_OBJECT
public:
    virtual PluginTimerManager *pluginTimerManager() const = 0;

protected:
    explicit HardwareManager(QObject *parent = nullptr) : QObject(parent) {}
};
