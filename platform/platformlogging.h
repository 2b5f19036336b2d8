// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// Messages of the platform layer itself (metadata problems, bad state writes).
Q_DECLARE_LOGGING_CATEGORY(dcPlatform)
