// SPDX-License-Identifier: GPL-3.0-or-later
// ubractl: a command-line client of nymead's JSON-RPC for people and scripts (see
// ClientOptions::usage()). Exit status 0 success, 1 an error reply or thing error, 2 nymead cannot
// be reached.
#include "addgatewaycommand.h"
#include "callcommand.h"
#include "clientoptions.h"
#include "console.h"
#include "thingscommand.h"
#include "watchcommand.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ubractl"));
    // A reader that goes away (watch | head) ends the program instead of a write error loop.
    std::signal(SIGPIPE, SIG_DFL);

    ClientOptions options;
    QString error;
    if (!ClientOptions::parse(QCoreApplication::arguments().mid(1), &options, &error)) {
        Console::message(error + QStringLiteral(" (ubractl --help tells more)"));
        return ClientCommand::ExitFailure;
    }
    if (options.help) {
        Console::out(ClientOptions::usage().toUtf8());
        return ClientCommand::ExitSuccess;
    }

    ClientCommand *command = nullptr;
    switch (options.command) {
    case ClientOptions::Command::Things:
        command = new ThingsCommand(options, &app);
        break;
    case ClientOptions::Command::Call:
        command = new CallCommand(options, &app);
        break;
    case ClientOptions::Command::Watch:
        command = new WatchCommand(options, &app);
        break;
    case ClientOptions::Command::AddGateway:
        command = new AddGatewayCommand(options, &app);
        break;
    }
    QObject::connect(command, &ClientCommand::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    QTimer::singleShot(0, command, &ClientCommand::start);
    return app.exec();
}
