// SPDX-License-Identifier: GPL-3.0-or-later
// ubra-sim: a stand-in for the load-management backend, see sim/README.md.
//
// The group secret comes from --secret-file F, one line of standard input (--secret -) or
// --secret S; without any it is generated.
// Start-up prints, on stdout, "listening on URL" as the first line, then "group: ID", the
// generated "secret: S" and "token: T" (only those not given), "seed: N", and last
// "wallboxes: ID ...". Per-request log lines go to stderr. SIGINT and SIGTERM end it with status 0.
#include "simconfig.h"
#include "simmodel.h"
#include "simserver.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

void fail(const QString &message)
{
    std::fprintf(stderr, "ubra-sim: %s\n", qPrintable(message));
}

bool readTokenFile(const QString &path, QString *token)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    *token = QString::fromUtf8(file.readLine()).trimmed();
    return !token->isEmpty();
}

// The first line of a file, or of standard input for "-", without its line end. Empty when there
// is none or the line is empty.
QString readSecretLine(const QString &path)
{
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        file.setFileName(path);
        opened = file.open(QIODevice::ReadOnly);
    }
    if (!opened)
        return QString();
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

QString generateSecret()
{
    QString secret;
    for (int i = 0; i < 4; ++i)
        secret += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return secret;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    SimConfig config;
    QString error;
    if (!SimConfig::parse(arguments, &config, &error)) {
        fail(error);
        std::fputs(qPrintable(SimConfig::usage()), stderr);
        return 2;
    }
    if (config.help) {
        std::fputs(qPrintable(SimConfig::usage()), stdout);
        return 0;
    }

    QString token;
    bool tokenGenerated = false;
    if (config.token) {
        token = *config.token;
    } else if (!config.tokenFile.isEmpty()) {
        if (!readTokenFile(config.tokenFile, &token)) {
            fail(QStringLiteral("cannot read a token from %1").arg(config.tokenFile));
            return 2;
        }
    } else {
        token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        tokenGenerated = true;
    }
    static const QRegularExpression uuidForm(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    if (!uuidForm.match(token).hasMatch())
        fail(QStringLiteral("warning: the token is not a 36-character lower-case UUID; the plugin will not accept it"));

    if (!config.secretFile.isEmpty()) {
        config.secret = readSecretLine(config.secretFile);
        if (config.secret->isEmpty()) {
            fail(config.secretFile == QLatin1String("-")
                     ? QStringLiteral("no group secret on standard input (one line)")
                     : QStringLiteral("cannot read a group secret from %1").arg(config.secretFile));
            return 2;
        }
    }
    const bool secretGenerated = !config.secret;
    const QString secret = config.secret.value_or(generateSecret());
    const quint64 seed = config.seed.value_or(QRandomGenerator::system()->generate64());

    // Writing to a connection that the client has closed must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The signals that end the simulator are taken by sigwait() below; every thread started from
    // here on inherits the mask, so no worker is interrupted by them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimModel::Options modelOptions;
    modelOptions.speed = config.speed;
    modelOptions.randomCars = config.randomCars;
    modelOptions.meterInterval = config.meterInterval;
    modelOptions.seed = seed;
    modelOptions.wallboxes = config.wallboxSpecs();
    SimModel model(modelOptions);

    SimServer::Options serverOptions;
    serverOptions.host = config.listenHost;
    serverOptions.port = config.listenPort;
    serverOptions.group = config.group;
    serverOptions.secret = secret;
    serverOptions.token = token;
    serverOptions.tlsCert = config.tlsCert;
    serverOptions.tlsKey = config.tlsKey;
    serverOptions.keepAliveSeconds = config.keepAliveSeconds;
    serverOptions.maxConnections = config.maxConnections;
    SimServer server(serverOptions, &model);
    if (!server.bind(&error)) {
        fail(error);
        return 1;
    }

    QStringList ids;
    for (const SimModel::WallboxSpec &layout : modelOptions.wallboxes)
        ids.append(layout.id);
    std::printf("listening on %s\n", qPrintable(server.url()));
    std::printf("group: %s\n", qPrintable(config.group));
    if (secretGenerated)
        std::printf("secret: %s\n", qPrintable(secret));
    if (tokenGenerated)
        std::printf("token: %s\n", qPrintable(token));
    std::printf("seed: %llu\n", static_cast<unsigned long long>(seed));
    std::printf("wallboxes: %s\n", qPrintable(ids.join(QLatin1Char(' '))));
    std::fflush(stdout);

    std::atomic<bool> stopping{false};
    std::promise<void> served;
    std::future<void> servedFuture = served.get_future();
    std::thread serving([&] {
        const bool ok = server.run();
        if (!stopping) {
            fail(ok ? QStringLiteral("the server stopped by itself") : QStringLiteral("the server failed"));
            kill(getpid(), SIGTERM);
        }
        served.set_value();
    });

    int signal = 0;
    sigwait(&stopSignals, &signal);
    const bool unexpected = servedFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    stopping = true;
    // stop() has no effect until the server loop runs; repeat until it has ended.
    do {
        server.stop();
    } while (servedFuture.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    serving.join();
    return unexpected ? 1 : 0;
}
