// SPDX-License-Identifier: GPL-3.0-or-later
// What ubractl shows a person: results on standard output, messages on standard error with the
// program's name in front. Diagnostics go to the logging category instead (clientlogging.h).
#pragma once

#include <QByteArray>
#include <QString>

class Console
{
public:
    static void out(const QByteArray &text);     // as it is, flushed
    static void message(const QString &text);    // "ubractl: text\n" on standard error
    static bool outputIsTerminal();
    // Columns of the terminal on standard output; COLUMNS or 80 when it is not a terminal.
    static int outputWidth();
    // Lines of that terminal; LINES when it is not a terminal, or 0 (no limit) without either.
    static int outputHeight();
};
