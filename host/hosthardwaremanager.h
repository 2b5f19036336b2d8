// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "hardwaremanager.h"

class HostTimerManager;

// The services the host offers plugins; the timer manager stays the host's.
class HostHardwareManager : public HardwareManager
{
    Q_OBJECT
public:
    explicit HostHardwareManager(HostTimerManager *timerManager, QObject *parent = nullptr);

    PluginTimerManager *pluginTimerManager() const override;

private:
    HostTimerManager *m_timerManager = nullptr;
};
