// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Prints notifications as JSON lines, or a live table of things and their main states.
// `arguments` starts with the program name, then the subcommand.
class WatchCommand
{
public:
    static int run(const QStringList &arguments);
};
