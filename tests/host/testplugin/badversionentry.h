// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "testplugin.h"

// The shared TestPlugin behaviour, exported under the nymea plugin interface id with
// badversion.json as its metadata.
class BadVersionEntry : public TestPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "io.nymea.IntegrationPlugin" FILE "badversion.json")
    Q_INTERFACES(IntegrationPlugin)
};
