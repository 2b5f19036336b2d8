// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Loads one plugin file as the daemon would and prints what it offers, or why it cannot be loaded.
// `arguments` starts with the program name, then the subcommand.
class InspectCommand
{
public:
    static int run(const QStringList &arguments);
};
