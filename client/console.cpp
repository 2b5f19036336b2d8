// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

// Writes results and messages through stdio, flushing each time so that a reader on a pipe gets
// them at once, and finds the size of the terminal.
void Console::out(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void Console::message(const QString &text)
{
    const QByteArray line = QByteArrayLiteral("ubractl: ") + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

bool Console::outputIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

int Console::outputWidth()
{
    winsize size{};
    // A terminal may report 0 columns; then COLUMNS and 80 serve as well.
    if (outputIsTerminal() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

int Console::outputHeight()
{
    winsize size{};
    if (outputIsTerminal() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        return size.ws_row;
    bool ok = false;
    const int lines = qEnvironmentVariableIntValue("LINES", &ok);
    // An unset, non-numeric or negative LINES ends as 0, so callers must treat 0 as unlimited.
    return ok && lines > 0 ? lines : 0;
}
