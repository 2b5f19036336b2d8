// SPDX-License-Identifier: GPL-3.0-or-later
#include "callcommand.h"

#include "rpcclient.h"

#include <QCommandLineParser>
#include <QJsonDocument>

// Turns the command line into one JSON-RPC request and the reply into an exit status. The
// arguments are checked in full before a connection is made, so a typing mistake never reaches the
// daemon. Errors go to stderr and the reply to stdout, which keeps the output fit for a pipe.
int CallCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "integration-host call: sends one JSON-RPC request and prints the reply.\n"
        "Exit status: 0 when the reply's status is \"success\", 1 otherwise, 2 when it cannot connect.\n"
        "Example: integration-host call Integrations.GetThings '{\"thingId\": \"...\"}'"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("call"), QStringLiteral("The command."), QStringLiteral("call"));
    const QCommandLineOption connectOption(QStringLiteral("connect"), QStringLiteral("Address of the daemon. Default: 127.0.0.1:2222."),
                                           QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:2222"));
    parser.addOption(connectOption);
    parser.addPositionalArgument(QStringLiteral("METHOD"), QStringLiteral("The method, e.g. JSONRPC.Hello."));
    parser.addPositionalArgument(QStringLiteral("JSON"), QStringLiteral("The params, a JSON object."), QStringLiteral("[JSON]"));
    // process() ends the program itself for --help and for an unknown option, so the code below
    // sees only parsed arguments.
    parser.process(arguments);
    // The subcommand is itself a positional argument: "call JSONRPC.Hello" gives two, and mid(1)
    // leaves just the method.
    const QStringList positional = parser.positionalArguments().mid(1);
    if (positional.isEmpty() || positional.count() > 2) {
        fprintf(stderr, "integration-host call: give METHOD and optionally the params as one JSON object\n");
        return 1;
    }
    QJsonObject params;
    if (positional.count() == 2) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(positional.at(1).toUtf8(), &parseError);
        // Covers text that is not JSON as well as valid JSON of another kind, such as [1]. In the
        // second case the parser reports no error, so the message needs its own words.
        if (!document.isObject()) {
            fprintf(stderr, "integration-host call: the params must be a JSON object (%s)\n",
                    qPrintable(parseError.error == QJsonParseError::NoError ? QStringLiteral("not an object") : parseError.errorString()));
            return 1;
        }
        params = document.object();
    }
    RpcClient client;
    QString error;
    if (!client.connectTo(parser.value(connectOption), &error)) {
        fprintf(stderr, "integration-host call: %s\n", qPrintable(error));
        return 2;
    }
    QJsonObject reply;
    // A failure here leaves no reply to print. A reply with another status than "success" is
    // printed like any other and then gives 1.
    if (!client.call(positional.first(), params, &reply, &error)) {
        fprintf(stderr, "integration-host call: %s\n", qPrintable(error));
        return 1;
    }
    // Indented JSON ends with a line break already, so none is added.
    fputs(QJsonDocument(reply).toJson(QJsonDocument::Indented).constData(), stdout);
    return reply.value(QStringLiteral("status")).toString() == QLatin1String("success") ? 0 : 1;
}
