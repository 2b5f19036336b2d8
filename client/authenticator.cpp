// SPDX-License-Identifier: GPL-3.0-or-later
#include "authenticator.h"

#include "clientlogging.h"
#include "console.h"
#include "lineprompt.h"
#include "rpcconnection.h"

#include <QHostInfo>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// A reply without params gives an empty object, so lookups in it fall back to their defaults
// instead of needing a check.
QJsonObject paramsOf(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("params")).toObject();
}

// Tells only that the call itself was carried out. CreateUser and Authenticate report their own
// outcome inside params, so their callers check that as well.
bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toString() == QLatin1String("success");
}

// Falls back to the status when there is no error text: a reply with only the status
// "unauthorized" gives "unauthorized".
QString errorOf(const QJsonObject &reply)
{
    const QString error = reply.value(QStringLiteral("error")).toString();
    return error.isEmpty() ? reply.value(QStringLiteral("status")).toString() : error;
}

void wipe(QString *text)
{
    text->fill(QLatin1Char('\0'));
    text->clear();
}

} // namespace

// The connection is kept as a plain pointer and used by every later step, so it must stay alive
// until sign-in has ended. The token store and the address are copied.
Authenticator::Authenticator(RpcConnection *connection, const TokenStore &tokens, const QString &address, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_tokens(tokens)
    , m_address(address)
{
}

// Draws one character from each class first, so each is sure to be present, then 17 from all 56
// characters to reach 20, and shuffles. The randomness comes from the system generator.
QString Authenticator::generatePassword()
{
    // No characters that look alike, none that a shell or a URL would need quoted.
    static const QString lower = QStringLiteral("abcdefghijkmnpqrstuvwxyz");
    static const QString upper = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    static const QString digits = QStringLiteral("23456789");
    const QString all = lower + upper + digits;
    QRandomGenerator *random = QRandomGenerator::system();
    QString password;
    // bounded() excludes its argument, so size() gives the indexes 0 to size() - 1.
    password += lower.at(random->bounded(lower.size()));
    password += upper.at(random->bounded(upper.size()));
    password += digits.at(random->bounded(digits.size()));
    while (password.size() < 20)
        password += all.at(random->bounded(all.size()));
    // The three fixed classes must not sit at fixed places.
    std::shuffle(password.begin(), password.end(), *random);
    return password;
}

// The first Hello carries no token and only asks for nymead's state. The order of the checks
// matters: no authentication needed, then no user yet, and only then the stored token or
// credentials. Each path ends in authenticated() or failed().
void Authenticator::start()
{
    hello(QByteArray(), [this](const QJsonObject &params) {
        // The default is true, so a reply that lacks the field is treated as one that requires
        // authentication.
        if (!params.value(QStringLiteral("authenticationRequired")).toBool(true)) {
            qCDebug(dcUbractl()) << "this interface needs no authentication";
            emit authenticated();
            return;
        }
        if (params.value(QStringLiteral("initialSetupRequired")).toBool()) {
            createFirstUser();
            return;
        }
        const QByteArray stored = m_tokens.load();
        if (stored.isEmpty()) {
            askForCredentials();
            return;
        }
        // The inner Hello tests the stored token. A refusal shows as a successful reply whose
        // authenticated field is false or missing, not as a failed call.
        hello(stored, [this, stored](const QJsonObject &params) {
            if (params.value(QStringLiteral("authenticated")).toBool()) {
                m_connection->setToken(stored);
                emit authenticated();
                return;
            }
            Console::message(QStringLiteral("nymead at %1 no longer knows the stored token; signing in again").arg(m_address));
            // Removed at once, so that the next run does not try the same token again even if this
            // sign-in fails.
            m_tokens.remove();
            // Only a Hello may change the connection's token: back to none before Authenticate.
            hello(QByteArray(), [this](const QJsonObject &) { askForCredentials(); });
        });
    });
}

// Sets the token before the call because the Hello has to carry it; an empty one means none. next
// runs only after a successful reply, while a refusal ends the sign-in with failed(), so callers
// handle success alone.
void Authenticator::hello(const QByteArray &token, const std::function<void(const QJsonObject &)> &next)
{
    m_connection->setToken(token);
    m_connection->call(QStringLiteral("JSONRPC.Hello"), QJsonObject(), [this, next](const QJsonObject &reply) {
        if (!succeeded(reply)) {
            emit failed(QStringLiteral("nymead at %1 refused the handshake: %2").arg(m_address, errorOf(reply)));
            return;
        }
        const QJsonObject params = paramsOf(reply);
        // nymea 1.7 and 1.8 speak 8.x, 1.15 speaks 9.x; what ubractl uses is the same in both.
        const QString protocol = params.value(QStringLiteral("protocol version")).toString();
        // Only the part before the first dot is compared: "9.0" gives "9". Another major version,
        // or a missing one, is logged and the sign-in goes on.
        const QString major = protocol.section(QLatin1Char('.'), 0, 0);
        if (major != QLatin1String("8") && major != QLatin1String("9"))
            qCWarning(dcUbractl()) << "nymead speaks JSON-RPC protocol" << protocol << "; ubractl knows 8.0 and 9.0";
        next(params);
    });
}

// An unset or empty UBRACTL_PASSWORD leads to a generated one. Creating the user does not sign in,
// so authenticate() follows with the same name and password.
void Authenticator::createFirstUser()
{
    m_username = qEnvironmentVariable("UBRACTL_USER", QStringLiteral("admin"));
    QString password = qEnvironmentVariable("UBRACTL_PASSWORD");
    const bool generated = password.isEmpty();
    if (generated)
        password = generatePassword();
    const QJsonObject params{{QStringLiteral("username"), m_username}, {QStringLiteral("password"), password}};
    // The lambda is mutable because it wipes its own captured copy of the password.
    m_connection->call(QStringLiteral("JSONRPC.CreateUser"), params, [this, password, generated](const QJsonObject &reply) mutable {
        const QString error = paramsOf(reply).value(QStringLiteral("error")).toString();
        // Both checks are needed: a call with status "success" can still carry
        // "UserErrorBadPassword" in its params, which means that no user was created.
        if (!succeeded(reply) || error != QLatin1String("UserErrorNoError")) {
            wipe(&password);
            // The reason is the user error if the call went through, otherwise the error of the
            // call. The two codes below are replaced by text that names the variable to change.
            QString why = succeeded(reply) ? error : errorOf(reply);
            if (error == QLatin1String("UserErrorBadPassword"))
                why = QStringLiteral("UBRACTL_PASSWORD is too weak: nymead wants 8 or more characters with "
                                     "lower and upper case letters and a digit");
            else if (error == QLatin1String("UserErrorInvalidUserId"))
                why = QStringLiteral("UBRACTL_USER is not a valid user name: 3 or more letters, digits or _.+-@");
            emit failed(QStringLiteral("cannot create the first user of nymead at %1: %2").arg(m_address, why));
            return;
        }
        if (!generated) {
            Console::message(QStringLiteral("created the first user \"%1\" of nymead at %2 with the password of UBRACTL_PASSWORD")
                                 .arg(m_username, m_address));
        } else if (m_showPassword) {
            Console::message(QStringLiteral("created the first user \"%1\" of nymead at %2; its password: %3")
                                 .arg(m_username, m_address, password));
        } else {
            Console::message(QStringLiteral("created the first user \"%1\" of nymead at %2 with a generated password "
                                            "(not shown: --show-password shows it when ubractl creates the user)")
                                 .arg(m_username, m_address));
        }
        // authenticate() takes the password by value, so the wipe on the next line does not touch
        // what is sent.
        authenticate(m_username, password);
        wipe(&password);
    });
}

// Uses the environment only if both variables are set. A user name alone is kept and just the
// password is asked for; a password alone is ignored and both are asked for.
void Authenticator::askForCredentials()
{
    const QString username = qEnvironmentVariable("UBRACTL_USER");
    const QString password = qEnvironmentVariable("UBRACTL_PASSWORD");
    if (!username.isEmpty() && !password.isEmpty()) {
        authenticate(username, password);
        return;
    }
    m_prompt = LinePrompt::forTerminal(this);
    if (!m_prompt || !m_prompt->isTerminal()) {
        emit failed(QStringLiteral("nymead at %1 has users already: give one's name and password in UBRACTL_USER and "
                                   "UBRACTL_PASSWORD, or run ubractl on a terminal to be asked").arg(m_address));
        return;
    }
    // Expects m_prompt to be a prompt that has not read yet and has its failed signal connected.
    // The name goes into m_username because the password arrives after this function has returned.
    auto askPassword = [this](const QString &user) {
        m_username = user;
        connect(m_prompt, &LinePrompt::lineRead, this, [this](const QByteArray &line) {
            m_prompt->deleteLater();
            m_prompt = nullptr;
            // The password is passed on as typed, while the user name below is trimmed, since
            // spaces can be part of a password.
            authenticate(m_username, QString::fromUtf8(line));
        });
        m_prompt->read(QStringLiteral("Password of %1 on nymead at %2 (hidden): ").arg(m_username, m_address), true);
    };
    connect(m_prompt, &LinePrompt::failed, this, [this](const QString &reason) {
        emit failed(QStringLiteral("no user name or password: %1").arg(reason));
    });
    if (!username.isEmpty()) {
        askPassword(username);
        return;
    }
    // The prompt reads one line per read(): the user name first, then the password on a new one.
    connect(m_prompt, &LinePrompt::lineRead, this, [this, askPassword](const QByteArray &line) {
        // The password needs a new prompt: on the old one this handler is still connected and
        // would take the password for a user name. The old pointer is held first because m_prompt
        // is overwritten.
        LinePrompt *userPrompt = m_prompt;
        m_prompt = LinePrompt::forTerminal(this);
        userPrompt->deleteLater();
        if (!m_prompt) {
            emit failed(QStringLiteral("the terminal went away"));
            return;
        }
        // The failed connection made earlier belongs to the first prompt, so the second needs its
        // own.
        connect(m_prompt, &LinePrompt::failed, this, [this](const QString &reason) {
            emit failed(QStringLiteral("no password: %1").arg(reason));
        });
        askPassword(QString::fromUtf8(line).trimmed());
    });
    m_prompt->read(QStringLiteral("User name on nymead at %1: ").arg(m_address), false);
}

// Trades name and password for a token, stores the token and hands it to useToken(). The
// connection should carry no token at this point, which is why start() sends an empty Hello after
// a refused one.
void Authenticator::authenticate(const QString &username, QString password)
{
    const QString deviceName = QStringLiteral("ubractl on %1").arg(QHostInfo::localHostName());
    const QJsonObject params{{QStringLiteral("username"), username}, {QStringLiteral("password"), password},
                             {QStringLiteral("deviceName"), deviceName}};
    // Comes after params is built, which needs the text.
    wipe(&password);
    m_connection->call(QStringLiteral("JSONRPC.Authenticate"), params, [this, username](const QJsonObject &reply) {
        const QJsonObject result = paramsOf(reply);
        const QByteArray token = result.value(QStringLiteral("token")).toString().toLatin1();
        // Three things must hold: the call went through, nymead reports success for the login, and
        // the token has the form that the store accepts.
        if (!succeeded(reply) || !result.value(QStringLiteral("success")).toBool() || !TokenStore::isWellFormed(token)) {
            emit failed(QStringLiteral("nymead at %1 did not accept user \"%2\" with that password").arg(m_address, username));
            return;
        }
        QString error;
        // A failed save is only reported. The token still serves this run, and the next one has to
        // sign in again.
        if (!m_tokens.save(token, &error))
            Console::message(QStringLiteral("the token is not kept for the next time: %1").arg(error));
        useToken(token);
    });
}

// The last step of a new login: hello() puts the token on the connection, and authenticated() is
// emitted only once nymead confirms it.
void Authenticator::useToken(const QByteArray &token)
{
    hello(token, [this, token](const QJsonObject &params) {
        if (!params.value(QStringLiteral("authenticated")).toBool()) {
            emit failed(QStringLiteral("nymead at %1 does not accept the token it just gave").arg(m_address));
            return;
        }
        emit authenticated();
    });
}
