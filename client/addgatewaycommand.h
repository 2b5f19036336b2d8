// SPDX-License-Identifier: GPL-3.0-or-later
// `ubractl add-gateway --url URL --group ID`: reads the group secret (a hidden prompt on a
// terminal, one line of standard input otherwise), discovers the gateway of that backend through
// Integrations.DiscoverThings and adds it with Integrations.AddThing; a gateway that nymead has
// for that URL already is reconfigured with the new group and secret instead of added twice.
// Prints the gateway's thing id. The secret goes only into the discovery request.
#pragma once

#include "clientcommand.h"

class AddGatewayCommand : public ClientCommand
{
    Q_OBJECT
public:
    using ClientCommand::ClientCommand;

protected:
    void run() override;

private:
    void discover(const QJsonObject &gatewayClass, QByteArray secret);
    void add(const QJsonObject &descriptor);
};
