// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginloader.h"

#include "integrationplugin.h"
#include "platformversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

// Finds plugin files, checks whether they fit this host and creates their plugin objects.
// pluginFiles turns a path into candidates, check runs tests from the cheapest to those that need
// the library loaded, and load repeats check before it creates the object. Failures come back as
// false with a text for the user.
QStringList PluginLoader::pluginFiles(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return {info.absoluteFilePath()};
    QStringList files;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext()) {
        const QString file = it.next();
        if (QLibrary::isLibrary(file))
            files.append(QFileInfo(file).absoluteFilePath());
    }
    // Directory iteration has no defined order; sorting makes the order the same on each run.
    files.sort();
    return files;
}

// "7.2" gives 7, and a text that does not start with a number before the first dot gives -1.
static int majorVersion(const QString &version)
{
    bool ok = false;
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok ? major : -1;
}

bool PluginLoader::check(const QString &fileName, LoadedPlugin *result, QString *errorText)
{
    const QFileInfo info(fileName);
    if (!info.exists()) {
        *errorText = QStringLiteral("the file does not exist");
        return false;
    }
    QPluginLoader loader(info.absoluteFilePath());
    // Reads the metadata embedded in the file without running its code, so foreign libraries are
    // turned away before the resolve() below loads them.
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty()) {
        *errorText = QStringLiteral("not a Qt plugin");
        return false;
    }
    const QString iid = metaData.value(QStringLiteral("IID")).toString();
    if (iid != QLatin1String(UBRA_INTEGRATION_PLUGIN_IID)) {
        *errorText = QStringLiteral("not an integration plugin (interface id \"%1\", expected \"%2\")")
                .arg(iid, QStringLiteral(UBRA_INTEGRATION_PLUGIN_IID));
        return false;
    }

    QLibrary library(info.absoluteFilePath());
    using VersionFunction = QString (*)();
    // The cast is unchecked: the exported function must take no arguments and return a QString by
    // value.
    auto version = reinterpret_cast<VersionFunction>(library.resolve("libnymea_api_version"));
    if (!version) {
        *errorText = QStringLiteral("it does not export libnymea_api_version()");
        return false;
    }
    const QString apiVersion = version();
    if (majorVersion(apiVersion) != majorVersion(QStringLiteral(UBRA_PLATFORM_API_VERSION))) {
        *errorText = QStringLiteral("it is built for API version %1, this host offers %2 (another major version)")
                .arg(apiVersion, QStringLiteral(UBRA_PLATFORM_API_VERSION));
        return false;
    }

    const PluginMetadata metadata = PluginMetadata::fromJson(metaData.value(QStringLiteral("MetaData")).toObject());
    if (!metadata.isValid()) {
        *errorText = QStringLiteral("invalid metadata: %1")
                .arg(metadata.errorText().isEmpty() ? QStringLiteral("no plugin id") : metadata.errorText());
        return false;
    }
    // Written only after all the checks have passed, so a rejected file leaves the result
    // untouched. The plugin pointer is left for load to set.
    result->fileName = info.absoluteFilePath();
    result->apiVersion = apiVersion;
    result->metadata = metadata;
    return true;
}

bool PluginLoader::load(const QString &fileName, LoadedPlugin *result, QString *errorText)
{
    if (!check(fileName, result, errorText))
        return false;
    // The loader is local, but destroying it does not unload the library, so the instance stays
    // valid after this function returns.
    QPluginLoader loader(result->fileName);
    QObject *instance = loader.instance();
    if (!instance) {
        *errorText = QStringLiteral("cannot create the plugin object: %1").arg(loader.errorString());
        return false;
    }
    auto *plugin = qobject_cast<IntegrationPlugin *>(instance);
    if (!plugin) {
        *errorText = QStringLiteral("the plugin object is not an IntegrationPlugin");
        return false;
    }
    result->plugin = plugin;
    return true;
}
