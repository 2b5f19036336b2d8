// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testplugin.h"

// Adds only the Qt plugin metadata and interface; all behaviour comes from TestPlugin.
class TestPluginEntry : public TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "io.nymea.IntegrationPlugin" FILE "testplugin.json")
    Q_INTERFACES(IntegrationPlugin)
};
