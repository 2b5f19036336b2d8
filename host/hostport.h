// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// "HOST:PORT" as the command line gives it; an IPv6 host is written in brackets ("[::1]:2222").
class HostPort
{
public:
    static bool parse(const QString &text, QString *host, quint16 *port, QString *error);
};
