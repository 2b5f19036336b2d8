// SPDX-License-Identifier: GPL-3.0-or-later
#include "addgatewaycommand.h"

#include "console.h"
#include "lineprompt.h"

#include <QJsonArray>
#include <QUuid>

namespace {
// Keep in sync with the plugin's metadata: the gateway class and its discovery params.
const QString gatewayClassName = QStringLiteral("ubra");
const QString urlParam = QStringLiteral("backendUrl");
const QString groupParam = QStringLiteral("groupId");
const QString secretParam = QStringLiteral("groupSecret");

// The platform ends a discovery after 40 s and a setup after 30 s; the replies come before that.
constexpr int discoveryTimeoutMs = 50000;
// Both limits leave 10 s over the platform's own, 50 against 40 and 40 against 30, so the reply
// that nymead sends when its time runs out can still arrive.
constexpr int setupTimeoutMs = 40000;

// Turns a param name into the id that nymead expects in a request. The first match counts. A class
// without the list or without that name gives an empty string, which discover() takes as a
// mismatch with the plugin.
QString paramTypeId(const QJsonObject &thingClass, const QString &name)
{
    for (const QJsonValue &value : thingClass.value(QStringLiteral("discoveryParamTypes")).toArray()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject().value(QStringLiteral("id")).toString();
    }
    return QString();
}
} // namespace

// Returns once the first request is sent; the rest runs in callbacks, from the class lookup over
// the prompt to discover() and add(). The class is looked up first so that nobody types a secret
// for a plugin that is not loaded.
void AddGatewayCommand::run()
{
    request(QStringLiteral("Integrations.GetThingClasses"), QJsonObject(), [this](const QJsonObject &params) {
        QJsonObject gatewayClass;
        // The loop does not stop at a match, so the last class of that name would win. No match,
        // or a reply without the list, leaves the object empty.
        for (const QJsonValue &value : params.value(QStringLiteral("thingClasses")).toArray()) {
            if (value.toObject().value(QStringLiteral("name")).toString() == gatewayClassName)
                gatewayClass = value.toObject();
        }
        if (gatewayClass.isEmpty()) {
            finish(ExitFailure, QStringLiteral("nymead has not loaded the plugin: it has no thing class \"%1\"").arg(gatewayClassName));
            return;
        }
        LinePrompt *prompt = LinePrompt::forStandardInput(this);
        // Both signals are connected before read(), so neither outcome can be missed. The class is
        // captured by copy because the handler outlives this callback.
        connect(prompt, &LinePrompt::lineRead, this, [this, prompt, gatewayClass](const QByteArray &line) {
            // The handler runs inside a signal of the prompt itself, so the prompt may only be
            // deleted later, from the event loop.
            prompt->deleteLater();
            if (line.isEmpty()) {
                finish(ExitFailure, QStringLiteral("the group secret is empty"));
                return;
            }
            discover(gatewayClass, line);
        });
        connect(prompt, &LinePrompt::failed, this, [this, prompt](const QString &reason) {
            prompt->deleteLater();
            finish(ExitFailure, QStringLiteral("no group secret: %1").arg(reason));
        });
        prompt->read(QStringLiteral("Group secret of %1 (hidden): ").arg(options().groupId), true);
    });
}

// The secret is taken by value because it is overwritten here, while the caller's line is const.
void AddGatewayCommand::discover(const QJsonObject &gatewayClass, QByteArray secret)
{
    const QString urlId = paramTypeId(gatewayClass, urlParam);
    const QString groupId = paramTypeId(gatewayClass, groupParam);
    const QString secretId = paramTypeId(gatewayClass, secretParam);
    // All three ids are needed; one missing param ends the command before any discovery is sent.
    if (urlId.isEmpty() || groupId.isEmpty() || secretId.isEmpty()) {
        secret.fill('\0');
        finish(ExitFailure, QStringLiteral("the thing class \"%1\" does not have the discovery params %2, %3 and %4")
                                .arg(gatewayClassName, urlParam, groupParam, secretParam));
        return;
    }
    auto param = [](const QString &id, const QString &value) {
        return QJsonObject{{QStringLiteral("paramTypeId"), id}, {QStringLiteral("value"), value}};
    };
    const QJsonObject params{
        {QStringLiteral("thingClassId"), gatewayClass.value(QStringLiteral("id"))},
        {QStringLiteral("discoveryParams"), QJsonArray{param(urlId, options().url), param(groupId, options().groupId),
                                                       param(secretId, QString::fromUtf8(secret))}}};
    // Has to stay below the construction of params, which decodes the secret from these bytes;
    // above it, the request would carry zeros.
    secret.fill('\0');
    request(QStringLiteral("Integrations.DiscoverThings"), params, [this](const QJsonObject &result) {
        const QJsonArray descriptors = result.value(QStringLiteral("thingDescriptors")).toArray();
        if (descriptors.isEmpty()) {
            finish(ExitFailure, QStringLiteral("the discovery found no gateway at %1").arg(options().url));
            return;
        }
        // Only the first descriptor is used, even if the discovery returns several.
        add(descriptors.first().toObject());
    }, discoveryTimeoutMs);
}

// The descriptor decides between two requests: one with a usable thingId belongs to a thing that
// exists already and is reconfigured, any other is added as a new thing.
void AddGatewayCommand::add(const QJsonObject &descriptor)
{
    const QString descriptorId = descriptor.value(QStringLiteral("id")).toString();
    const QString existing = descriptor.value(QStringLiteral("thingId")).toString();
    // Shared end of both branches. It is copied into their callbacks, since add() has returned by
    // the time they run.
    auto done = [this](const QString &thingId) {
        Console::out(thingId.toUtf8() + '\n');
        finish(ExitSuccess);
    };
    // A missing thingId is an empty string, and QUuid is null for an all-zero or unparsable id;
    // each of these leads to AddThing.
    if (!existing.isEmpty() && !QUuid(existing).isNull()) {
        request(QStringLiteral("Integrations.ReconfigureThing"), QJsonObject{{QStringLiteral("thingDescriptorId"), descriptorId}},
                [this, existing, done](const QJsonObject &) {
            Console::message(QStringLiteral("nymead had a gateway for %1 already; it now uses group %2").arg(options().url, options().groupId));
            done(existing);
        }, setupTimeoutMs);
        return;
    }
    // The new thing takes the title from its discovery descriptor as its name.
    const QJsonObject params{{QStringLiteral("thingDescriptorId"), descriptorId},
                             {QStringLiteral("name"), descriptor.value(QStringLiteral("title")).toString()}};
    request(QStringLiteral("Integrations.AddThing"), params, [this, done](const QJsonObject &result) {
        const QString thingId = result.value(QStringLiteral("thingId")).toString();
        // A reply without a thing id counts as a failure, because the id is the result this
        // command prints.
        if (thingId.isEmpty()) {
            finish(ExitFailure, QStringLiteral("Integrations.AddThing: nymead gave no thing id"));
            return;
        }
        done(thingId);
    }, setupTimeoutMs);
}
