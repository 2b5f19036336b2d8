// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// "Host": plugin loading, things, storage. "Rpc": the JSON-RPC server and its clients.
Q_DECLARE_LOGGING_CATEGORY(dcHost)
Q_DECLARE_LOGGING_CATEGORY(dcRpc)
