// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostlogging.h"

// Defines the two logging categories; the quoted names are what logging filter rules match.
Q_LOGGING_CATEGORY(dcHost, "Host")
Q_LOGGING_CATEGORY(dcRpc, "Rpc")
