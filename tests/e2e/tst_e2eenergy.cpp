// SPDX-License-Identifier: GPL-3.0-or-later
// The energy view a site's app draws: nymead with the platform's energy experience, which takes
// every thing of the "smartmeterconsumer" interface as a consumer and keeps its power log in
// samples of whole minutes, and draws the power balance from the root meter, the site's grid
// meter ("Energy" JSON-RPC namespace). Every wallbox is a consumer, the gateway is none, a
// charging wallbox's samples are the power the simulator delivered in that minute and the energy
// its meter counted, and the balance is what the simulated site's grid meter (the simulator's
// plugin in sim/gridmeter) reads. The simulator's clock is frozen and moved by the test; the
// minutes are real ones, so the test waits for up to four of them.
#include "e2esystem.h"

#include <QDateTime>
#include <QSet>
#include <QTest>

namespace {
constexpr double volt = 230.0;
constexpr int oneTickMs = 2000 + 1500;
// A sample ends on a full minute and is written within a second of it.
constexpr int sampleWaitMs = 2 * 60 * 1000 + 5000;

const QJsonObject chargingCar{{"max_current", 32}, {"phases", 3}, {"capacity_wh", 60000}, {"energy_wh", 10000}};

struct BalanceSample
{
    qint64 end = 0;
    double consumption = -1;
    double acquisition = -1;
};

struct PowerSample
{
    qint64 end = 0;     // seconds since the epoch: the sample covers the minute before
    double power = -1;  // watt, the minute's mean
    double total = -1;  // kilowatt hours the consumer used since the experience knows it
};
}

class TestE2eEnergy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void powerLogFollowsTheSimulator();
    void cleanupTestCase();

private:
    // The one-minute samples that ended at or after `from` (seconds), by thing id.
    QHash<QString, QList<PowerSample>> samples(qint64 from);
    // Waits for a thing's first sample of a minute that began at or after `from` (seconds).
    PowerSample sampleOfMinuteFrom(const QString &thingId, qint64 from);
    // The power balance's first sample of a minute that began at or after `from` (seconds).
    BalanceSample balanceOfMinuteFrom(qint64 from);
    QJsonObject powerBalance();

    E2eSystem *m_system = nullptr;
    qint64 m_startedAt = 0;
    QString m_meterId;
};

void TestE2eEnergy::initTestCase()
{
    const QString experiences = qEnvironmentVariable("UBRA_ENERGY_EXPERIENCE_DIR");
    QVERIFY2(!experiences.isEmpty(), "UBRA_ENERGY_EXPERIENCE_DIR names no folder");
    m_startedAt = QDateTime::currentSecsSinceEpoch();
    m_system = new E2eSystem(this);
    QVERIFY(m_system->isValid());
    m_system->daemon()->setEnvironmentValue(QStringLiteral("NYMEA_EXPERIENCE_PLUGINS_PATH"), experiences);
    m_system->daemon()->setEnvironmentValue(QStringLiteral("NYMEA_PLUGINS_EXTRA_PATH"), qEnvironmentVariable("UBRA_SIM_PLUGIN_DIR"));
    QVERIFY(!m_system->startWithGateway(3).isEmpty());
    // The "Energy" namespace is there: nymead loaded the experience.
    QCOMPARE(m_system->rpc()->call(QStringLiteral("Energy.GetPowerBalance")).value("status").toString(), QStringLiteral("success"));

    // The site's grid meter, which the experience takes as its root meter.
    const QString meterClassId = m_system->classes()->idOf(QStringLiteral("gridMeter"));
    QVERIFY2(!meterClassId.isEmpty(), "nymead has no grid meter class (UBRA_SIM_PLUGIN_DIR)");
    const QJsonObject added = m_system->rpc()->call(QStringLiteral("Integrations.AddThing"), {
        {QStringLiteral("thingClassId"), meterClassId}, {QStringLiteral("name"), QStringLiteral("Grid")},
        {QStringLiteral("thingParams"), QJsonArray{QJsonObject{
             {QStringLiteral("paramTypeId"), m_system->classes()->typeId(meterClassId, QStringLiteral("paramTypes"), QStringLiteral("simulatorUrl"))},
             {QStringLiteral("value"), m_system->sim()->url()}}}}});
    QCOMPARE(E2eSystem::thingError(added), QStringLiteral("ThingErrorNoError"));
    m_meterId = ThingClasses::normalized(added.value("params").toObject().value("thingId").toString());
    QTRY_COMPARE_WITH_TIMEOUT(ThingClasses::normalized(m_system->rpc()->call(QStringLiteral("Energy.GetRootMeter"))
                                                       .value("params").toObject().value("rootMeterThingId").toString()), m_meterId, 10000);
}

QJsonObject TestE2eEnergy::powerBalance()
{
    return m_system->rpc()->call(QStringLiteral("Energy.GetPowerBalance")).value("params").toObject();
}

BalanceSample TestE2eEnergy::balanceOfMinuteFrom(qint64 from)
{
    BalanceSample found;
    (void)QTest::qWaitFor([&] {
        const QJsonArray entries = m_system->rpc()->call(QStringLiteral("Energy.GetPowerBalanceLogs"),
                                                         {{QStringLiteral("sampleRate"), QStringLiteral("SampleRate1Min")},
                                                          {QStringLiteral("from"), from + 60}})
                .value("params").toObject().value("powerBalanceLogEntries").toArray();
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            if (found.end == 0 || qint64(entry.value("timestamp").toDouble()) < found.end)
                found = {qint64(entry.value("timestamp").toDouble()), entry.value("consumption").toDouble(-1),
                         entry.value("acquisition").toDouble(-1)};
        }
        return found.end > 0;
    }, sampleWaitMs);
    return found;
}

void TestE2eEnergy::cleanupTestCase()
{
    delete m_system;
    m_system = nullptr;
}

QHash<QString, QList<PowerSample>> TestE2eEnergy::samples(qint64 from)
{
    // Without "from" the answer holds a week of empty minutes for each new consumer: the
    // experience fills the time before it knew the thing with samples of 0.
    const QJsonObject reply = m_system->rpc()->call(QStringLiteral("Energy.GetThingPowerLogs"),
                                                    {{QStringLiteral("sampleRate"), QStringLiteral("SampleRate1Min")},
                                                     {QStringLiteral("from"), from}});
    QHash<QString, QList<PowerSample>> result;
    for (const QJsonValue &value : reply.value("params").toObject().value("thingPowerLogEntries").toArray()) {
        const QJsonObject entry = value.toObject();
        result[ThingClasses::normalized(entry.value("thingId").toString())].append(
                    {qint64(entry.value("timestamp").toDouble()), entry.value("currentPower").toDouble(-1),
                     entry.value("totalConsumption").toDouble(-1)});
    }
    for (QList<PowerSample> &list : result)
        std::sort(list.begin(), list.end(), [](const PowerSample &a, const PowerSample &b) { return a.end < b.end; });
    return result;
}

PowerSample TestE2eEnergy::sampleOfMinuteFrom(const QString &thingId, qint64 from)
{
    PowerSample found;
    (void)QTest::qWaitFor([&] {
        for (const PowerSample &sample : samples(from + 60).value(thingId)) {
            found = sample;
            return true;
        }
        return false;
    }, sampleWaitMs);
    return found;
}

void TestE2eEnergy::powerLogFollowsTheSimulator()
{
    QHash<QString, QJsonObject> wallboxes = m_system->wallboxes();
    QCOMPARE(wallboxes.count(), 3);
    const QString charging = m_system->wallboxThingId("WB-0001");
    auto state = [&](const char *name) { return m_system->stateValue(charging, name).toDouble(); };

    // A car charges at 32 A on three phases; the meter's first moves make the total non-zero
    // before the first full minute (the experience counts from the first reading it sees).
    QCOMPARE(m_system->sim()->admin("POST", "/sim/wallboxes/WB-0001", {{"car", chargingCar}}).status, 200);
    QVERIFY(m_system->sim()->advance(6));
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower"), 3 * 32 * volt, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(state("sessionEnergy") > 0, 10000);
    QVERIFY(m_system->sim()->advance(3));
    QTRY_VERIFY_WITH_TIMEOUT(state("totalEnergyConsumed") > 0, 10000);
    // The site draws from the grid what the wallbox draws.
    QTRY_COMPARE_WITH_TIMEOUT(powerBalance().value("currentPowerAcquisition").toDouble(), 3 * 32 * volt, 10000);
    QCOMPARE(powerBalance().value("currentPowerConsumption").toDouble(), 3 * 32 * volt);
    const qint64 fullPowerFrom = QDateTime::currentSecsSinceEpoch() + 1;

    // A minute at full power: every wallbox is a consumer with a sample, the gateway is none.
    const PowerSample full = sampleOfMinuteFrom(charging, fullPowerFrom);
    QVERIFY2(full.end > 0, "no sample of a minute at full power");
    const QHash<QString, QList<PowerSample>> all = samples(m_startedAt);
    QSet<QString> wallboxIds;
    for (const QJsonObject &wallbox : wallboxes)
        wallboxIds.insert(ThingClasses::normalized(wallbox.value("id").toString()));
    // The experience logs its root meter as well.
    QCOMPARE(QSet<QString>(all.keyBegin(), all.keyEnd()), wallboxIds + QSet<QString>{m_meterId});
    QCOMPARE(full.power, 3 * 32 * volt);
    const BalanceSample fullBalance = balanceOfMinuteFrom(fullPowerFrom);
    QCOMPARE(fullBalance.consumption, 3 * 32 * volt);
    QCOMPARE(fullBalance.acquisition, 3 * 32 * volt);
    for (const QString &infraId : {QStringLiteral("WB-0002"), QStringLiteral("WB-0003")}) {
        for (const PowerSample &sample : all.value(m_system->wallboxThingId(infraId)))
            QCOMPARE(sample.power, 0.0);
    }

    // The meter moves on by what the simulator delivers; the energy manager lowers the current.
    const double totalBefore = state("totalEnergyConsumed");
    const double meterBefore = m_system->sim()->wallbox("WB-0001").value("meter_value").toDouble();
    for (int step = 0; step < 2; ++step) {
        const double total = state("totalEnergyConsumed");
        QVERIFY(m_system->sim()->advance(3));
        QTRY_VERIFY_WITH_TIMEOUT(state("totalEnergyConsumed") > total, 10000);
    }
    const double delivered = (m_system->sim()->wallbox("WB-0001").value("meter_value").toDouble() - meterBefore) / 1000;
    QVERIFY(qAbs(state("totalEnergyConsumed") - totalBefore - delivered) < 1e-9);
    const qint64 actionAt = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(E2eSystem::thingError(m_system->executeAction(charging, "maxChargingCurrent", 10)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower"), 3 * 10 * volt, 3 * oneTickMs);
    QTRY_COMPARE_WITH_TIMEOUT(powerBalance().value("currentPowerConsumption").toDouble(), 3 * 10 * volt, 10000);
    const qint64 lowPowerFrom = QDateTime::currentSecsSinceEpoch() + 1;

    // A minute at 10 A: its sample is that power, and its energy is the first sample's and what
    // the meter counted since.
    const PowerSample low = sampleOfMinuteFrom(charging, lowPowerFrom);
    QVERIFY2(low.end > 0, "no sample of a minute at 10 A");
    QCOMPARE(low.power, 3 * 10 * volt);
    QCOMPARE(balanceOfMinuteFrom(lowPowerFrom).consumption, 3 * 10 * volt);
    QVERIFY2(qAbs(low.total - full.total - delivered) < 1e-9,
             qPrintable(QStringLiteral("%1 kWh after %2 kWh; the meter counted %3 kWh").arg(low.total).arg(full.total).arg(delivered)));
    // The minutes between: at full power until the action, then means of the two powers.
    for (const PowerSample &sample : samples(full.end).value(charging)) {
        if (sample.end <= full.end || sample.end >= low.end)
            continue;
        if (sample.end <= actionAt)
            QCOMPARE(sample.power, full.power);
        else
            QVERIFY2(sample.power >= low.power && sample.power <= full.power,
                     qPrintable(QStringLiteral("%1 W in the minute to %2").arg(sample.power).arg(sample.end)));
    }
}

QTEST_GUILESS_MAIN(TestE2eEnergy)
#include "tst_e2eenergy.moc"
