// SPDX-License-Identifier: GPL-3.0-or-later
#include "callcommand.h"
#include "daemoncommand.h"
#include "inspectcommand.h"
#include "watchcommand.h"

#include <QCoreApplication>

// Entry point of the command line tool: it picks a subcommand by the first argument and returns
// that command's result as the exit code. The subcommands get the full argument list and parse
// their own options. Help and version are answered here, and anything else ends with the usage
// text and exit code 1.
static const char usage[] =
    "Usage: integration-host COMMAND [options]\n"
    "\n"
    "Runs integration plugins outside the platform daemon and talks to them.\n"
    "\n"
    "Commands:\n"
    "  daemon [--data DIR] [--plugins PATH] [--listen HOST:PORT] [--debug CATEGORY]...\n"
    "                 load the plugins, keep their things and answer JSON-RPC\n"
    "  call [--connect HOST:PORT] METHOD [JSON]\n"
    "                 send one request and print the reply\n"
    "  watch [--connect HOST:PORT] [--table]\n"
    "                 print notifications, or a live table of things\n"
    "  inspect PLUGIN-FILE\n"
    "                 show what a plugin file offers, or why it cannot be loaded\n"
    "\n"
    "integration-host COMMAND --help shows the options of a command.\n";

int main(int argc, char *argv[])
{
    // Must exist before arguments() is called below, since the list is taken from the application
    // object.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("integration-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(UBRA_HOST_VERSION));
    const QStringList arguments = QCoreApplication::arguments();
    // value(1) gives an empty string when no argument was passed, where at(1) would be out of
    // range. That case falls through the comparisons to the end.
    const QString command = arguments.value(1);
    // The subcommand's parser sees "integration-host <command> ..." and skips the command word.
    if (command == QLatin1String("daemon"))
        return DaemonCommand::run(arguments);
    if (command == QLatin1String("call"))
        return CallCommand::run(arguments);
    if (command == QLatin1String("watch"))
        return WatchCommand::run(arguments);
    if (command == QLatin1String("inspect"))
        return InspectCommand::run(arguments);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        fputs(usage, stdout);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        printf("integration-host %s\n", UBRA_HOST_VERSION);
        return 0;
    }
    // Help that was asked for goes to stdout with code 0. Here it accompanies an error, so it goes
    // to stderr and leaves stdout empty for scripts.
    if (command.isEmpty())
        fputs(usage, stderr);
    else
        fprintf(stderr, "integration-host: unknown command \"%s\"\n\n%s", qPrintable(command), usage);
    return 1;
}
