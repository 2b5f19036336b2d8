// SPDX-License-Identifier: GPL-3.0-or-later
#include "simadminapi.h"

#include "simfaults.h"
#include "simmodel.h"
#include "simprotocol.h"
#include "simrequeststats.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// Answers the HTTP admin calls under /sim with a status and a JSON body. handle() picks a handler
// by path and then by method; the handler checks the request with the helpers below, calls the
// model or the fault list, and turns the outcome into an answer. The helpers that read a body
// return false and fill the message at the first thing wrong, so handlers chain them with || and
// answer 400 with that message. Wallboxes are written by wallboxJson() and faults by faultJson(),
// so each looks the same in every call that shows it.
const QString wallboxesPath = QStringLiteral("/sim/wallboxes");
// The trailing slash keeps this apart from wallboxesPath; what follows it is the wallbox's id.
const QString wallboxPrefix = QStringLiteral("/sim/wallboxes/");

SimAdminApi::Answer json(int status, const QJsonObject &object)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

SimAdminApi::Answer error(int status, const QString &message)
{
    return json(status, QJsonObject{{QStringLiteral("error"), message}});
}

// An empty body reads as the empty object, so that calls without options need none.
bool readObject(const QByteArray &body, QJsonObject *object, QString *message)
{
    // Trimmed first, so a body of nothing but spaces or line ends counts as empty too.
    if (body.trimmed().isEmpty()) {
        *object = QJsonObject();
        return true;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A JSON array parses without an error but is still refused, because the callers look members
    // up by name.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *message = QStringLiteral("the body is not a JSON object");
        return false;
    }
    *object = document.object();
    return true;
}

// Makes a misspelt member an error instead of letting it pass without effect: {"phase": 1} gets a
// 400 where "phases" was meant. Only the first unknown member is named in the message.
bool onlyKnownMembers(const QJsonObject &object, const QStringList &known, QString *message)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key())) {
            *message = QStringLiteral("unknown member \"%1\"").arg(it.key());
            return false;
        }
    }
    return true;
}

// Integral number in [min, max]; an absent member leaves *out empty.
bool readInt(const QJsonObject &object, const QString &key, int min, int max, std::optional<int> *out,
             QString *message)
{
    const QJsonValue value = object.value(key);
    // Only a missing member counts as absent. An explicit null is a value that is not a number,
    // and is refused below.
    if (value.isUndefined())
        return true;
    const double number = value.toDouble(std::nan(""));
    // JSON does not tell 3 from 3.0, so both pass, while 2.5 fails because its floor is 2. The
    // range is checked before the conversion to int below, which therefore cannot overflow.
    if (!value.isDouble() || std::floor(number) != number || number < min || number > max) {
        *message = QStringLiteral("\"%1\" must be a whole number from %2 to %3").arg(key).arg(min).arg(max);
        return false;
    }
    *out = int(number);
    return true;
}

// The counterpart of readInt() for numbers that may have a fraction: both bounds are allowed
// values, an absent member leaves *out empty, and null is refused.
bool readDouble(const QJsonObject &object, const QString &key, double min, double max,
                std::optional<double> *out, QString *message)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return true;
    if (!value.isDouble() || value.toDouble() < min || value.toDouble() > max) {
        *message = QStringLiteral("\"%1\" must be a number from %2 to %3").arg(key).arg(min).arg(max);
        return false;
    }
    *out = value.toDouble();
    return true;
}

QString stageName(SimWallbox::Stage stage)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a stage is added. The empty text after the switch serves only a value outside the
    // enumeration.
    switch (stage) {
    case SimWallbox::Stage::Idle: return QStringLiteral("idle");
    case SimWallbox::Stage::Preparing: return QStringLiteral("preparing");
    case SimWallbox::Stage::Session: return QStringLiteral("session");
    case SimWallbox::Stage::Finishing: return QStringLiteral("finishing");
    }
    return QString();
}

// Lets a client test for null instead of having to know that an empty text stands for "not set".
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject countsJson(const SimRequestStats::Counts &counts)
{
    // Member names in JSON are text, so the status codes become strings: three answers with 200
    // are written as "200": 3.
    QJsonObject byStatus;
    for (auto it = counts.byStatus.constBegin(); it != counts.byStatus.constEnd(); ++it)
        byStatus.insert(QString::number(it.key()), double(it.value()));
    return QJsonObject{{QStringLiteral("total"), double(counts.total)}, {QStringLiteral("by_status"), byStatus}};
}

// A negative count of remaining uses, which addFault() sets when the request gives no count, is
// shown as null. Status and body are left out when the fault does not set them, so a client can
// tell an unset body from an empty one.
QJsonObject faultJson(const SimFaults::Fault &fault)
{
    QJsonObject object{
        {QStringLiteral("id"), fault.id},
        {QStringLiteral("endpoint"), fault.endpoint},
        {QStringLiteral("delay_ms"), fault.delayMs},
        {QStringLiteral("never"), fault.never},
        {QStringLiteral("remaining"), fault.remaining < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(fault.remaining)},
    };
    if (fault.status)
        object.insert(QStringLiteral("status"), *fault.status);
    // The content type is shown only together with a body.
    if (fault.body) {
        object.insert(QStringLiteral("body"), QString::fromUtf8(*fault.body));
        object.insert(QStringLiteral("content_type"), QString::fromUtf8(fault.contentType));
    }
    return object;
}

} // namespace

// Keeps the plain pointers and uses them without a null check, so the model, the faults and the
// statistics must all exist for as long as this object answers calls.
SimAdminApi::SimAdminApi(SimModel *model, SimFaults *faults, SimRequestStats *stats, const QString &group)
    : m_model(model)
    , m_faults(faults)
    , m_stats(stats)
    , m_group(group)
{
}

bool SimAdminApi::isAdminPath(const QString &path)
{
    // The slash in the prefix keeps a path such as "/simulation" out. "/sim" itself is an admin
    // path, though handle() has no call for it and answers 404.
    return path == QLatin1String("/sim") || path.startsWith(QLatin1String("/sim/"));
}

SimAdminApi::Answer SimAdminApi::handle(const QString &method, const QString &path,
                                        const QHash<QString, QString> &query, const QByteArray &body)
{
    const bool get = method == QLatin1String("GET");
    const bool post = method == QLatin1String("POST");
    const bool del = method == QLatin1String("DELETE");

    // Each branch returns when the method fits. A known path with another method falls through to
    // the 405 at the end, as PUT on /sim/state does, while an unknown path gets its 404 in the
    // last branch. A new call has to keep this shape to get the right one of the two.
    if (path == QLatin1String("/sim/state")) {
        if (get)
            return state();
    } else if (path == wallboxesPath) {
        if (post)
            return addWallbox(body);
    } else if (path.startsWith(wallboxPrefix) && path.size() > wallboxPrefix.size()) {
        // The rest of the path is the id as it stands, further slashes included. A bare
        // "/sim/wallboxes/" has no id, does not enter this branch and ends as a 404.
        const QString id = path.mid(wallboxPrefix.size());
        if (get)
            return wallbox(id);
        if (post)
            return updateWallbox(id, body);
        if (del)
            return removeWallbox(id);
    } else if (path == QLatin1String("/sim/faults")) {
        if (get)
            return faults();
        if (post)
            return addFault(body);
        if (del)
            return clearFaults(query);
    } else if (path == QLatin1String("/sim/advance")) {
        if (post)
            return advance(body);
    } else {
        return error(404, QStringLiteral("no such admin call"));
    }
    return error(405, QStringLiteral("method not allowed here"));
}

SimAdminApi::Answer SimAdminApi::state()
{
    // The model's part of the answer comes from this one copy, so the wallboxes and the model time
    // belong together. The request counts and the faults are fetched separately afterwards.
    const SimModel::State s = m_model->state();
    QJsonObject wallboxes;
    for (const SimWallbox::Snapshot &snapshot : s.wallboxes)
        wallboxes.insert(snapshot.id, wallboxJson(snapshot));

    QJsonObject endpoints;
    const QMap<QString, SimRequestStats::Counts> byEndpoint = m_stats->byEndpoint();
    // Goes by the protocol's list of names and not by the counted ones, so an endpoint that was
    // never called is listed as well, with default counts.
    for (const QString &name : SimProtocol::endpointNames())
        endpoints.insert(name, countsJson(byEndpoint.value(name)));
    // Requests counted as "other" are not among the protocol's names and would be missing from the
    // list; they appear only once there are some.
    if (byEndpoint.contains(QStringLiteral("other")))
        endpoints.insert(QStringLiteral("other"), countsJson(byEndpoint.value(QStringLiteral("other"))));
    QJsonObject requests = countsJson(m_stats->overall());
    requests.insert(QStringLiteral("by_endpoint"), endpoints);

    QJsonArray active;
    for (const SimFaults::Fault &fault : m_faults->active())
        active.append(faultJson(fault));

    // "time" is the computer's clock in UTC, while "model_time_s" is the model's own time, which
    // can be moved on with /sim/advance. The two need not run at the same pace.
    return json(200, QJsonObject{
        {QStringLiteral("group"), m_group},
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("model_time_s"), s.modelTime},
        {QStringLiteral("speed"), s.speed},
        {QStringLiteral("cars"), s.randomCars ? QStringLiteral("auto") : QStringLiteral("off")},
        {QStringLiteral("meter_interval_s"), s.meterInterval},
        {QStringLiteral("wallboxes"), wallboxes},
        {QStringLiteral("requests"), requests},
        {QStringLiteral("faults"), QJsonObject{
            {QStringLiteral("active"), active},
            {QStringLiteral("held"), m_faults->held()},
            {QStringLiteral("applied"), double(m_faults->applied())}}},
    });
}

SimAdminApi::Answer SimAdminApi::wallbox(const QString &id)
{
    SimWallbox::Snapshot snapshot;
    if (!m_model->snapshot(id, &snapshot))
        return error(404, QStringLiteral("no such wallbox"));
    return json(200, wallboxJson(snapshot));
}

SimAdminApi::Answer SimAdminApi::addWallbox(const QByteArray &body)
{
    QJsonObject object;
    QString message;
    std::optional<int> max;
    std::optional<int> phases;
    // The order matters: the members can be checked only after the body was read into object, and
    // || stops at the first failure, so the message belongs to that one.
    if (!readObject(body, &object, &message)
        || !onlyKnownMembers(object, {QStringLiteral("id"), QStringLiteral("max_charging_current"), QStringLiteral("phases")}, &message)
        || !readInt(object, QStringLiteral("max_charging_current"), 1, 1000, &max, &message)
        || !readInt(object, QStringLiteral("phases"), 1, 3, &phases, &message))
        return error(400, message);
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    // An absent id is allowed, but an empty one is refused, because the empty text is what the
    // model receives when no id was given.
    if (!idValue.isUndefined() && (!idValue.isString() || idValue.toString().isEmpty()))
        return error(400, QStringLiteral("\"id\" must be a non-empty string"));

    QString id = idValue.toString();
    // Passed by pointer because the model can write the id; the snapshot and the answer below use
    // whatever it holds afterwards. A wallbox created without options gets 32 A and three phases.
    switch (m_model->addWallbox(&id, max.value_or(32), phases.value_or(3), &message)) {
    case SimModel::Result::Ok:
        break;
    case SimModel::Result::Conflict:
        return error(409, message);
    default:
        return error(400, message);
    }
    SimWallbox::Snapshot snapshot;
    m_model->snapshot(id, &snapshot);
    return json(201, wallboxJson(snapshot));
}

SimAdminApi::Answer SimAdminApi::removeWallbox(const QString &id)
{
    // Whatever result other than Ok the model gives, the client sees a 404.
    if (m_model->removeWallbox(id) != SimModel::Result::Ok)
        return error(404, QStringLiteral("no such wallbox"));
    return json(200, QJsonObject{{QStringLiteral("removed"), id}});
}

SimAdminApi::Answer SimAdminApi::updateWallbox(const QString &id, const QByteArray &body)
{
    QJsonObject object;
    QString message;
    // The whole request is gathered here first and handed to the model in one call at the end. A
    // mistake in the last member therefore leaves the wallbox as it was, even when the earlier
    // members were fine.
    SimWallbox::Update update;
    if (!readObject(body, &object, &message)
        || !onlyKnownMembers(object, {QStringLiteral("max_charging_current"), QStringLiteral("phases"),
                                      QStringLiteral("status"), QStringLiteral("report_status"),
                                      QStringLiteral("limit"), QStringLiteral("car")}, &message)
        || !readInt(object, QStringLiteral("max_charging_current"), 1, 1000, &update.maxChargingCurrent, &message)
        || !readInt(object, QStringLiteral("phases"), 1, 3, &update.phases, &message))
        return error(400, message);

    const QJsonValue status = object.value(QStringLiteral("status"));
    if (!status.isUndefined()) {
        static const QStringList outOfService{QStringLiteral("Faulted"), QStringLiteral("Unavailable"),
                                              QStringLiteral("Reserved")};
        // A value that is not a string, such as 5, reads as the empty text, matches none of the
        // names and ends in the 400 below.
        const QString text = status.toString();
        // All three put the wallbox back in service by setting an empty text. An absent "status"
        // does not get here and leaves the update's field alone.
        if (status.isNull() || text == QLatin1String("auto") || text == QLatin1String("Available"))
            update.outOfService = QString();
        else if (outOfService.contains(text))
            update.outOfService = text;
        else
            return error(400, QStringLiteral("\"status\" must be \"Faulted\", \"Unavailable\", \"Reserved\", "
                                             "\"Available\", \"auto\" or null; use \"report_status\" to report any text"));
    }

    const QJsonValue reported = object.value(QStringLiteral("report_status"));
    if (!reported.isUndefined()) {
        if (!reported.isNull() && !reported.isString())
            return error(400, QStringLiteral("\"report_status\" must be a string or null"));
        // Null and "" both come out as the empty text. Any other string is taken unchecked, since
        // this member is there to report statuses the simulator would not produce by itself.
        update.reportedStatus = reported.toString();
    }

    const QJsonValue limit = object.value(QStringLiteral("limit"));
    if (!limit.isUndefined()) {
        // The null has to be written out: {"limit": null} forgets the limit, and leaving the
        // member out keeps it.
        if (!limit.isNull())
            return error(400, QStringLiteral("\"limit\" can only be null (forget the last limit); "
                                             "limits come through /ubra/set_limits/<group>"));
        update.forgetLimit = true;
    }

    // An absent "car" is undefined, which is neither null, string nor object, so it passes all the
    // branches and the update asks for no change of the car. Null, by contrast, means the same as
    // "leave".
    const QJsonValue car = object.value(QStringLiteral("car"));
    if (car.isString() && car.toString() == QLatin1String("arrive")) {
        update.car = SimWallbox::Update::Car::ArriveRandom;
    } else if (car.isNull() || (car.isString() && car.toString() == QLatin1String("leave"))) {
        update.car = SimWallbox::Update::Car::Leave;
    } else if (car.isObject()) {
        const QJsonObject params = car.toObject();
        SimWallbox::CarParams &p = update.carParams;
        // Each parameter is optional, so {"car": {}} is valid and leaves all of them empty for the
        // model to deal with. Only values out of range, of the wrong type or under unknown names
        // are refused here.
        if (!onlyKnownMembers(params, {QStringLiteral("max_current"), QStringLiteral("phases"),
                                       QStringLiteral("capacity_wh"), QStringLiteral("energy_wh"),
                                       QStringLiteral("stay_s")}, &message)
            || !readDouble(params, QStringLiteral("max_current"), 1.0, 1000.0, &p.maxCurrent, &message)
            || !readInt(params, QStringLiteral("phases"), 1, 3, &p.phases, &message)
            || !readDouble(params, QStringLiteral("capacity_wh"), 1.0, 1e7, &p.capacityWh, &message)
            || !readDouble(params, QStringLiteral("energy_wh"), 0.0, 1e7, &p.energyWh, &message)
            || !readDouble(params, QStringLiteral("stay_s"), 0.0, 1e9, &p.staySeconds, &message))
            return error(400, message);
        update.car = SimWallbox::Update::Car::ArriveOrChange;
    } else if (!car.isUndefined()) {
        return error(400, QStringLiteral("\"car\" must be \"arrive\", \"leave\", null or an object"));
    }

    // Each result is listed without a default, so that a new one is noticed here. The message is
    // used only for a conflict or an invalid update.
    switch (m_model->updateWallbox(id, update, &message)) {
    case SimModel::Result::Ok:
        break;
    case SimModel::Result::NotFound:
        return error(404, QStringLiteral("no such wallbox"));
    case SimModel::Result::Conflict:
        return error(409, message);
    case SimModel::Result::Invalid:
        return error(400, message);
    }
    // Reads the wallbox again, so the answer shows it after the change and not what was asked for.
    // Should it have been removed in between, the answer is a 404.
    return wallbox(id);
}

// The same list as in state(), but without the count of faults applied so far.
SimAdminApi::Answer SimAdminApi::faults()
{
    QJsonArray active;
    for (const SimFaults::Fault &fault : m_faults->active())
        active.append(faultJson(fault));
    return json(200, QJsonObject{{QStringLiteral("active"), active}, {QStringLiteral("held"), m_faults->held()}});
}

SimAdminApi::Answer SimAdminApi::addFault(const QByteArray &body)
{
    QJsonObject object;
    QString message;
    std::optional<int> status;
    std::optional<int> delay;
    std::optional<int> count;
    if (!readObject(body, &object, &message)
        || !onlyKnownMembers(object, {QStringLiteral("endpoint"), QStringLiteral("status"), QStringLiteral("body"),
                                      QStringLiteral("content_type"), QStringLiteral("delay_ms"),
                                      QStringLiteral("never"), QStringLiteral("count")}, &message)
        || !readInt(object, QStringLiteral("status"), 100, 599, &status, &message)
        || !readInt(object, QStringLiteral("delay_ms"), 0, 3600 * 1000, &delay, &message)
        || !readInt(object, QStringLiteral("count"), 1, 1000000000, &count, &message))
        return error(400, message);

    SimFaults::Fault fault;
    fault.endpoint = object.value(QStringLiteral("endpoint")).toString();
    // Checked against the protocol's own names, so a new endpoint there can be given a fault
    // without a change here.
    if (fault.endpoint != SimFaults::allEndpoints && !SimProtocol::endpointNames().contains(fault.endpoint))
        return error(400, QStringLiteral("\"endpoint\" must be one of %1 or \"all\"")
                              .arg(SimProtocol::endpointNames().join(QStringLiteral(", "))));
    fault.status = status;
    fault.delayMs = delay.value_or(0);
    // Without a "count" the fault gets -1, which faultJson() shows as null; a given count is at
    // least 1, so the two cannot be confused.
    fault.remaining = count.value_or(-1);

    const QJsonValue never = object.value(QStringLiteral("never"));
    // A missing member reads as false below, but a 0 or 1 in place of a boolean is refused and not
    // converted.
    if (!never.isUndefined() && !never.isBool())
        return error(400, QStringLiteral("\"never\" must be true or false"));
    fault.never = never.toBool();

    // A string goes out byte for byte, which makes it possible to send broken JSON. Objects and
    // arrays are written compactly. Null sets an empty body, unlike a missing member, which leaves
    // the body unset. Bare numbers and booleans are refused.
    const QJsonValue bodyValue = object.value(QStringLiteral("body"));
    if (bodyValue.isString())
        fault.body = bodyValue.toString().toUtf8();
    else if (bodyValue.isNull())
        fault.body = QByteArray();
    else if (bodyValue.isObject())
        fault.body = QJsonDocument(bodyValue.toObject()).toJson(QJsonDocument::Compact);
    else if (bodyValue.isArray())
        fault.body = QJsonDocument(bodyValue.toArray()).toJson(QJsonDocument::Compact);
    else if (!bodyValue.isUndefined())
        return error(400, QStringLiteral("\"body\" must be a string (sent as it is), an object, an array or null"));

    const QJsonValue contentType = object.value(QStringLiteral("content_type"));
    // Without this member the fault keeps the content type it was constructed with.
    if (!contentType.isUndefined()) {
        if (!contentType.isString() || contentType.toString().isEmpty())
            return error(400, QStringLiteral("\"content_type\" must be a non-empty string"));
        fault.contentType = contentType.toString().toUtf8();
    }

    // A fault that changes nothing is refused: {"endpoint": "all", "count": 3} has no effect to
    // apply, and neither a delay of 0 nor a content type alone counts as one. A status, even 200,
    // or an empty body does.
    if (!fault.status && !fault.body && fault.delayMs == 0 && !fault.never)
        return error(400, QStringLiteral("a fault needs \"status\", \"body\", \"delay_ms\" or \"never\""));

    // The list hands out the id; it is stored in this copy so that the answer can name it.
    fault.id = m_faults->add(fault);
    return json(201, faultJson(fault));
}

SimAdminApi::Answer SimAdminApi::clearFaults(const QHash<QString, QString> &query)
{
    const QString endpoint = query.value(QStringLiteral("endpoint"));
    // Only an endpoint that was given is checked, so a misspelt one gets a 400 and removes
    // nothing. Without the parameter, clear() receives the empty text.
    if (query.contains(QStringLiteral("endpoint")) && endpoint != SimFaults::allEndpoints
        && !SimProtocol::endpointNames().contains(endpoint))
        return error(400, QStringLiteral("unknown endpoint"));
    return json(200, QJsonObject{{QStringLiteral("removed"), m_faults->clear(endpoint)}});
}

SimAdminApi::Answer SimAdminApi::advance(const QByteArray &body)
{
    QJsonObject object;
    QString message;
    std::optional<double> seconds;
    // The upper bound is 366 days, or 31622400 s, in one call; negative values are refused, so
    // time cannot be turned back here.
    if (!readObject(body, &object, &message)
        || !onlyKnownMembers(object, {QStringLiteral("seconds")}, &message)
        || !readDouble(object, QStringLiteral("seconds"), 0.0, 366.0 * 86400.0, &seconds, &message))
        return error(400, message);
    // An empty body passes the checks above as an object without members, so a missing number has
    // to be caught here, before it is dereferenced.
    if (!seconds)
        return error(400, QStringLiteral("\"seconds\" is missing"));
    return json(200, QJsonObject{{QStringLiteral("model_time_s"), m_model->advance(*seconds)}});
}

// The simulated grid meter reads "phase_1" to "phase_3" and "meter_total" from this object by way
// of /sim/state. Renaming one of them would raise no error there; the missing member would simply
// count as 0.
QJsonObject SimAdminApi::wallboxJson(const SimWallbox::Snapshot &s) const
{
    QJsonValue limit(QJsonValue::Null);
    if (s.limit) {
        limit = QJsonObject{
            {QStringLiteral("value"), s.limit->ampere},
            {QStringLiteral("unit"), QStringLiteral("A")},
            {QStringLiteral("received"), s.limit->received.toString(Qt::ISODateWithMs)},
        };
    }
    QJsonValue car(QJsonValue::Null);
    if (s.car) {
        // The departure is kept as a point in model time, and the client gets what is left of it:
        // 5000 s at model time 3800 s gives 1200. A car with no finite departure shows null, as
        // JSON has no number for infinity.
        const double departsIn = s.car->departAt - s.modelTime;
        // Energies are rounded to whole watt-hours and the state of charge to three decimals:
        // 0.45678 becomes 457 / 1000 = 0.457.
        car = QJsonObject{
            {QStringLiteral("max_current"), s.car->maxCurrent},
            {QStringLiteral("phases"), s.car->phases},
            {QStringLiteral("capacity_wh"), std::round(s.car->capacityWh)},
            {QStringLiteral("energy_wh"), std::round(s.car->energyWh)},
            {QStringLiteral("soc"), std::round(s.car->stateOfCharge() * 1000.0) / 1000.0},
            {QStringLiteral("departs_in_s"), std::isfinite(departsIn) ? QJsonValue(std::round(departsIn)) : QJsonValue(QJsonValue::Null)},
        };
    }
    return QJsonObject{
        {QStringLiteral("id"), s.id},
        {QStringLiteral("max_charging_current"), s.maxChargingCurrent},
        {QStringLiteral("phases"), s.phases},
        {QStringLiteral("status"), s.status},
        {QStringLiteral("stage"), stageName(s.stage)},
        {QStringLiteral("phase_1"), s.phaseCurrents[0]},
        {QStringLiteral("phase_2"), s.phaseCurrents[1]},
        {QStringLiteral("phase_3"), s.phaseCurrents[2]},
        {QStringLiteral("offered_current"), s.offeredCurrent},
        {QStringLiteral("meter_value"), s.meterWh},
        {QStringLiteral("meter_total"), s.meterTotalWh},
        {QStringLiteral("meter_total_reported"), s.meterTotalReportedWh},
        {QStringLiteral("limit"), limit},
        {QStringLiteral("limits_received"), double(s.limitsReceived)},
        {QStringLiteral("out_of_service"), textOrNull(s.outOfService)},
        {QStringLiteral("report_status"), textOrNull(s.reportedStatus)},
        {QStringLiteral("car"), car},
    };
}
