// SPDX-License-Identifier: GPL-3.0-or-later
// The client's one logging category, "ubractl": off unless QT_LOGGING_RULES="ubractl.debug=true".
// Its lines name methods and states, never a token, a password or a group secret.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(dcUbractl)
