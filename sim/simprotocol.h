// SPDX-License-Identifier: GPL-3.0-or-later
// The backend's wire format, server side: the four endpoint paths, the request bodies they accept and
// the replies they give. Member names and units of the backend protocol live here and nowhere else;
// the model works on the typed values below. Keep in sync with the plugin's NetworkHandler, the client of these endpoints.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace SimProtocol {

enum class Endpoint { None, IsOnline, GroupInfo, Values, Limits };

// Where a request path leads: the endpoint and, for the three group endpoints, the group id
// (the decoded rest of the path behind the endpoint's final "/", possibly empty).
struct Route
{
    Endpoint endpoint = Endpoint::None;
    QString group;
};

Route route(const QString &path);

// "is_online", "get_group_info", "get_values", "set_limits"; the names the admin API uses too.
QString endpointName(Endpoint endpoint);
Endpoint endpointFromName(const QString &name);
QStringList endpointNames();

struct Limit
{
    QString infraId;
    double ampere = 0.0;
};

// A request body that passed parsing; which members are filled depends on the endpoint.
struct Request
{
    QString secret;
    QStringList evseIds;       // values requests
    QVector<Limit> limits;     // limits requests, in the object's key order
};

// False for a body that is not a JSON object or whose members have the wrong types;
// *error then says what is wrong (never quoting the secret).
bool parseRequest(Endpoint endpoint, const QByteArray &body, Request *request, QString *error);

struct InfraEntry
{
    QString infraId;
    int maxChargingCurrent = 0; // ampere
};

struct WallboxValues
{
    QString infraId;
    QDateTime timestamp;        // UTC, time of the measurement
    double phase1 = 0.0;        // ampere
    double phase2 = 0.0;
    double phase3 = 0.0;
    qint64 meterWh = 0;         // watt-hours of the running session
    QString status;             // OCPP connector status text
};

QByteArray groupInfoReply(const QVector<InfraEntry> &entries);
QByteArray valuesReply(const QVector<WallboxValues> &values);
QByteArray successReply();
QByteArray errorReply(const QString &message);

// The OCPP 1.6 connector statuses, in the order the OCPP 1.6 standard lists them.
const QStringList &ocppStatuses();

} // namespace SimProtocol
