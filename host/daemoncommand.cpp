// SPDX-License-Identifier: GPL-3.0-or-later
#include "daemoncommand.h"

#include "hostlogging.h"
#include "hostport.h"
#include "integrationhost.h"
#include "jsonrpcserver.h"
#include "logsetup.h"
#include "unixsignalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <memory>

// Runs the daemon from the command line to its clean end. Options and the listen address are
// checked first, then the plugins are loaded and the things started, and only then does the server
// open its port. The event loop runs until a signal calls quit(), after which the server and the
// host are taken down in that order.
int DaemonCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "integration-host daemon: loads every plugin file under the plugin path, restores the things of the "
        "data folder, sets them up and answers JSON-RPC. Ends cleanly on SIGINT and SIGTERM."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("daemon"), QStringLiteral("The command."), QStringLiteral("daemon"));
    const QString defaultData = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("integration-host"));
    // A variable that is set but empty counts as unset, so the built-in folder applies. Either
    // value is only the default of --plugins, which wins when given.
    const QString defaultPlugins = qEnvironmentVariableIsEmpty("UBRA_PLUGIN_DIR")
            ? QStringLiteral(UBRA_DEFAULT_PLUGIN_DIR) : qEnvironmentVariable("UBRA_PLUGIN_DIR");
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data folder (things.conf, plugin storage). Default: %1.").arg(defaultData),
                                        QStringLiteral("DIR"), defaultData);
    const QCommandLineOption pluginsOption(QStringLiteral("plugins"), QStringLiteral("Plugin folder or file. Default: %1.").arg(defaultPlugins),
                                           QStringLiteral("PATH"), defaultPlugins);
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address of the JSON-RPC server. Default: 127.0.0.1:2222."),
                                          QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:2222"));
    const QCommandLineOption debugOption(QStringLiteral("debug"), QStringLiteral("Show the debug lines of this logging category (Host, Rpc, Ubra, ...); may be repeated."),
                                         QStringLiteral("CATEGORY"));
    parser.addOptions({dataOption, pluginsOption, listenOption, debugOption});
    parser.process(arguments);
    // The word "daemon" is the first positional argument, so a second one is already too many.
    if (parser.positionalArguments().count() > 1) {
        fprintf(stderr, "integration-host daemon: unexpected argument \"%s\"\n", qPrintable(parser.positionalArguments().at(1)));
        return 1;
    }
    // Set before the host exists, so that --debug also covers plugin loading and the restoring of
    // things.
    LogSetup::apply(parser.values(debugOption));

    QString listenHost;
    quint16 listenPort = 0;
    QString error;
    // The address is checked before the host is made, because the host creates the data folder and
    // loads plugins; a wrong --listen ends without doing either.
    if (!HostPort::parse(parser.value(listenOption), &listenHost, &listenPort, &error)) {
        fprintf(stderr, "integration-host daemon: --listen %s\n", qPrintable(error));
        return 1;
    }
    // QHostAddress reads only numeric addresses and looks up no names, so "localhost" is mapped by
    // hand, to the IPv4 loopback address. Any other name gives a null address and is refused
    // below.
    const QHostAddress address = listenHost == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                                           : QHostAddress(listenHost);
    if (address.isNull()) {
        fprintf(stderr, "integration-host daemon: --listen needs an IP address or localhost, not \"%s\"\n", qPrintable(listenHost));
        return 1;
    }

    auto host = std::make_unique<IntegrationHost>(parser.value(dataOption));
    host->loadPlugins(parser.value(pluginsOption));
    // Having no plugin is not an error: the daemon goes on and still answers requests.
    if (host->plugins().isEmpty())
        qCWarning(dcHost).noquote() << "No plugin loaded from" << parser.value(pluginsOption);
    host->start();

    auto server = std::make_unique<JsonRpcServer>(host.get());
    // On the early return the server, declared after the host, is destroyed first, the same order
    // as at the normal end. The host's destructor still saves the things.
    if (!server->listen(address, listenPort)) {
        qCCritical(dcRpc).noquote() << "Cannot listen on" << parser.value(listenOption) << "-" << server->errorString();
        return 1;
    }
    // With port 0 the system picks a free port, so the line shows the server's real port and not
    // the one asked for.
    qCInfo(dcRpc).noquote() << QStringLiteral("Listening on %1:%2").arg(address.toString()).arg(server->serverPort());

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived, qApp, [](int signalNumber) {
        qCInfo(dcHost) << "Stopping on signal" << signalNumber;
        QCoreApplication::quit();
    });
    const int result = QCoreApplication::exec();
    // The server holds a plain pointer to the host, so it must go first. Deleting the host then
    // saves the things and ends the plugins, all before "Stopped" is logged.
    server.reset();
    host.reset();
    qCInfo(dcHost) << "Stopped";
    return result;
}
