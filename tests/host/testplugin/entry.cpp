// SPDX-License-Identifier: GPL-3.0-or-later
#include <QString>
#include <QtGlobal>

// Exports TEST_API_VERSION, fixed at compile time, under an unmangled symbol name.
extern "C" Q_DECL_EXPORT QString libnymea_api_version()
{
    return QStringLiteral(TEST_API_VERSION);
}
