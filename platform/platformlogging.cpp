// SPDX-License-Identifier: GPL-3.0-or-later
#include "platformlogging.h"

// Defines the category that logging rules address as "Platform".
Q_LOGGING_CATEGORY(dcPlatform, "Platform")
