// SPDX-License-Identifier: GPL-3.0-or-later
#include "stopprocess.h"

#include <QProcess>

bool stopProcess(QProcess &process, int graceMs, int killWaitMs)
{
    // waitForFinished() also returns false for a process that is not running, so without this
    // check an ended helper would count as killed.
    if (process.state() == QProcess::NotRunning)
        return true;
    process.terminate();
    if (process.waitForFinished(graceMs))
        return true;
    process.kill();
    process.waitForFinished(killWaitMs);
    return false;
}
