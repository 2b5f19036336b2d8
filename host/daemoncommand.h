// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The daemon: loads the plugins, restores the things and serves JSON-RPC until SIGINT or SIGTERM.
// `arguments` starts with the program name, then the subcommand.
class DaemonCommand
{
public:
    static int run(const QStringList &arguments);
};
