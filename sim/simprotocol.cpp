// SPDX-License-Identifier: GPL-3.0-or-later
#include "simprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace SimProtocol {

namespace {

// Translates between the backend's HTTP text and typed values, in both directions and without
// keeping state between calls. route() turns a path into an endpoint and a group, parseRequest()
// checks a body against what that endpoint needs, and the reply builders turn results into compact
// JSON. The endpoint names also serve as text keys, so endpointName() and endpointFromName() have
// to agree.
const QString isOnlinePath = QStringLiteral("/is_online");
const QString groupInfoPrefix = QStringLiteral("/ubra/get_group_info/");
const QString valuesPrefix = QStringLiteral("/ubra/get_values/");
const QString limitsPrefix = QStringLiteral("/ubra/set_limits/");

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// "/is_online" must match exactly, while the others match by prefix and keep the rest as the
// group: "/ubra/get_values/site1" gives Values with group "site1". The prefixes end in a slash, so
// "/ubra/get_values" without one stays at Endpoint::None.
Route route(const QString &path)
{
    Route r;
    if (path == isOnlinePath) {
        r.endpoint = Endpoint::IsOnline;
    } else if (path.startsWith(groupInfoPrefix)) {
        r.endpoint = Endpoint::GroupInfo;
        r.group = path.mid(groupInfoPrefix.size());
    } else if (path.startsWith(valuesPrefix)) {
        r.endpoint = Endpoint::Values;
        r.group = path.mid(valuesPrefix.size());
    } else if (path.startsWith(limitsPrefix)) {
        r.endpoint = Endpoint::Limits;
        r.group = path.mid(limitsPrefix.size());
    }
    return r;
}

QString endpointName(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::IsOnline: return QStringLiteral("is_online");
    case Endpoint::GroupInfo: return QStringLiteral("get_group_info");
    case Endpoint::Values: return QStringLiteral("get_values");
    case Endpoint::Limits: return QStringLiteral("set_limits");
    case Endpoint::None: break;
    }
    return QStringLiteral("other");
}

// Searches through endpointName() so that the spellings exist once. An unknown name, "other"
// included, gives None. A new endpoint has to be added to this list and to endpointNames() as
// well.
Endpoint endpointFromName(const QString &name)
{
    for (Endpoint e : {Endpoint::IsOnline, Endpoint::GroupInfo, Endpoint::Values, Endpoint::Limits}) {
        if (endpointName(e) == name)
            return e;
    }
    return Endpoint::None;
}

QStringList endpointNames()
{
    return {endpointName(Endpoint::IsOnline), endpointName(Endpoint::GroupInfo),
            endpointName(Endpoint::Values), endpointName(Endpoint::Limits)};
}

// The secret is required for every endpoint; only Values and Limits need more. The lists are
// appended to, so the caller passes a fresh Request. After a false return it may be partly filled
// and must not be used.
bool parseRequest(Endpoint endpoint, const QByteArray &body, Request *request, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("body is not valid JSON: %1").arg(parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("body is not a JSON object");
        return false;
    }
    const QJsonObject object = document.object();

    const QJsonValue secret = object.value(QStringLiteral("secret"));
    if (!secret.isString()) {
        *error = QStringLiteral("\"secret\" is missing or not a string");
        return false;
    }
    request->secret = secret.toString();

    if (endpoint == Endpoint::Values) {
        const QJsonValue ids = object.value(QStringLiteral("evse_ids"));
        if (!ids.isArray()) {
            *error = QStringLiteral("\"evse_ids\" is missing or not an array");
            return false;
        }
        const QJsonArray array = ids.toArray();
        // An empty array passes and leaves evseIds empty.
        for (const QJsonValue &id : array) {
            if (!id.isString()) {
                *error = QStringLiteral("\"evse_ids\" holds an element that is not a string");
                return false;
            }
            request->evseIds.append(id.toString());
        }
    }

    if (endpoint == Endpoint::Limits) {
        const QJsonValue limits = object.value(QStringLiteral("limits"));
        if (!limits.isObject()) {
            *error = QStringLiteral("\"limits\" is missing or not an object");
            return false;
        }
        const QJsonObject limitsObject = limits.toObject();
        // QJsonObject iterates in sorted key order, not in the order of the body. An empty object
        // passes and gives no limits.
        for (auto it = limitsObject.constBegin(); it != limitsObject.constEnd(); ++it) {
            if (!it.value().isObject()) {
                *error = QStringLiteral("the limit for %1 is not an object").arg(it.key());
                return false;
            }
            const QJsonObject limit = it.value().toObject();
            const QJsonValue value = limit.value(QStringLiteral("value"));
            const QJsonValue unit = limit.value(QStringLiteral("unit"));
            if (!value.isDouble()) {
                *error = QStringLiteral("\"value\" of the limit for %1 is missing or not a number").arg(it.key());
                return false;
            }
            // Zero is allowed and only negative values are refused; there is no upper bound at
            // this point.
            if (value.toDouble() < 0.0) {
                *error = QStringLiteral("\"value\" of the limit for %1 is negative").arg(it.key());
                return false;
            }
            // toString() gives an empty string for a missing or non-string unit, so those are
            // refused here too.
            if (unit.toString() != QLatin1String("A")) {
                *error = QStringLiteral("\"unit\" of the limit for %1 is not \"A\"").arg(it.key());
                return false;
            }
            request->limits.append({it.key(), value.toDouble()});
        }
    }
    return true;
}

// An entry WB1 with 16 A becomes {"evse_ids":{"WB1":{"max_charging_current":16}}}, with no success
// member. The ids are object keys, so a repeated id keeps only its last entry.
QByteArray groupInfoReply(const QVector<InfraEntry> &entries)
{
    QJsonObject evseIds;
    for (const InfraEntry &entry : entries)
        evseIds.insert(entry.infraId, QJsonObject{{QStringLiteral("max_charging_current"), entry.maxChargingCurrent}});
    return compact(QJsonObject{{QStringLiteral("evse_ids"), evseIds}});
}

// toUTC() makes the timestamp end in Z whatever time zone the QDateTime carries. An empty vector
// still gives a success reply, with an empty values object.
QByteArray valuesReply(const QVector<WallboxValues> &values)
{
    QJsonObject valuesObject;
    for (const WallboxValues &v : values) {
        valuesObject.insert(v.infraId, QJsonObject{
            {QStringLiteral("timestamp"), v.timestamp.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("phase_1"), v.phase1},
            {QStringLiteral("phase_2"), v.phase2},
            {QStringLiteral("phase_3"), v.phase3},
            {QStringLiteral("meter_value"), v.meterWh},
            {QStringLiteral("status"), v.status},
        });
    }
    return compact(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("values"), valuesObject}});
}

QByteArray successReply()
{
    return compact(QJsonObject{{QStringLiteral("success"), true}});
}

QByteArray errorReply(const QString &message)
{
    return compact(QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("error"), message}});
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const QStringList &ocppStatuses()
{
    static const QStringList statuses{
        QStringLiteral("Available"), QStringLiteral("Preparing"), QStringLiteral("Charging"),
        QStringLiteral("SuspendedEVSE"), QStringLiteral("SuspendedEV"), QStringLiteral("Finishing"),
        QStringLiteral("Reserved"), QStringLiteral("Unavailable"), QStringLiteral("Faulted")};
    return statuses;
}

} // namespace SimProtocol
