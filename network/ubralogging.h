// SPDX-License-Identifier: GPL-3.0-or-later
// The integration's one logging category, "Ubra", shared by the backend client and the plugin.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(dcUbra)
