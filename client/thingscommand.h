// SPDX-License-Identifier: GPL-3.0-or-later
// `ubractl things`: every thing of nymead with its name, class name, setup status and id, one a line.
#pragma once

#include "clientcommand.h"

#include <QJsonArray>

class ThingsCommand : public ClientCommand
{
    Q_OBJECT
public:
    using ClientCommand::ClientCommand;

    // The listing as aligned text lines, a heading first; a class unknown to the list shows "?".
    static QStringList listing(const QJsonArray &thingClasses, const QJsonArray &things);

protected:
    void run() override;
};
