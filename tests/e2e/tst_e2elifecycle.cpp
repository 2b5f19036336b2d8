// SPDX-License-Identifier: GPL-3.0-or-later
// The gateway's life end to end: nymead restarted (things, cached totals and the limits the
// energy manager set come back), a wallbox leaving the group, the gateway removed, its backend
// changed.
#include "e2esystem.h"

#include <QJsonArray>
#include <QTest>

class TestE2eLifecycle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void restartRestoresThings();
    void wallboxLeftTheGroupIsRetiredAtTheNextSetup();
    void removingTheGatewayStopsAllTraffic();
    void reconfigureMovesTheGateway_data();
    void reconfigureMovesTheGateway();

private:
    E2eSystem *m_system = nullptr;
    QString m_gatewayId;
};

void TestE2eLifecycle::init()
{
    m_system = new E2eSystem(this);
    m_gatewayId = m_system->startWithGateway(3);
    QVERIFY(!m_gatewayId.isEmpty());
}

void TestE2eLifecycle::cleanup()
{
    delete m_system;
    m_system = nullptr;
}

void TestE2eLifecycle::restartRestoresThings()
{
    // A session with some energy, so that there is a total to keep.
    const QString wallbox = m_system->wallboxThingId("WB-0001");
    const QJsonObject car{{"max_current", 32}, {"phases", 3}, {"capacity_wh", 60000}, {"energy_wh", 0}};
    QCOMPARE(m_system->sim()->admin("POST", "/sim/wallboxes/WB-0001", {{"car", car}}).status, 200);
    QVERIFY(m_system->sim()->advance(66));
    QTRY_VERIFY_WITH_TIMEOUT(m_system->stateValue(wallbox, "sessionEnergy").toDouble() > 0, 10000);
    // A step that a wallbox can deliver between two polls: a meter that runs ahead is not believed.
    QVERIFY(m_system->sim()->advance(3));
    QTRY_VERIFY_WITH_TIMEOUT(m_system->stateValue(wallbox, "totalEnergyConsumed").toDouble() > 0, 10000);
    QCOMPARE(E2eSystem::thingError(m_system->executeAction(wallbox, "maxChargingCurrent", 10)), QStringLiteral("ThingErrorNoError"));
    // A second wallbox held at 6 A, a third never given a limit.
    const QString held = m_system->wallboxThingId("WB-0002");
    QCOMPARE(E2eSystem::thingError(m_system->executeAction(held, "maxChargingCurrent", 6)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(m_system->sim()->wallbox("WB-0002").value("limit").toObject().value("value").toDouble(), 6.0, 5000);

    QHash<QString, QString> classes;
    for (const QJsonValue &thing : m_system->things())
        classes.insert(thing.toObject().value("id").toString(), thing.toObject().value("className").toString());
    const double total = m_system->stateValue(wallbox, "totalEnergyConsumed").toDouble();

    QVERIFY(m_system->restartDaemon());
    QTRY_COMPARE_WITH_TIMEOUT(m_system->thing(m_gatewayId).value("setupStatus").toString(), QStringLiteral("ThingSetupStatusComplete"), 10000);
    QHash<QString, QString> restored;
    for (const QJsonValue &thing : m_system->things())
        restored.insert(thing.toObject().value("id").toString(), thing.toObject().value("className").toString());
    QCOMPARE(restored, classes);
    QCOMPARE(ThingClasses::normalized(m_system->thing(wallbox).value("parentId").toString()), m_gatewayId);
    // The cached total comes back, and so do the limits the energy manager set.
    QCOMPARE(m_system->stateValue(wallbox, "totalEnergyConsumed").toDouble(), total);
    const QString untouched = m_system->wallboxThingId("WB-0003");
    for (const QString &id : {wallbox, held, untouched})
        QTRY_COMPARE_WITH_TIMEOUT(m_system->thing(id).value("setupStatus").toString(), QStringLiteral("ThingSetupStatusComplete"), 10000);
    QCOMPARE(m_system->stateValue(wallbox, "maxChargingCurrent").toInt(), 10);
    QCOMPARE(m_system->stateValue(wallbox, "power").toBool(), true);
    QCOMPARE(m_system->stateValue(held, "maxChargingCurrent").toInt(), 6);
    QCOMPARE(m_system->stateValue(held, "power").toBool(), true);
    QCOMPARE(m_system->stateValue(untouched, "maxChargingCurrent").toInt(), 32);
    QCOMPARE(m_system->stateValue(untouched, "power").toBool(), true);
    // And it works as before: values flow, actions reach the backend.
    QTRY_COMPARE_WITH_TIMEOUT(m_system->stateValue(wallbox, "state").toString(), QStringLiteral("Charging"), 10000);
    const int heldReceived = m_system->sim()->wallbox("WB-0002").value("limits_received").toInt();
    QCOMPARE(E2eSystem::thingError(m_system->executeAction(wallbox, "maxChargingCurrent", 8)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(m_system->sim()->wallbox("WB-0001").value("limit").toObject().value("value").toDouble(), 8.0, 5000);
    // That action keeps the refresh going, which repeats the held wallbox's 6 A (not its maximum,
    // which would lift what load management set) and sends nothing to the untouched one.
    QTRY_VERIFY_WITH_TIMEOUT(m_system->sim()->wallbox("WB-0002").value("limits_received").toInt() > heldReceived, 20000 + 3500);
    QCOMPARE(m_system->sim()->wallbox("WB-0002").value("limit").toObject().value("value").toDouble(), 6.0);
    QCOMPARE(m_system->sim()->wallbox("WB-0003").value("limits_received").toInt(), 0);
}

void TestE2eLifecycle::wallboxLeftTheGroupIsRetiredAtTheNextSetup()
{
    const QHash<QString, QJsonObject> before = m_system->wallboxes();
    QCOMPARE(m_system->sim()->admin("DELETE", "/sim/wallboxes/WB-0002").status, 200);
    // Until the next setup the thing stays, not connected.
    const QString leaving = before.value("WB-0002").value("id").toString();
    QTRY_COMPARE_WITH_TIMEOUT(m_system->stateValue(leaving, "connected").toBool(), false, 10000);
    QCOMPARE(m_system->wallboxes().count(), 3);

    QVERIFY(m_system->restartDaemon());
    QTRY_COMPARE_WITH_TIMEOUT(m_system->wallboxes().count(), 2, 15000);
    const QHash<QString, QJsonObject> after = m_system->wallboxes();
    QVERIFY(!after.contains("WB-0002"));
    QVERIFY(m_system->thing(leaving).isEmpty());
    for (const QString &infraId : {QStringLiteral("WB-0001"), QStringLiteral("WB-0003")}) {
        QCOMPARE(after.value(infraId).value("id"), before.value(infraId).value("id"));
        QCOMPARE(after.value(infraId).value("className"), before.value(infraId).value("className"));
    }

    // A wallbox that joins the group later gets a wallbox thing too, of a class that no restored
    // wallbox holds: nymead sets up the restored wallboxes before the gateway's group information
    // arrives.
    QCOMPARE(m_system->sim()->admin("POST", "/sim/wallboxes", {{"id", "WB-NEW"}, {"max_charging_current", 20}}).status, 201);
    QVERIFY(m_system->restartDaemon());
    QTRY_VERIFY_WITH_TIMEOUT(m_system->wallboxes().contains("WB-NEW"), 15000);
    const QHash<QString, QJsonObject> joined = m_system->wallboxes();
    QVERIFY(joined.value("WB-NEW").value("className").toString().startsWith("wallbox"));
    QSet<QString> classes;
    for (const QJsonObject &wallbox : joined)
        classes.insert(wallbox.value("className").toString());
    QCOMPARE(classes.count(), joined.count());
    QCOMPARE(ThingClasses::normalized(m_system->wallboxes().value("WB-NEW").value("parentId").toString()), m_gatewayId);
    QCOMPARE(m_system->paramValue(m_system->wallboxes().value("WB-NEW"), "maxAllowedCurrent").toInt(), 20);
}

void TestE2eLifecycle::removingTheGatewayStopsAllTraffic()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_system->sim()->requestCount("get_values") > 0, 10000);
    const QJsonObject reply = m_system->rpc()->call("Integrations.RemoveThing", {{"thingId", m_gatewayId}});
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorNoError"));
    QVERIFY(m_system->things().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_system->daemon()->log().contains("thingRemoved() - Deleting networkHandler."), 5000);

    auto total = [&] { return m_system->sim()->state().value("requests").toObject().value("total").toInt(-1); };
    const int requests = total();
    QVERIFY(requests > 0);
    // Two poll periods and more without a single request from the plugin.
    QVERIFY(!QTest::qWaitFor([&] { return total() != requests; }, 5000));

    // nymead restarted finds nothing to set up either.
    QVERIFY(m_system->restartDaemon());
    QVERIFY(m_system->things().isEmpty());
    QVERIFY(!QTest::qWaitFor([&] { return total() != requests; }, 3000));
}

void TestE2eLifecycle::reconfigureMovesTheGateway_data()
{
    QTest::addColumn<bool>("rediscovered");
    QTest::newRow("as the app does it: a discovery, then its result") << true;
    QTest::newRow("ReconfigureThing with a new backendUrl") << false;
}

// The backend moves to another URL (a relay in front of the same simulator): what the gateway
// shows is what it uses, also after a restart.
void TestE2eLifecycle::reconfigureMovesTheGateway()
{
    QFETCH(bool, rediscovered);
    QVERIFY(m_system->startRelay());
    const QString relayUrl = m_system->relay()->url();
    const QString wallbox = m_system->wallboxThingId("WB-0001");
    QTRY_COMPARE_WITH_TIMEOUT(m_system->stateValue(wallbox, "connected").toBool(), true, 10000);

    QJsonObject reply;
    if (rediscovered) {
        const QJsonArray descriptors = m_system->discover(relayUrl, m_system->sim()->group(), m_system->sim()->secret())
                .value("thingDescriptors").toArray();
        QCOMPARE(descriptors.count(), 1);
        const QJsonObject descriptor = descriptors.first().toObject();
        // The app offers a reconfigure only for a result that names the thing.
        QCOMPARE(ThingClasses::normalized(descriptor.value("thingId").toString()), m_gatewayId);
        reply = m_system->rpc()->call("Integrations.ReconfigureThing", {{"thingDescriptorId", descriptor.value("id")}});
    } else {
        const QString urlParam = m_system->classes()->typeId(m_system->gatewayClassId(), "paramTypes", "backendUrl");
        reply = m_system->rpc()->call("Integrations.ReconfigureThing",
                                      {{"thingId", m_gatewayId}, {"thingParams", QJsonArray{QJsonObject{{"paramTypeId", urlParam}, {"value", relayUrl}}}}});
    }
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorNoError"));
    QCOMPARE(m_system->paramValue(m_system->thing(m_gatewayId), "backendUrl").toString(), relayUrl);

    // Every request goes through the relay now: closed, the wallboxes read as not connected.
    auto reachedThroughTheRelay = [&] {
        m_system->relay()->close();
        const bool lost = QTest::qWaitFor([&] { return !m_system->stateValue(wallbox, "connected").toBool(); }, 15000);
        if (!m_system->relay()->open())
            return false;
        return lost && QTest::qWaitFor([&] { return m_system->stateValue(wallbox, "connected").toBool(); }, 10000);
    };
    QVERIFY(reachedThroughTheRelay());
    QVERIFY(m_system->restartDaemon());
    QTRY_COMPARE_WITH_TIMEOUT(m_system->thing(m_gatewayId).value("setupStatus").toString(), QStringLiteral("ThingSetupStatusComplete"), 10000);
    QCOMPARE(m_system->paramValue(m_system->thing(m_gatewayId), "backendUrl").toString(), relayUrl);
    QVERIFY(reachedThroughTheRelay());
    QCOMPARE(m_system->wallboxes().count(), 3);
}

QTEST_GUILESS_MAIN(TestE2eLifecycle)
#include "tst_e2elifecycle.moc"
