// SPDX-License-Identifier: GPL-3.0-or-later
#include "ubralogging.h"

Q_LOGGING_CATEGORY(dcUbra, "Ubra")
