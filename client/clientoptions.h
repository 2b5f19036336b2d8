// SPDX-License-Identifier: GPL-3.0-or-later
// ubractl's command line, read into typed values (ClientOptions::parse) before anything connects.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

struct ClientOptions
{
    enum class Command { Things, Call, Watch, AddGateway };

    Command command = Command::Things;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 2222;                     // nymead's JSON-RPC TCP port
    QString method;                          // call
    QJsonObject params;                      // call
    bool table = false;                      // watch
    QString url;                             // add-gateway
    QString groupId;                         // add-gateway
    bool showPassword = false;               // print a password that ubractl generates
    bool plain = false;                      // no TLS, also to a host other than loopback
    bool help = false;

    QString address() const;                 // "HOST:PORT" as given, [v6]:PORT for IPv6

    // Reads the arguments without the program name. False with *error on a bad command line.
    static bool parse(const QStringList &arguments, ClientOptions *options, QString *error);
    static QString usage();
};
