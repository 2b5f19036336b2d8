// SPDX-License-Identifier: GPL-3.0-or-later
#include "clientlogging.h"

// Defines the logging category, with warnings and worse enabled by default.
Q_LOGGING_CATEGORY(dcUbractl, "ubractl", QtWarningMsg)
