// SPDX-License-Identifier: GPL-3.0-or-later
#include "benchfleet.h"

#include "networkhandler.h"

#include <integrations/thingmanagerimplementation.h>

#include <cmath>

#include <QDateTime>
#include <QVector>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMap>
#include <QEventLoop>
#include <QTimer>

namespace {

// Builds a gateway with N wallboxes in the harness and supplies two fixed, alternating sets of
// readings for them. The free functions derive each reading from a wallbox index and a variant,
// and both the JSON replies and the direct state writes draw on them, so the two paths stay
// comparable. create() fills the id list, thing list and logged states that the other methods
// walk. Poll replies arrive through the event loop, and a counter raised on valuesReceived is what
// waitForValues() checks after tick().
QString infraId(int index)
{
    return QStringLiteral("evse-%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

// Ampere, watt-hours, time: the second variant is the same car two seconds later. Each wallbox
// reports its own last meter reading, so the times differ between wallboxes. A total grows only
// by a rise above the session's highest reading: the first variant's meter is that of a session
// just begun, so that every second reply adds to the total (a charging wallbox's meter rises with
// every reply, which two bodies in turn cannot show).
double shift(int variant) { return variant == 0 ? 0.0 : 0.3; }
// Phase 2 falls while the other two rise, so the currents do not cancel out: 15.9 + 16.1 + 15.7 =
// 47.7 A for variant 0, 16.2 + 15.8 + 16.0 = 48.0 A for variant 1. The power derived from the sum
// therefore changes too, which replyBenchmark() checks before it measures.
double phase(int phase, int variant) { return (phase == 2 ? 16.1 - shift(variant) : (phase == 1 ? 15.9 : 15.7) + shift(variant)); }
double meterValue(int index, int variant) { return 2.0 + index * 0.1 + (variant == 0 ? 0.0 : 12.5); }
QDateTime timestamp(int index, int variant)
{
    // Index 2 gives 12:00:00.074 for variant 0 and 12:00:02.074 for variant 1. The variants lie
    // exactly 2000 ms apart, so they still differ once writeStates() cuts them to whole seconds.
    return QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC).addMSecs(index * 37 + (variant == 0 ? 0 : 2000));
}

QJsonObject wallboxValues(int index, int variant)
{
    return QJsonObject{
        {QStringLiteral("timestamp"), timestamp(index, variant).toString(Qt::ISODateWithMs)},
        {QStringLiteral("phase_1"), phase(1, variant)},
        {QStringLiteral("phase_2"), phase(2, variant)},
        {QStringLiteral("phase_3"), phase(3, variant)},
        {QStringLiteral("meter_value"), meterValue(index, variant)},
        {QStringLiteral("status"), QStringLiteral("Charging")},
    };
}

QJsonObject valuesObject(int count, int variant)
{
    QJsonObject values;
    for (int i = 0; i < count; ++i)
        values.insert(infraId(i), wallboxValues(i, variant));
    return values;
}

} // namespace

std::unique_ptr<BenchFleet> BenchFleet::create(int wallboxCount, QString *error)
{
    // The constructor is private, so std::make_unique cannot reach it. On an early return the
    // unique_ptr destroys the half-built fleet.
    std::unique_ptr<BenchFleet> fleet(new BenchFleet());
    fleet->m_harness = std::make_unique<PluginHarness>();
    // The harness records debug lines for tests; nymead has them off unless asked. The log
    // engine's and D-Bus's complaints about what is not there are the harness's as well.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nLogEngine.info=false\nLogEngine.warning=false\n"
                                                    "DBus.warning=false"));
    QMap<QString, int> group;
    for (int i = 0; i < wallboxCount; ++i) {
        fleet->m_infraIds.append(infraId(i));
        group.insert(infraId(i), 32);
    }
    // Comes before addGateway(), so that the group and its first values are in place when the
    // gateway is set up.
    fleet->m_harness->serveGroup(group, valuesObject(wallboxCount, 0));
    if (!fleet->m_harness->addGateway()) {
        *error = QStringLiteral("the gateway with %1 wallboxes could not be set up").arg(wallboxCount);
        return nullptr;
    }
    if (!PluginHarness::waitFor([&] { return fleet->m_harness->pollTimer() != nullptr; })) {
        *error = QStringLiteral("the poll timer did not start");
        return nullptr;
    }
    for (const QString &id : fleet->m_infraIds) {
        Thing *wallbox = fleet->m_harness->wallbox(id);
        fleet->m_wallboxThings.append(wallbox);
        // Recorded before any benchmark switches logging off, as setStateLogging() needs this list
        // to switch the same states on again.
        fleet->m_loggedStates.insert(wallbox->id(), wallbox->loggedStateTypeIds());
    }
    // The lambda keeps the object's address, which stays valid when the unique_ptr is moved to the
    // caller; a reference to the local `fleet` would dangle. Signals that a benchmark emits by
    // hand are counted as well, so callers start from valuesSeen(), not from zero.
    BenchFleet *raw = fleet.get();
    QObject::connect(fleet->networkHandler(), &NetworkHandler::valuesReceived, fleet->m_harness.get(),
                     [raw] { ++raw->m_valuesSeen; });
    return fleet;
}

BenchFleet::~BenchFleet() = default;

NetworkHandler *BenchFleet::networkHandler() const
{
    return m_harness->inspect().networkHandler();
}

QByteArray BenchFleet::valuesReply(int variant) const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("success"), true},
                                     {QStringLiteral("values"), valuesObject(m_infraIds.count(), variant)}})
            .toJson(QJsonDocument::Compact);
}

QJsonObject BenchFleet::limitsBody() const
{
    // Returned as an object, not as text, so that PollSerialiseFloor can time the serialising
    // alone.
    QJsonObject limits;
    for (const QString &id : m_infraIds)
        limits.insert(id, QJsonObject{{QStringLiteral("value"), double(limitCurrent)}, {QStringLiteral("unit"), QStringLiteral("A")}});
    return QJsonObject{{QStringLiteral("limits"), limits}, {QStringLiteral("secret"), PluginHarness::groupSecret}};
}

QJsonObject BenchFleet::valuesRequestBody() const
{
    return QJsonObject{{QStringLiteral("evse_ids"), QJsonArray::fromStringList(m_infraIds)},
                       {QStringLiteral("secret"), PluginHarness::groupSecret}};
}

bool BenchFleet::limitEveryWallbox()
{
    for (const QString &id : qAsConst(m_infraIds)) {
        Thing *wallbox = m_harness->wallbox(id);
        if (!wallbox)
            return false;
        // A writable state's action and its param share the state's id.
        const StateTypeId stateTypeId = wallbox->state(QStringLiteral("maxChargingCurrent")).stateTypeId();
        // Benchmarks call this again on the same fleet; wallboxes already at 16 A cost no further
        // action.
        if (wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toDouble() == limitCurrent)
            continue;
        PluginHarnessJob *job = m_harness->executeAction(wallbox->id(), ActionTypeId(stateTypeId),
                                                         ParamList{Param(ParamTypeId(stateTypeId), limitCurrent)});
        // The error is read only if the job finished in time, and before the job is handed to
        // deleteLater().
        const bool done = job->waitForFinished(10000) && job->thingError() == Thing::ThingErrorNoError;
        job->deleteLater();
        if (!done)
            return false;
    }
    return true;
}

bool BenchFleet::queueLimits()
{
    // A refresh that queued limits for only some of the wallboxes counts as a failure.
    return m_harness->refresh() && m_harness->inspect().chargeLimits().count() == m_infraIds.count();
}

bool BenchFleet::tick()
{
    return m_harness->tick();
}

bool BenchFleet::waitForValues(int count)
{
    // An event loop that ends on the reply: QTest::qWaitFor would sleep in steps of 10 ms.
    QEventLoop loop;
    // `count` is a total since create(), not a number of further replies. Being queued, the check
    // runs after the emitting call has returned to the loop, when the counter is already raised.
    // With the loop as context, the connection ends with this function and its captured
    // references.
    QObject::connect(networkHandler(), &NetworkHandler::valuesReceived, &loop, [&] {
        if (m_valuesSeen >= count)
            loop.quit();
    }, Qt::QueuedConnection);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    // If the count is already reached, no further signal need come, and the loop would run until
    // the 10 s timer.
    if (m_valuesSeen < count)
        loop.exec();
    return m_valuesSeen >= count;
}

void BenchFleet::writeStates(int variant)
{
    for (int i = 0; i < m_infraIds.count(); ++i) {
        Thing *thing = m_wallboxThings.at(i);
        const double phases[3] = {phase(1, variant), phase(2, variant), phase(3, variant)};
        thing->setStateValue(QStringLiteral("connected"), true);
        thing->setStateValue(QStringLiteral("timestamp"), timestamp(i, variant).toSecsSinceEpoch());
        // Watt-hours to kilowatt-hours: wallbox 0 in variant 1 has 14.5 Wh, so 0.0145 here and
        // 100.0145 in the total below.
        thing->setStateValue(QStringLiteral("sessionEnergy"), meterValue(i, variant) / 1000.0);
        thing->setStateValue(QStringLiteral("totalEnergyConsumed"), 100.0 + meterValue(i, variant) / 1000.0);
        thing->setStateValue(QStringLiteral("state"), QStringLiteral("Charging"));
        thing->setStateValue(QStringLiteral("pluggedIn"), true);
        thing->setStateValue(QStringLiteral("charging"), true);
        // Ampere times 230 V, rounded up to whole watts: about 10971 W for variant 0 and 11040 W
        // for variant 1.
        thing->setStateValue(QStringLiteral("currentPower"), std::ceil((phases[0] + phases[1] + phases[2]) * 230.0));
        thing->setStateValue(QStringLiteral("currentPhaseA"), phases[0]);
        thing->setStateValue(QStringLiteral("currentPhaseB"), phases[1]);
        thing->setStateValue(QStringLiteral("currentPhaseC"), phases[2]);
        thing->setStateValue(QStringLiteral("phaseCount"), 3u);
    }
}

void BenchFleet::setCoreListening(bool listening)
{
    // Needed for correctness, not only speed: connecting twice would make the core handle every
    // change twice.
    if (listening == m_coreListening)
        return;
    m_coreListening = listening;
    ThingManagerImplementation *manager = m_harness->manager();
    for (Thing *wallbox : m_harness->wallboxes()) {
        if (!listening) {
            // The null slot cuts all of the manager's connections to this signal; other receivers
            // keep theirs.
            QObject::disconnect(wallbox, &Thing::stateValueChanged, manager, nullptr);
            continue;
        }
        // The core's slot is private; by name, it is the connection the core made itself.
        QObject::connect(wallbox, SIGNAL(stateValueChanged(StateTypeId,QVariant,QVariant,QVariant)),
                         manager, SLOT(slotThingStateValueChanged(StateTypeId,QVariant,QVariant,QVariant)));
    }
}

bool BenchFleet::setStateLogging(bool logging)
{
    if (logging == m_stateLogging)
        return true;
    m_stateLogging = logging;
    // Walks the states recorded in create(), so that switching on leaves alone those the core did
    // not log by default.
    for (auto it = m_loggedStates.constBegin(); it != m_loggedStates.constEnd(); ++it) {
        for (const StateTypeId &stateTypeId : it.value()) {
            if (m_harness->manager()->setStateLogging(it.key(), stateTypeId, logging) != Thing::ThingErrorNoError)
                return false;
        }
    }
    return true;
}

double BenchFleet::firstWallboxPower() const
{
    Thing *wallbox = m_harness->wallbox(m_infraIds.first());
    // The -1 for a wallbox not found fails the caller's check for a positive power. The fleet must
    // hold at least one wallbox, as first() needs a non-empty list.
    return wallbox ? wallbox->stateValue(QStringLiteral("currentPower")).toDouble() : -1;
}
