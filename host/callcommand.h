// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// One JSON-RPC request; prints the reply. Exit 0 for status "success", 1 otherwise, 2 when it cannot connect.
// `arguments` starts with the program name, then the subcommand.
class CallCommand
{
public:
    static int run(const QStringList &arguments);
};
