// SPDX-License-Identifier: GPL-3.0-or-later
#include "benchfleet.h"

#include "networkhandler.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMap>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace {

QString infraId(int index)
{
    return QStringLiteral("evse-%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

QJsonObject wallboxValues(int index, int variant)
{
    // Ampere, watt-hours: the second variant is the same car two seconds later.
    const double shift = variant == 0 ? 0.0 : 0.3;
    return QJsonObject{
        // Each wallbox reports its own last meter reading, so the times differ between wallboxes.
        {QStringLiteral("timestamp"), QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC)
                                          .addMSecs(index * 37 + (variant == 0 ? 0 : 2000)).toString(Qt::ISODateWithMs)},
        {QStringLiteral("phase_1"), 15.9 + shift},
        {QStringLiteral("phase_2"), 16.1 - shift},
        {QStringLiteral("phase_3"), 15.7 + shift},
        {QStringLiteral("meter_value"), 2500.0 + index + (variant == 0 ? 0.0 : 12.5)},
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
    std::unique_ptr<BenchFleet> fleet(new BenchFleet());
    fleet->m_harness = std::make_unique<PluginHarness>();
    // The harness records debug lines for tests; a daemon has them off unless asked.
    QLoggingCategory::setFilterRules(QStringLiteral("Ubra.debug=false\nHost.debug=false\nPlatform.debug=false"));
    QMap<QString, int> group;
    for (int i = 0; i < wallboxCount; ++i) {
        fleet->m_infraIds.append(infraId(i));
        group.insert(infraId(i), 32);
    }
    fleet->m_harness->serveGroup(group, valuesObject(wallboxCount, 0));
    if (!fleet->m_harness->addGateway()) {
        *error = QStringLiteral("the gateway with %1 wallboxes could not be set up").arg(wallboxCount);
        return nullptr;
    }
    if (!QTest::qWaitFor([&] { return fleet->m_harness->pollTimer() != nullptr; }, 10000)) {
        *error = QStringLiteral("the poll timer did not start");
        return nullptr;
    }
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
    QJsonObject limits;
    for (const QString &id : m_infraIds)
        limits.insert(id, QJsonObject{{QStringLiteral("value"), 32.0}, {QStringLiteral("unit"), QStringLiteral("A")}});
    return QJsonObject{{QStringLiteral("limits"), limits}, {QStringLiteral("secret"), PluginHarness::groupSecret}};
}

QJsonObject BenchFleet::valuesRequestBody() const
{
    return QJsonObject{{QStringLiteral("evse_ids"), QJsonArray::fromStringList(m_infraIds)},
                       {QStringLiteral("secret"), PluginHarness::groupSecret}};
}

bool BenchFleet::actOnce()
{
    Thing *wallbox = m_harness->wallbox(m_infraIds.first());
    if (!wallbox)
        return false;
    const StateTypeId id = wallbox->state(QStringLiteral("power")).stateTypeId();
    const bool power = wallbox->stateValue(QStringLiteral("power")).toBool();
    ThingJob *job = m_harness->manager()->executeAction(wallbox->id(), ActionTypeId(id),
                                                        ParamList{Param(ParamTypeId(id), power)});
    return job->waitForFinished(10000) && job->thingError() == Thing::ThingErrorNoError;
}

bool BenchFleet::queueLimits()
{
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
    QObject::connect(networkHandler(), &NetworkHandler::valuesReceived, &loop, [&] {
        if (m_valuesSeen >= count)
            loop.quit();
    }, Qt::QueuedConnection);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (m_valuesSeen < count)
        loop.exec();
    return m_valuesSeen >= count;
}

double BenchFleet::firstWallboxPower() const
{
    Thing *wallbox = m_harness->wallbox(m_infraIds.first());
    return wallbox ? wallbox->stateValue(QStringLiteral("currentPower")).toDouble() : -1;
}
