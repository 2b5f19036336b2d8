// SPDX-License-Identifier: GPL-3.0-or-later
#include "clientcommand.h"

#include "authenticator.h"
#include "console.h"
#include "fingerprintstore.h"
#include "rpcconnection.h"
#include "tokenstore.h"

// Carries a command from connecting to its exit status: start() opens the connection, the
// connected signal starts the authenticator, and its success leads to run(). A failed connection,
// a failed sign-in, an error reply and a normal end all meet in finish(), where m_finished lets
// only the first through. The connection must be declared before the authenticator, which is built
// from it.
ClientCommand::ClientCommand(const ClientOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_connection(new RpcConnection(this))
    , m_authenticator(new Authenticator(m_connection, TokenStore(options.address()), options.address(), this))
{
    m_authenticator->setShowPassword(options.showPassword);
    connect(m_connection, &RpcConnection::failed, this, [this](const QString &error) {
        finish(ExitUnreachable, error);
    });
    connect(m_connection, &RpcConnection::notice, this, &Console::message);
    connect(m_connection, &RpcConnection::connected, m_authenticator, &Authenticator::start);
    connect(m_authenticator, &Authenticator::failed, this, [this](const QString &message) {
        finish(ExitFailure, message);
    });
    connect(m_authenticator, &Authenticator::authenticated, this, [this] {
        if (!m_finished)
            run();
    });
}

void ClientCommand::start()
{
    m_connection->connectToServer(m_options.host, m_options.port, m_options.plain, FingerprintStore(m_options.address()));
}

bool ClientCommand::isSuccess(const QJsonObject &reply)
{
    if (reply.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        return false;
    const QJsonObject params = reply.value(QStringLiteral("params")).toObject();
    // The suffix covers both "error" and "...Error". With status success, "thingError":
    // "ThingErrorNoError" passes and "ThingErrorTimeout" fails; missing params pass, and nested
    // objects are not searched.
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        if (it.key() == QLatin1String("success") && it.value().isBool() && !it.value().toBool())
            return false;
        if (it.key().endsWith(QLatin1String("rror")) && it.value().isString()
                && !it.value().toString().endsWith(QLatin1String("NoError")))
            return false;
    }
    return true;
}

QString ClientCommand::failureText(const QJsonObject &reply)
{
    if (reply.value(QStringLiteral("status")).toString() != QLatin1String("success")) {
        const QString error = reply.value(QStringLiteral("error")).toString();
        return error.isEmpty() ? reply.value(QStringLiteral("status")).toString() : error;
    }
    const QJsonObject params = reply.value(QStringLiteral("params")).toObject();
    QStringList parts;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        // The same test as in isSuccess(); change both together, or a refused reply loses its
        // reason.
        if (it.key().endsWith(QLatin1String("rror")) && it.value().isString()
                && !it.value().toString().endsWith(QLatin1String("NoError")))
            parts.append(it.value().toString());
    }
    const QString display = params.value(QStringLiteral("displayMessage")).toString();
    if (!display.isEmpty())
        parts.append(display);
    // Still empty when "success": false came alone, without an error value or a displayMessage.
    if (parts.isEmpty())
        parts.append(QStringLiteral("the request did not succeed"));
    return parts.join(QStringLiteral(": "));
}

void ClientCommand::finish(int exitStatus, const QString &message)
{
    if (m_finished)
        return;
    // Set before the signal, so that a slot that leads back here does not emit twice.
    m_finished = true;
    if (!message.isEmpty())
        Console::message(message);
    emit finished(exitStatus);
}

void ClientCommand::request(const QString &method, const QJsonObject &params,
                            const std::function<void(const QJsonObject &)> &onSuccess, int timeoutMs)
{
    m_connection->call(method, params, [this, method, onSuccess](const QJsonObject &reply) {
        // A reply may arrive after something else ended the command; onSuccess must not run then.
        if (m_finished)
            return;
        if (!isSuccess(reply)) {
            // The two-argument arg() fills both places in one pass, so a %1 within the failure
            // text stays as it is.
            finish(ExitFailure, QStringLiteral("%1: %2").arg(method, failureText(reply)));
            return;
        }
        onSuccess(reply.value(QStringLiteral("params")).toObject());
    }, timeoutMs);
}
