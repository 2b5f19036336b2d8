// SPDX-License-Identifier: GPL-3.0-or-later
#include "hosthardwaremanager.h"

#include "hosttimermanager.h"

// Gives plugins access to the timer manager passed in, which this class neither creates nor
// deletes.
HostHardwareManager::HostHardwareManager(HostTimerManager *timerManager, QObject *parent)
    : HardwareManager(parent), m_timerManager(timerManager)
{
}

PluginTimerManager *HostHardwareManager::pluginTimerManager() const
{
    return m_timerManager;
}
