// SPDX-License-Identifier: GPL-3.0-or-later
#include "clientoptions.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QUrl>

namespace {

// Turns the command line into a ClientOptions, or refuses it with a message. parse() fills a local
// copy and hands it over only on success, so the caller's options are unchanged after a failure.
// It checks the connection option first, then the command with its own arguments, then leftovers
// and options that belong to another command. parseHostPort() splits the server address and
// address() joins it again, with brackets for IPv6.
bool parseHostPort(const QString &text, QString *host, quint16 *port)
{
    QString hostPart;
    QString portPart;
    // Brackets keep the colons of an IPv6 host apart from the port's: for [::1]:2222 the bracket
    // closes at index 4, the host is ::1 and the port text starts at index 6.
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        hostPart = text.mid(1, close - 1);
        portPart = text.mid(close + 2);
    } else {
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        // No colon gives -1 and an empty host 0. A second colon means an IPv6 address without
        // brackets, where ::1:2222 could be read two ways, so it is refused.
        if (colon <= 0 || text.left(colon).contains(QLatin1Char(':')))
            return false;
        hostPart = text.left(colon);
        portPart = text.mid(colon + 1);
    }
    bool ok = false;
    const uint value = portPart.toUInt(&ok);
    // toUInt() clears ok for empty, non-numeric or overflowing text; 0 and 65536 are numbers but
    // no usable port, and the bound keeps the cast to quint16 exact.
    if (hostPart.isEmpty() || !ok || value == 0 || value > 65535)
        return false;
    *host = hostPart;
    *port = quint16(value);
    return true;
}

} // namespace

QString ClientOptions::address() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

bool ClientOptions::parse(const QStringList &arguments, ClientOptions *options, QString *error)
{
    QCommandLineParser parser;
    // Lets -table be read as --table instead of as a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption connect(QStringLiteral("connect"), QString(), QStringLiteral("HOST:PORT"));
    const QCommandLineOption table(QStringLiteral("table"), QString());
    const QCommandLineOption url(QStringLiteral("url"), QString(), QStringLiteral("URL"));
    const QCommandLineOption group(QStringLiteral("group"), QString(), QStringLiteral("ID"));
    const QCommandLineOption showPassword(QStringLiteral("show-password"), QString());
    const QCommandLineOption plain(QStringLiteral("plain"), QString());
    parser.addOptions({help, connect, table, url, group, showPassword, plain});
    // QCommandLineParser skips the first entry as the program name, which the arguments come
    // without.
    if (!parser.parse(QStringList{QStringLiteral("ubractl")} + arguments)) {
        *error = parser.errorText();
        return false;
    }

    ClientOptions o;
    // Comes before the other checks, so --help works without a command and beside a malformed
    // --connect.
    if (parser.isSet(help)) {
        o.help = true;
        *options = o;
        return true;
    }
    if (parser.isSet(connect) && !parseHostPort(parser.value(connect), &o.host, &o.port)) {
        *error = QStringLiteral("--connect takes HOST:PORT, e.g. 127.0.0.1:2222");
        return false;
    }
    o.showPassword = parser.isSet(showPassword);
    o.plain = parser.isSet(plain);

    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        *error = QStringLiteral("give a command: things, call, watch or add-gateway");
        return false;
    }
    const QString command = positional.takeFirst();
    if (command == QLatin1String("things")) {
        o.command = Command::Things;
    } else if (command == QLatin1String("call")) {
        o.command = Command::Call;
        // The command's name is already taken off, so what remains is the method and perhaps its
        // params.
        if (positional.isEmpty() || positional.count() > 2) {
            *error = QStringLiteral("call takes METHOD and optionally its params as one JSON object");
            return false;
        }
        o.method = positional.takeFirst();
        // Only the dot is checked; whether the method exists is for the server to say.
        if (!o.method.contains(QLatin1Char('.'))) {
            *error = QStringLiteral("a method is Namespace.Method, e.g. Integrations.GetThings");
            return false;
        }
        if (!positional.isEmpty()) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(positional.takeFirst().toUtf8(), &parseError);
            // Valid JSON can still be the wrong kind: [1] parses with NoError and is refused here,
            // which is why the message has a text of its own for that case.
            if (!document.isObject()) {
                *error = QStringLiteral("the params must be one JSON object (%1)")
                             .arg(parseError.error == QJsonParseError::NoError ? QStringLiteral("this is not an object")
                                                                               : parseError.errorString());
                return false;
            }
            o.params = document.object();
        }
    } else if (command == QLatin1String("watch")) {
        o.command = Command::Watch;
        o.table = parser.isSet(table);
    } else if (command == QLatin1String("add-gateway")) {
        o.command = Command::AddGateway;
        // value() is empty for an option that was not given, so a missing option and an empty one
        // fail alike.
        o.url = parser.value(url);
        o.groupId = parser.value(group);
        if (o.url.isEmpty() || o.groupId.isEmpty()) {
            *error = QStringLiteral("add-gateway needs --url URL and --group ID; the group secret is read from a prompt or standard input");
            return false;
        }
        const QUrl backend(o.url, QUrl::StrictMode);
        if (!backend.isValid() || (backend.scheme() != QLatin1String("http") && backend.scheme() != QLatin1String("https"))
                || backend.host().isEmpty()) {
            *error = QStringLiteral("--url takes an http:// or https:// URL");
            return false;
        }
    } else {
        *error = QStringLiteral("unknown command \"%1\" (things, call, watch, add-gateway)").arg(command);
        return false;
    }
    // Each command has taken its own arguments by now, so whatever is left, such as a second word
    // after things, is a mistake.
    if (!positional.isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(positional.first());
        return false;
    }
    // o.table is set for watch alone; without this check the option would be dropped silently
    // elsewhere.
    if (parser.isSet(table) && o.command != Command::Watch) {
        *error = QStringLiteral("--table goes with watch");
        return false;
    }
    if ((parser.isSet(url) || parser.isSet(group)) && o.command != Command::AddGateway) {
        *error = QStringLiteral("--url and --group go with add-gateway");
        return false;
    }
    *options = o;
    return true;
}

QString ClientOptions::usage()
{
    // Keep this in step with the code: the default address with the members' initial values, the
    // exit statuses with ClientCommand::ExitStatus, the commands with parse() and its two messages
    // that list them.
    return QStringLiteral(
        "usage: ubractl [--connect HOST:PORT] [--plain] [--show-password] COMMAND\n"
        "\n"
        "A client of nymead's JSON-RPC (default 127.0.0.1:2222).\n"
        "\n"
        "Connection: TLS, or plain TCP on loopback where nymead's interface has no TLS. The first\n"
        "time a server shows its certificate, ubractl prints its SHA-256 fingerprint and keeps it\n"
        "beside the token (below); a server whose certificate changed is refused. To a host other\n"
        "than loopback, --plain connects without TLS, which sends the password and the token in\n"
        "clear (ubractl warns each time).\n"
        "\n"
        "  things                      list the things: name, class, setup status, id\n"
        "  call METHOD [JSON]          send one request (params as one JSON object), print the reply\n"
        "  watch [--table]             print notifications as JSON lines, or with --table a live\n"
        "                              table of the wallboxes, redrawn in place within the\n"
        "                              terminal (or COLUMNS and LINES)\n"
        "  add-gateway --url URL --group ID\n"
        "                              discover the gateway of a backend and add it; the group\n"
        "                              secret is asked for (hidden) on a terminal, or read as one\n"
        "                              line of standard input; prints the gateway's thing id\n"
        "\n"
        "Authentication: the first time, ubractl signs in with UBRACTL_USER and UBRACTL_PASSWORD\n"
        "from the environment or asks for them, and keeps the token that nymead gives in\n"
        "${XDG_CONFIG_HOME:-~/.config}/ubractl/ (mode 0600, one file per server). A nymead without\n"
        "any user gets a first user: UBRACTL_USER or \"admin\", with UBRACTL_PASSWORD or a generated\n"
        "password, which --show-password prints once.\n"
        "\n"
        "The table's columns: on: the wallbox is online; plug: always yes (the backend reports no\n"
        "plug state); chrg: charging; sw: charging enabled (off only when an action switched it\n"
        "off); kW: power; L1-L3: phase currents in A; ph: phases in use; max: maximum charging\n"
        "current in A; sess: the session's energy in kWh; total: the energy in kWh that nymead saw\n"
        "the session meters add, so it is below sess when nymead (re)started during a session.\n"
        "\n"
        "Exit status: 0 success, 1 an error reply, a thing error or a bad command line,\n"
        "2 nymead cannot be reached or the connection is lost.\n");
}
