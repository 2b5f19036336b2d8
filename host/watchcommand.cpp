// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchcommand.h"

#include "rpcclient.h"
#include "thingtable.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>

// Runs the watch command: connects to the daemon and follows its notifications until the
// connection ends, printing each as a JSON line or folding it into a table. Table mode first
// fetches classes and things, so that notifications have rows to act on, and redraws only when one
// changed the table. Output goes to stdout, messages to stderr.
static void draw(const ThingTable &table)
{
    fputs(ThingTable::redrawSequence().constData(), stdout);
    fputs(table.render().toUtf8().constData(), stdout);
    fflush(stdout);
}

// Returns 2 when connecting fails and 1 otherwise, a closed connection included. Help and unknown
// options end the process inside parser.process().
int WatchCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "integration-host watch: prints the daemon's notifications as JSON lines, or with --table a live "
        "table of the things and their main states that redraws in place."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("watch"), QStringLiteral("The command."), QStringLiteral("watch"));
    const QCommandLineOption connectOption(QStringLiteral("connect"), QStringLiteral("Address of the daemon. Default: 127.0.0.1:2222."),
                                           QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:2222"));
    const QCommandLineOption tableOption(QStringLiteral("table"), QStringLiteral("Show a live table instead of JSON lines."));
    parser.addOptions({connectOption, tableOption});
    parser.process(arguments);
    // The word "watch" is itself the first positional argument, so a surplus one is at index 1.
    if (parser.positionalArguments().count() > 1) {
        fprintf(stderr, "integration-host watch: unexpected argument \"%s\"\n", qPrintable(parser.positionalArguments().at(1)));
        return 1;
    }
    RpcClient client;
    QString error;
    if (!client.connectTo(parser.value(connectOption), &error)) {
        fprintf(stderr, "integration-host watch: %s\n", qPrintable(error));
        return 2;
    }
    ThingTable table;
    const bool asTable = parser.isSet(tableOption);
    if (asTable) {
        QJsonObject classes;
        QJsonObject things;
        // The second call is made only if the first succeeds, so error describes the one that
        // failed.
        if (!client.call(QStringLiteral("Integrations.GetThingClasses"), QJsonObject(), &classes, &error)
                || !client.call(QStringLiteral("Integrations.GetThings"), QJsonObject(), &things, &error)) {
            fprintf(stderr, "integration-host watch: %s\n", qPrintable(error));
            return 1;
        }
        table.setThingClasses(classes.value(QStringLiteral("params")).toObject().value(QStringLiteral("thingClasses")).toArray());
        table.setThings(things.value(QStringLiteral("params")).toObject().value(QStringLiteral("things")).toArray());
        draw(table);
    }
    QJsonObject notification;
    while (client.nextNotification(&notification)) {
        if (!asTable) {
            fputs(QJsonDocument(notification).toJson(QJsonDocument::Compact).append('\n').constData(), stdout);
            // Output to a pipe is buffered in blocks; flushing hands each line to the reader at
            // once.
            fflush(stdout);
        } else if (table.applyNotification(notification)) {
            draw(table);
        }
    }
    fprintf(stderr, "integration-host watch: the connection was closed\n");
    return 1;
}
