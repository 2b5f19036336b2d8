// SPDX-License-Identifier: GPL-3.0-or-later
// Finds plugin files and loads one the way the host accepts it: a Qt plugin of our interface id,
// built for the same major API version, whose metadata validates. The plugin object it returns
// has no parent; whoever loads it owns it. The library itself is never unloaded.
#pragma once

#include "loadedplugin.h"

#include <QStringList>

class PluginLoader
{
public:
    // Every library file under `path` (searched recursively), or `path` itself when it is a file.
    static QStringList pluginFiles(const QString &path);

    // Checks the file and reads its metadata without creating the plugin object.
    static bool check(const QString &fileName, LoadedPlugin *result, QString *errorText);
    // check() and then creates the plugin object.
    static bool load(const QString &fileName, LoadedPlugin *result, QString *errorText);
};
