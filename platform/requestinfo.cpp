// SPDX-License-Identifier: GPL-3.0-or-later
#include "requestinfo.h"

// Stores the outcome before emitting finished(), so directly connected slots can read it.
void RequestInfo::finish(Thing::ThingError status, const QString &displayMessage)
{
    if (m_finished)
        return;
    m_finished = true;
    m_status = status;
    m_displayMessage = displayMessage;
    emit finished();
}
