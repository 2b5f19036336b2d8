// SPDX-License-Identifier: GPL-3.0-or-later
// Ends a helper process of a test: SIGTERM, then SIGKILL when it has not ended within graceMs.
#pragma once

class QProcess;

// true when the process was not running or ended within graceMs of SIGTERM; false when it had to
// be killed (then waited for another killWaitMs).
bool stopProcess(QProcess &process, int graceMs, int killWaitMs);
