// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostport.h"

// Splits the text at its last colon, so the colons inside an IPv6 host stay with the host:
// "[::1]:2222" gives "::1" and 2222. The results are written only on success.
bool HostPort::parse(const QString &text, QString *host, quint16 *port, QString *error)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        *error = QStringLiteral("\"%1\" is not HOST:PORT").arg(text);
        return false;
    }
    QString name = text.left(colon);
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    // The name is checked again because "[]:2222" passes the first test and is empty without its
    // brackets.
    if (!ok || number > 65535 || name.isEmpty()) {
        *error = QStringLiteral("\"%1\" is not HOST:PORT with a port from 0 to 65535").arg(text);
        return false;
    }
    *host = name;
    *port = quint16(number);
    return true;
}
