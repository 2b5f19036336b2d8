// SPDX-License-Identifier: GPL-3.0-or-later
// `ubractl call METHOD [JSON]`: one request, the reply printed as indented JSON. Exit status 0
// for a reply that reports success, 1 for an error reply or a thing error.
#pragma once

#include "clientcommand.h"

class CallCommand : public ClientCommand
{
    Q_OBJECT
public:
    using ClientCommand::ClientCommand;

    // The reply as it is printed: every "token" member hidden, so that a JSONRPC.Authenticate
    // through call does not show one.
    static QJsonObject printable(const QJsonObject &reply);

protected:
    void run() override;
};
