// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Log lines with time, level and category; debug lines only for the categories asked for
// (`--debug Ubra`), warnings always.
class LogSetup
{
public:
    static void apply(const QStringList &debugCategories);
};
