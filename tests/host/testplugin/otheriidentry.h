// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testplugin.h"

// The shared TestPlugin behaviour and metadata, exported under a different interface id.
class OtherIidEntry : public TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.OtherInterface" FILE "testplugin.json")
    Q_INTERFACES(IntegrationPlugin)
};
