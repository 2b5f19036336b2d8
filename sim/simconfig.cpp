// SPDX-License-Identifier: GPL-3.0-or-later
#include "simconfig.h"

#include <cmath>

namespace {

// Turns the argument list into a checked configuration, and the configured wallbox count into
// layouts for the model. parse() walks the arguments once, converts and range-checks each value as
// it comes, then checks the rules that span several options. It works on a local copy and hands it
// over only on success, so a rejected command line leaves the caller's config untouched.
// splitHostPort() likewise writes its outputs only after both parts have passed.
bool splitHostPort(const QString &text, QString *host, int *port)
{
    QString hostPart;
    QString portPart;
    if (text.startsWith(QLatin1Char('['))) {
        // Brackets keep the colons of an IPv6 address apart from the one before the port:
        // "[::1]:8080" gives "::1" and "8080". The colon must follow the closing bracket directly,
        // so "[::1]" alone is refused.
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return false;
        hostPart = text.mid(1, close - 1);
        portPart = text.mid(close + 2);
    } else {
        // The last colon divides host and port. Text without a colon, or with its only colon in
        // front as in ":8080", has no host and is refused.
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon <= 0)
            return false;
        hostPart = text.left(colon);
        portPart = text.mid(colon + 1);
    }
    // toInt() clears ok for an empty or non-numeric port, so "localhost:" fails here. Ports 0 and
    // 65535 both pass, and the empty host of "[]:80" does not.
    bool ok = false;
    const int value = portPart.toInt(&ok);
    if (hostPart.isEmpty() || !ok || value < 0 || value > 65535)
        return false;
    *host = hostPart;
    *port = value;
    return true;
}

} // namespace

bool SimConfig::parse(const QStringList &arguments, SimConfig *config, QString *error)
{
    // An option needs an entry here as well as a branch in the chain below. With an entry but no
    // branch it would be accepted and ignored, because ok starts out true; with a branch but no
    // entry it would be reported as unknown.
    static const QStringList withValue{
        QStringLiteral("--listen"), QStringLiteral("--group"), QStringLiteral("--secret"),
        QStringLiteral("--secret-file"), QStringLiteral("--token"), QStringLiteral("--token-file"), QStringLiteral("--wallboxes"),
        QStringLiteral("--speed"), QStringLiteral("--tls-cert"), QStringLiteral("--tls-key"),
        QStringLiteral("--seed"), QStringLiteral("--cars"), QStringLiteral("--keep-alive"),
        QStringLiteral("--max-connections"), QStringLiteral("--meter-interval")};

    SimConfig c;
    int secretSources = 0;
    for (int i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        QString value;
        bool hasInlineValue = false;
        // Only the first equals sign splits, so "--token=a=b" gives the value "a=b".
        // hasInlineValue records that there was one, so that "--group=" means an empty value and
        // does not swallow the next argument.
        const int equals = name.indexOf(QLatin1Char('='));
        if (name.startsWith(QLatin1String("--")) && equals > 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
            hasInlineValue = true;
        }
        // Parsing goes on after a help request, so a bad argument elsewhere on the line still
        // makes parse() fail.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            c.help = true;
            continue;
        }
        if (!withValue.contains(name)) {
            *error = QStringLiteral("unknown argument %1").arg(name);
            return false;
        }
        if (!hasInlineValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            // The next argument is taken as it stands, even if it begins with a dash, which is
            // what lets "--secret -" through. Moving i on keeps the loop from reading the value as
            // an option.
            value = arguments.at(++i);
        }

        bool ok = true;
        if (name == QLatin1String("--listen")) {
            ok = splitHostPort(value, &c.listenHost, &c.listenPort);
        } else if (name == QLatin1String("--group")) {
            c.group = value;
        } else if (name == QLatin1String("--secret")) {
            ++secretSources;
            // "--secret -" reads it from standard input, so that it does not show in the process list.
            if (value == QLatin1String("-"))
                c.secretFile = value;
            else
                c.secret = value;
        } else if (name == QLatin1String("--secret-file")) {
            ++secretSources;
            c.secretFile = value;
            ok = !value.isEmpty();
        } else if (name == QLatin1String("--token")) {
            c.token = value;
            ok = !value.isEmpty();
        } else if (name == QLatin1String("--token-file")) {
            c.tokenFile = value;
            ok = !value.isEmpty();
        } else if (name == QLatin1String("--wallboxes")) {
            // toInt() returns 0 on failure, which is within the range, so the range test must be
            // combined with ok and not replace it.
            c.wallboxes = value.toInt(&ok);
            ok = ok && c.wallboxes >= 0 && c.wallboxes <= 9999;
        } else if (name == QLatin1String("--speed")) {
            c.speed = value.toDouble(&ok);
            ok = ok && std::isfinite(c.speed) && c.speed >= 0.0;
        } else if (name == QLatin1String("--tls-cert")) {
            c.tlsCert = value;
        } else if (name == QLatin1String("--tls-key")) {
            c.tlsKey = value;
        } else if (name == QLatin1String("--seed")) {
            c.seed = value.toULongLong(&ok);
        } else if (name == QLatin1String("--cars")) {
            ok = value == QLatin1String("auto") || value == QLatin1String("off");
            // For a word other than the two allowed this stores false, which does no harm: ok is
            // false too, and c is dropped.
            c.randomCars = value == QLatin1String("auto");
        } else if (name == QLatin1String("--keep-alive")) {
            c.keepAliveSeconds = value.toInt(&ok);
            ok = ok && c.keepAliveSeconds >= 0 && c.keepAliveSeconds <= 300;
        } else if (name == QLatin1String("--meter-interval")) {
            c.meterInterval = value.toDouble(&ok);
            ok = ok && std::isfinite(c.meterInterval) && c.meterInterval >= 0.0 && c.meterInterval <= 3600.0;
        } else if (name == QLatin1String("--max-connections")) {
            c.maxConnections = value.toInt(&ok);
            ok = ok && c.maxConnections >= 1 && c.maxConnections <= 4096;
        }
        // Values refused in the chain above are all reported here. Those of --token and --secret
        // are masked, since the message leaves this function.
        if (!ok) {
            *error = QStringLiteral("bad value for %1: %2").arg(name, name == QLatin1String("--token")
                                                                          || name == QLatin1String("--secret")
                                                                      ? QStringLiteral("(hidden)")
                                                                      : value);
            return false;
        }
    }
    // These checks wait for the end of the loop because the options may come in any order. token
    // is an optional, so it counts as given as soon as --token was accepted.
    if (c.token && !c.tokenFile.isEmpty()) {
        *error = QStringLiteral("give either --token or --token-file, not both");
        return false;
    }
    // The counter goes up with each use, so "--secret a --secret b" is refused as well. Other
    // options given twice simply keep the last value.
    if (secretSources > 1) {
        *error = QStringLiteral("give one of --secret S, --secret - and --secret-file F");
        return false;
    }
    // The two sides differ only when exactly one of the paths is set; both or neither pass.
    if (c.tlsCert.isEmpty() != c.tlsKey.isEmpty()) {
        *error = QStringLiteral("--tls-cert and --tls-key go together");
        return false;
    }
    *config = c;
    return true;
}

// The defaults and limits quoted in this text are written out by hand, so a change to the initial
// values in SimConfig or to the ranges in parse() has to be repeated here.
QString SimConfig::usage()
{
    return QStringLiteral(
        "usage: ubra-sim [--listen 127.0.0.1:8080] [--group ID] [--secret-file F | --secret - | --secret S]\n"
        "                [--token T | --token-file F]\n"
        "                [--wallboxes N] [--speed X] [--tls-cert F --tls-key F] [--seed N]\n"
        "                [--cars auto|off] [--meter-interval S] [--keep-alive S] [--max-connections N]\n"
        "\n"
        "  --listen HOST:PORT     address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
        "  --group ID             the one group id the backend knows (default group-1)\n"
        "  --secret-file F        the group secret clients must send, the first line of F\n"
        "                         (default: generated, printed)\n"
        "  --secret -             read the group secret from one line of standard input\n"
        "  --secret S             the group secret as an argument (it shows in the process list)\n"
        "  --token T              the API token, the whole Authorization header (default: generated, printed)\n"
        "  --token-file F         read the token from the first line of F\n"
        "  --wallboxes N          wallboxes at start, WB-0001.. (default 4)\n"
        "  --speed X              model clock speed, 0 freezes it (default 1)\n"
        "  --tls-cert F, --tls-key F  serve HTTPS with this PEM certificate and key\n"
        "  --seed N               seed of the random cars (default: random, printed)\n"
        "  --cars auto|off        cars arrive and leave by themselves, or only by admin calls (default auto)\n"
        "  --meter-interval S     a charging session's meter is reported every S model seconds (and at\n"
        "                         its start and end), as chargers do; up to 3600, 0: always current (default 0)\n"
        "  --keep-alive S         seconds an idle connection is kept for the next request; 0 closes it\n"
        "                         after each answer (default 0)\n"
        "  --max-connections N    connections served at once, held ones included (default 512)\n");
}

QVector<SimModel::WallboxSpec> SimConfig::wallboxSpecs() const
{
    static const SimModel::WallboxSpec pattern[] = {
        {QString(), 32, 3}, {QString(), 16, 3}, {QString(), 32, 3}, {QString(), 16, 1}};
    QVector<SimModel::WallboxSpec> specs;
    for (int n = 1; n <= wallboxes; ++n) {
        // n counts from 1 and the pattern from 0, so n = 5 gives index 0 and starts the cycle
        // again. The id is empty in the pattern and set on the copy.
        SimModel::WallboxSpec layout = pattern[(n - 1) % 4];
        layout.id = SimModel::defaultId(n);
        specs.append(layout);
    }
    return specs;
}
