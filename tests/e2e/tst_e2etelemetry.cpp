// SPDX-License-Identifier: GPL-3.0-or-later
// Telemetry and control end to end: wallbox states follow the simulator, and the energy
// manager's actions reach the simulator with the next poll and come back as power.
// The simulator's clock is frozen and moved by the tests, so every number is exact.
#include "e2esystem.h"

#include <QElapsedTimer>
#include <QTest>

namespace {
constexpr int pollPeriodMs = 2000;
// A poll that is due is sent at once; this margin covers the request and the reply on loopback.
constexpr int oneTickMs = pollPeriodMs + 1500;
constexpr double volt = 230.0;

const QJsonObject chargingCar{{"max_current", 32}, {"phases", 3}, {"capacity_wh", 60000}, {"energy_wh", 10000}};
}

class TestE2eTelemetry : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statesFollowTheSimulator();
    void actionReachesTheSimulatorWithinOneTick();

private:
    bool carCharging(const QString &infraId);
    double limitInSim(const QString &infraId);

    E2eSystem *m_system = nullptr;
    QString m_gatewayId;
};

void TestE2eTelemetry::init()
{
    m_system = new E2eSystem(this);
    m_gatewayId = m_system->startWithGateway(2);
    QVERIFY(!m_gatewayId.isEmpty());
    // Connected once the first poll's values arrived.
    const QString wallbox = m_system->wallboxThingId("WB-0001");
    QTRY_COMPARE_WITH_TIMEOUT(m_system->stateValue(wallbox, "connected").toBool(), true, 10000);
    QCOMPARE(m_system->stateValue(wallbox, "state").toString(), QStringLiteral("Available"));
}

void TestE2eTelemetry::cleanup()
{
    delete m_system;
    m_system = nullptr;
}

bool TestE2eTelemetry::carCharging(const QString &infraId)
{
    // A car plugs in (Preparing for 5 s of model time), then the session starts.
    return m_system->sim()->admin("POST", "/sim/wallboxes/" + infraId, {{"car", chargingCar}}).status == 200
            && m_system->sim()->advance(6)
            && m_system->sim()->wallbox(infraId).value("status").toString() == QLatin1String("Charging");
}

double TestE2eTelemetry::limitInSim(const QString &infraId)
{
    const QJsonValue limit = m_system->sim()->wallbox(infraId).value("limit");
    return limit.isObject() ? limit.toObject().value("value").toDouble() : -1;
}

void TestE2eTelemetry::statesFollowTheSimulator()
{
    const QString wallbox = m_system->wallboxThingId("WB-0001");
    auto state = [&](const char *name) { return m_system->stateValue(wallbox, name); };
    QCOMPARE(state("charging").toBool(), false);
    QCOMPARE(state("connected").toBool(), true);

    // A car arrives; a client that listens hears of it from nymead's state notification.
    const QString classId = m_system->thing(wallbox).value("thingClassId").toString();
    const QString stateTypeId = m_system->classes()->typeId(classId, "stateTypes", "state");
    QVERIFY(!stateTypeId.isEmpty());
    QCOMPARE(m_system->sim()->admin("POST", "/sim/wallboxes/WB-0001", {{"car", chargingCar}}).status, 200);
    QVERIFY(m_system->rpc()->waitForNotification([&](const QJsonObject &notification) {
        const QJsonObject params = notification.value("params").toObject();
        return notification.value("notification").toString() == QLatin1String("Integrations.StateChanged")
                && ThingClasses::normalized(params.value("thingId").toString()) == wallbox
                && ThingClasses::normalized(params.value("stateTypeId").toString()) == stateTypeId
                && params.value("value").toString() == QLatin1String("Preparing");
    }, 10000));
    QCOMPARE(state("state").toString(), QStringLiteral("Preparing"));
    QCOMPARE(state("pluggedIn").toBool(), true);
    QCOMPARE(state("charging").toBool(), false);

    // It charges at the wallbox's maximum, 32 A on three phases.
    QVERIFY(m_system->sim()->advance(6));
    QTRY_COMPARE_WITH_TIMEOUT(state("state").toString(), QStringLiteral("Charging"), 10000);
    QCOMPARE(state("charging").toBool(), true);
    QCOMPARE(state("currentPhaseA").toDouble(), 32.0);
    QCOMPARE(state("currentPhaseB").toDouble(), 32.0);
    QCOMPARE(state("currentPhaseC").toDouble(), 32.0);
    QCOMPARE(state("phaseCount").toInt(), 3);
    QCOMPARE(state("currentPower").toDouble(), 3 * 32 * volt);

    // Model time in steps a wallbox can deliver in the real time between two polls (a meter
    // that runs ahead of that is not believed): the session meter grows, and the total with it.
    QTRY_VERIFY_WITH_TIMEOUT(state("sessionEnergy").toDouble() > 0, 10000);
    double session = state("sessionEnergy").toDouble();
    for (int step = 0; step < 2; ++step) {
        QVERIFY(m_system->sim()->advance(3));
        QTRY_VERIFY_WITH_TIMEOUT(state("sessionEnergy").toDouble() > session, 10000);
        session = state("sessionEnergy").toDouble();
    }
    const double expectedWh = double(m_system->sim()->wallbox("WB-0001").value("meter_value").toInt());
    QCOMPARE(qRound(session * 1000), qRound(expectedWh));
    QTRY_VERIFY_WITH_TIMEOUT(state("totalEnergyConsumed").toDouble() > 0, 10000);
    const double total = state("totalEnergyConsumed").toDouble();

    // The battery is full: the car pauses (SuspendedEV), no current, no power.
    const QJsonObject full{{"capacity_wh", 60000}, {"energy_wh", 60000}};
    QCOMPARE(m_system->sim()->admin("POST", "/sim/wallboxes/WB-0001", {{"car", full}}).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(state("state").toString(), QStringLiteral("SuspendedEV"), 10000);
    QCOMPARE(state("charging").toBool(), false);
    QCOMPARE(state("currentPower").toDouble(), 0.0);
    QCOMPARE(state("currentPhaseA").toDouble(), 0.0);

    // It leaves: Finishing, then Available again after 15 s of model time.
    QCOMPARE(m_system->sim()->admin("POST", "/sim/wallboxes/WB-0001", {{"car", "leave"}}).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(state("state").toString(), QStringLiteral("Finishing"), 10000);
    QVERIFY(m_system->sim()->advance(16));
    QTRY_COMPARE_WITH_TIMEOUT(state("state").toString(), QStringLiteral("Available"), 10000);
    QCOMPARE(state("charging").toBool(), false);
    QCOMPARE(state("sessionEnergy").toDouble(), 0.0);
    // The end of the session takes nothing from the total.
    QCOMPARE(state("totalEnergyConsumed").toDouble(), total);

    // The other wallbox saw none of it.
    QCOMPARE(m_system->stateValue(m_system->wallboxThingId("WB-0002"), "state").toString(), QStringLiteral("Available"));
}

// The energy manager's path: an action on a wallbox thing reaches the backend with the next poll
// (at most one 2 s tick later), and the wallbox's power follows in the states.
void TestE2eTelemetry::actionReachesTheSimulatorWithinOneTick()
{
    QVERIFY(carCharging("WB-0001"));
    const QString wallbox = m_system->wallboxThingId("WB-0001");
    auto state = [&](const char *name) { return m_system->stateValue(wallbox, name); };
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower").toDouble(), 3 * 32 * volt, 10000);
    QCOMPARE(limitInSim("WB-0001"), -1.0); // nothing sent yet

    // 10 A: the thing shows it at once, the simulator has it within one tick.
    QElapsedTimer sinceAction;
    sinceAction.start();
    QJsonObject reply = m_system->executeAction(wallbox, "maxChargingCurrent", 10);
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorNoError"));
    QCOMPARE(state("maxChargingCurrent").toInt(), 10);
    QCOMPARE(state("power").toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(limitInSim("WB-0001"), 10.0, oneTickMs);
    qInfo("The limit of 10 A reached the simulator %lld ms after the action", sinceAction.elapsed());
    // ... and the power follows with the next poll's values: 10 A on three phases.
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower").toDouble(), 3 * 10 * volt, 2 * oneTickMs);
    QCOMPARE(state("currentPhaseA").toDouble(), 10.0);
    QCOMPARE(state("state").toString(), QStringLiteral("Charging"));
    // Only the wallbox that was acted on got a limit.
    QCOMPARE(limitInSim("WB-0002"), -1.0);

    // Charging off: the limit 0 pauses the session (SuspendedEVSE).
    sinceAction.restart();
    reply = m_system->executeAction(wallbox, "power", false);
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorNoError"));
    QCOMPARE(state("power").toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(limitInSim("WB-0001"), 0.0, oneTickMs);
    qInfo("The limit of 0 A reached the simulator %lld ms after the action", sinceAction.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(state("state").toString(), QStringLiteral("SuspendedEVSE"), 2 * oneTickMs);
    QCOMPARE(state("charging").toBool(), false);
    QCOMPARE(state("currentPower").toDouble(), 0.0);

    // Charging on: the current set before goes out with the next tick, as the stop did.
    sinceAction.restart();
    reply = m_system->executeAction(wallbox, "power", true);
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorNoError"));
    QCOMPARE(state("power").toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(limitInSim("WB-0001"), 10.0, oneTickMs);
    qInfo("The limit of 10 A reached the simulator %lld ms after charging was switched on", sinceAction.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower").toDouble(), 3 * 10 * volt, 2 * oneTickMs);
    QCOMPARE(state("charging").toBool(), true);

    // A value outside the wallbox's range never reaches the plugin: nymead checks the action
    // against the state's bounds, which for WB-0001 end at its 32 A.
    reply = m_system->executeAction(wallbox, "maxChargingCurrent", 33);
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorInvalidParameter"));
    reply = m_system->executeAction(wallbox, "maxChargingCurrent", 5);
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorInvalidParameter"));
    QCOMPARE(state("maxChargingCurrent").toInt(), 10);
    QCOMPARE(limitInSim("WB-0001"), 10.0);
}

QTEST_GUILESS_MAIN(TestE2eTelemetry)
#include "tst_e2etelemetry.moc"
