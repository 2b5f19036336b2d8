// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pluginmetadata.h"

#include <QString>

class IntegrationPlugin;

// A plugin file that passed the loader's checks, with what it declares.
struct LoadedPlugin
{
    IntegrationPlugin *plugin = nullptr;
    PluginMetadata metadata;
    QString fileName;    // absolute path
    QString apiVersion;  // what the file's libnymea_api_version() says
};
