// SPDX-License-Identifier: GPL-3.0-or-later
// CoreEnvironment: where the platform core of an in-process test keeps its files, the same way
// on every platform series the plugin is built for.
//
// nymea 1.8 keeps the settings, storage and cache of the core in SNAP_DATA when SNAP is set;
// nymea 1.15 ignores SNAP, takes its settings folder from NYMEA_CONFIG_PATH and, as root, keeps
// its cache in /var/cache/<organisation> (storage in /var/lib/<organisation>) whatever the
// environment says. So the core gets the organisation name nymead has ("nymea"), and runs only
// inside the launcher's mount namespace (tools/nymea-ns run), where the machine's /etc/nymea,
// /var/lib/nymea and /var/cache/nymea are covered by folders of the run: prepare() refuses to
// go on anywhere else.
#pragma once

#include <QString>

class LogEngine;
class QObject;

class CoreEnvironment
{
public:
    // Points the core's settings (and, where the platform follows SNAP, everything else) at
    // `folder`, its plugin search path at the empty `folder`/plugins, its D-Bus at a session
    // bus where nothing listens. qFatal() outside the launcher's covers.
    static void prepare(const QString &folder);

    // The folders the core of this platform uses; the state cache holds `<thing id>.cache`.
    static QString settingsPath();
    static QString cachePath();
    static QString stateCachePath();

    // The platform's own InfluxDB log engine, switched off where the platform switches log
    // engines (nothing of ours needs a database; an engine never switched hangs in its destructor).
    static LogEngine *createLogEngine(QObject *parent = nullptr);

    // True when each of the machine's platform folders is a mount point in this namespace.
    static bool machineFoldersCovered();
};
