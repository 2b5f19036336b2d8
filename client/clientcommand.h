// SPDX-License-Identifier: GPL-3.0-or-later
// What every ubractl command shares: the connection to nymead, signing in (Authenticator), the
// exit status, and requests whose error replies end the command. A command implements run(),
// which is called once the connection is signed in, and ends with finish(); finished() is emitted
// once.
#pragma once

#include "clientoptions.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

class Authenticator;
class RpcConnection;

class ClientCommand : public QObject
{
    Q_OBJECT
public:
    enum ExitStatus { ExitSuccess = 0, ExitFailure = 1, ExitUnreachable = 2 };

    explicit ClientCommand(const ClientOptions &options, QObject *parent = nullptr);

    void start();

    // True when a reply says success and none of its params reports an error: an "...Error"
    // enum value that is not "...NoError", or "success": false.
    static bool isSuccess(const QJsonObject &reply);
    // The reason a reply is not a success, for a message.
    static QString failureText(const QJsonObject &reply);

signals:
    void finished(int exitStatus);

protected:
    virtual void run() = 0;
    void finish(int exitStatus, const QString &message = QString());
    bool isFinished() const { return m_finished; }

    // A request whose error reply finishes the command with ExitFailure and a message; onSuccess
    // gets the reply's params.
    void request(const QString &method, const QJsonObject &params,
                 const std::function<void(const QJsonObject &params)> &onSuccess, int timeoutMs = 60000);

    const ClientOptions &options() const { return m_options; }
    RpcConnection *connection() const { return m_connection; }

private:
    ClientOptions m_options;
    RpcConnection *m_connection = nullptr;
    Authenticator *m_authenticator = nullptr;
    bool m_finished = false;
};
