// SPDX-License-Identifier: GPL-3.0-or-later
#include "callcommand.h"

#include "console.h"
#include "rpcconnection.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Sends one request with the method and params of the command line, prints the reply and derives
// the exit status from it. What is printed is a recursive copy with tokens hidden at any depth;
// the status is judged on the untouched reply.
QJsonValue hideTokens(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(hideTokens(element));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Only a string is replaced; a "token" holding an object or array is searched instead.
        if (it.key() == QLatin1String("token") && it.value().isString())
            it.value() = QStringLiteral("(hidden)");
        else
            it.value() = hideTokens(it.value());
    }
    return object;
}

} // namespace

QJsonObject CallCommand::printable(const QJsonObject &reply)
{
    return hideTokens(reply).toObject();
}

void CallCommand::run()
{
    // Calls the connection directly, not request(), so that an error reply is printed too.
    connection()->call(options().method, options().params, [this](const QJsonObject &reply) {
        Console::out(QJsonDocument(printable(reply)).toJson(QJsonDocument::Indented));
        finish(isSuccess(reply) ? ExitSuccess : ExitFailure);
    });
}
