// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginharnesshardware.h"

#include <hardware/plugintimermanagerimplementation.h>

// The timer manager gets this object as its parent, so the class needs no destructor to delete it.
PluginHarnessHardware::PluginHarnessHardware(QObject *parent)
    : HardwareManager(parent),
      m_timers(new nymeaserver::PluginTimerManagerImplementation(this))
{
}

PluginTimerManager *PluginHarnessHardware::pluginTimerManager()
{
    return m_timers;
}
