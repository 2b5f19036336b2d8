// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery end to end: a backend that is down when nymead starts, and a backend that answers
// with an error status for a while.
#include "e2esystem.h"

#include <QSettings>
#include <QTest>
#include <QUuid>

namespace {
// A restored thing's setup that the plugin does not finish ends after nymead's 30 s; a failed
// one is tried again every 10 s. With room for the reply.
constexpr int setupRetryMs = 30000 + 10000 + 10000;
}

class TestE2eRecovery : public QObject
{
    Q_OBJECT
private slots:
    void backendDownAtStartThenBack();
    void gatewayRemovedWhileItsBackendIsDown();
    void twoGatewaysInTheThingsFile();
    void errorStatusPhase_data();
    void errorStatusPhase();
};

void TestE2eRecovery::backendDownAtStartThenBack()
{
    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(2));
    QVERIFY(system.startRelay());
    QVERIFY(system.startDaemon());
    const QString gatewayId = system.addGateway();
    QVERIFY(!gatewayId.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().count(), 2, 10000);

    // The backend goes away, then nymead restarts: the gateway's setup cannot finish.
    system.relay()->close();
    QVERIFY(system.restartDaemon());
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains("getConnectedInfra() - Could not get info about connected devices."), 10000);
    QVERIFY(system.thing(gatewayId).value("setupStatus").toString() != QLatin1String("ThingSetupStatusComplete"));
    QCOMPARE(system.things().count(), 3); // nothing is lost meanwhile

    // The backend is back: nymead's setup retry brings the gateway up, and values flow again.
    QVERIFY(system.relay()->open());
    QCOMPARE(system.sim()->admin("POST", "/sim/wallboxes/WB-0002", {{"car", QJsonObject{{"max_current", 16}}}}).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(system.thing(gatewayId).value("setupStatus").toString(), QStringLiteral("ThingSetupStatusComplete"), setupRetryMs);
    // The failed setup is nymead's to report, and it was.
    QVERIFY(system.daemon()->log().contains("Error setting up"));
    const QString wallbox = system.wallboxThingId("WB-0002");
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(wallbox, "state").toString(), QStringLiteral("Preparing"), 10000);
    QCOMPARE(system.stateValue(wallbox, "connected").toBool(), true);
    QCOMPARE(system.wallboxes().count(), 2);
}

// nymead calls the plugin's thingRemoved() for a gateway and its wallboxes only when the
// gateway's setup had completed; a gateway whose backend is down since the start is deleted
// without it. Added again, it gets its wallboxes and values, and nymead keeps running.
void TestE2eRecovery::gatewayRemovedWhileItsBackendIsDown()
{
    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(3));
    QVERIFY(system.startRelay());
    QVERIFY(system.startDaemon());
    const QString gatewayId = system.addGateway();
    QVERIFY(!gatewayId.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().count(), 3, 10000);

    system.relay()->close();
    QVERIFY(system.restartDaemon());
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains("getConnectedInfra() - Could not get info about connected devices."), 10000);
    QVERIFY(system.thing(gatewayId).value("setupStatus").toString() != QLatin1String("ThingSetupStatusComplete"));
    QCOMPARE(system.things().count(), 4);
    const QJsonObject removed = system.rpc()->call("Integrations.RemoveThing", {{"thingId", gatewayId}});
    QCOMPARE(E2eSystem::thingError(removed), QStringLiteral("ThingErrorNoError"));
    QVERIFY(system.things().isEmpty());

    QVERIFY(system.relay()->open());
    QVERIFY(!system.addGateway().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().count(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(system.wallboxThingId("WB-0003"), "connected").toBool(), true, 10000);
    QVERIFY(system.daemon()->isRunning());
    QVERIFY(!system.daemon()->log().contains("AddressSanitizer"));
}

// Two gateways in nymead's things file, as earlier releases allowed: the one whose backend is
// the stored one keeps working, the other one fails and names it.
void TestE2eRecovery::twoGatewaysInTheThingsFile()
{
    E2eSystem system;
    const QString gatewayId = system.startWithGateway(2);
    QVERIFY(!gatewayId.isEmpty());
    const QString secondId = QUuid::createUuid().toString();
    QVERIFY(system.restartDaemon([&] {
        QSettings things(system.thingsFile(), QSettings::IniFormat);
        things.beginGroup(QStringLiteral("ThingConfig"));
        const QString first = QStringLiteral("{%1}").arg(gatewayId);
        QVERIFY(things.childGroups().contains(first));
        things.beginGroup(first);
        QVariantMap values;
        for (const QString &key : things.allKeys())
            values.insert(key, things.value(key));
        things.endGroup();
        const QString urlKey = QStringLiteral("Params/{%1}").arg(system.classes()->typeId(system.gatewayClassId(), "paramTypes", "backendUrl"));
        QVERIFY2(values.contains(urlKey), qPrintable(values.keys().join(' ')));
        values.insert(urlKey, QStringLiteral("http://127.0.0.1:9"));
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            things.setValue(secondId + QLatin1Char('/') + it.key(), it.value());
    }));
    QTRY_COMPARE_WITH_TIMEOUT(system.thing(gatewayId).value("setupStatus").toString(), QStringLiteral("ThingSetupStatusComplete"), 10000);
    const QJsonObject second = system.thing(ThingClasses::normalized(secondId));
    QCOMPARE(second.value("setupStatus").toString(), QStringLiteral("ThingSetupStatusFailed"));
    const QString message = second.value("setupDisplayMessage").toString();
    QVERIFY2(message.contains("one gateway") && message.contains(system.sim()->url()), qPrintable(message));
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(system.wallboxThingId("WB-0002"), "connected").toBool(), true, 10000);
    QCOMPARE(system.wallboxes().count(), 2);
}

void TestE2eRecovery::errorStatusPhase_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("418") << 418;
    QTest::newRow("500") << 500;
}

void TestE2eRecovery::errorStatusPhase()
{
    QFETCH(int, status);
    E2eSystem system;
    QVERIFY(!system.startWithGateway(2).isEmpty());
    const QString wallbox = system.wallboxThingId("WB-0001");
    // Connected once the first poll's values arrived ("Available" is also the state's default).
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(wallbox, "connected").toBool(), true, 10000);
    QCOMPARE(system.stateValue(wallbox, "state").toString(), QStringLiteral("Available"));

    // Every request fails with the status until the fault is cleared.
    system.daemon()->clearLog();
    QCOMPARE(system.sim()->admin("POST", "/sim/faults", {{"endpoint", "all"}, {"status", status}}).status, 201);
    const QByteArray warning = "getEvseValues() - Could not get info about EVSE values.";
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->logCount(warning) >= 2, 10000);
    QVERIFY(system.daemon()->log().contains("Error code:  " + QByteArray::number(status)));
    // A car that arrives meanwhile is not seen, and the last states stay as they were.
    QCOMPARE(system.sim()->admin("POST", "/sim/wallboxes/WB-0001", {{"car", QJsonObject{{"max_current", 32}}}}).status, 200);
    const int failures = system.daemon()->logCount(warning);
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->logCount(warning) > failures, 5000);
    QCOMPARE(system.stateValue(wallbox, "state").toString(), QStringLiteral("Available"));
    QCOMPARE(system.stateValue(wallbox, "pluggedIn").toBool(), true);
    // From the third failed poll on, the values count as stale: not connected.
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(wallbox, "connected").toBool(), false, 5000);
    QCOMPARE(system.stateValue(system.wallboxThingId("WB-0002"), "connected").toBool(), false);

    // Recovery: the next poll shows the car.
    QCOMPARE(system.sim()->admin("DELETE", "/sim/faults").status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(wallbox, "state").toString(), QStringLiteral("Preparing"), 10000);
    QCOMPARE(system.stateValue(wallbox, "connected").toBool(), true);
}

QTEST_GUILESS_MAIN(TestE2eRecovery)
#include "tst_e2erecovery.moc"
