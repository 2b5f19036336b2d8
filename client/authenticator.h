// SPDX-License-Identifier: GPL-3.0-or-later
// Signs a connection in the way a nymea client does. JSONRPC.Hello first; then
//  - a nymead without any user (initialSetupRequired): JSONRPC.CreateUser for a first user,
//    UBRACTL_USER or "admin", with UBRACTL_PASSWORD or a generated password, and Authenticate;
//  - otherwise the stored token, checked by a Hello that carries it; when there is none or nymead
//    no longer knows it, Authenticate with UBRACTL_USER/UBRACTL_PASSWORD or what the controlling
//    terminal is asked for.
// A new token goes into the TokenStore, and a last Hello with it makes it the connection's own.
// Neither the token nor a password is ever printed, unless --show-password asks for a generated one.
#pragma once

#include "tokenstore.h"

#include <QObject>

class LinePrompt;
class RpcConnection;

class Authenticator : public QObject
{
    Q_OBJECT
public:
    Authenticator(RpcConnection *connection, const TokenStore &tokens, const QString &address, QObject *parent = nullptr);

    void setShowPassword(bool show) { m_showPassword = show; }
    void start();

    // A password that nymead's rules accept: 8 or more characters, lower and upper case letters
    // and digits.
    static QString generatePassword();

signals:
    void authenticated();
    void failed(const QString &message);

private:
    void hello(const QByteArray &token, const std::function<void(const QJsonObject &params)> &next);
    void createFirstUser();
    void askForCredentials();
    void authenticate(const QString &username, QString password);
    void useToken(const QByteArray &token);

    RpcConnection *m_connection = nullptr;
    TokenStore m_tokens;
    QString m_address;
    bool m_showPassword = false;
    QString m_username;
    LinePrompt *m_prompt = nullptr;
};
