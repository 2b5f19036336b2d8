// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery and adding the gateway, end to end: the real daemon with the real plugin file against
// the real simulator, through JSON-RPC only.
#include "e2esystem.h"

#include <QTcpServer>
#include <QTest>
#include <QUuid>

class TestE2eDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void discovery_data();
    void discovery();
    void addGatewayCreatesTheGroupsWallboxes();
};

void TestE2eDiscovery::discovery_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("descriptors");
    // The plugin leaves a failed request unfinished, so the host ends it after its 30 s timeout.
    QTest::newRow("success") << QString() << 0 << QString() << 1;
    QTest::newRow("missing group secret") << "no secret" << 11 << "Not all parameters are known" << 0;
    QTest::newRow("unreachable backend") << "closed port" << 19 << "did not finish in time" << 0;
    QTest::newRow("wrong token") << "wrong token" << 19 << "did not finish in time" << 0;
}

void TestE2eDiscovery::discovery()
{
    QFETCH(QString, change);
    QFETCH(int, errorCode);
    QFETCH(QString, message);
    QFETCH(int, descriptors);

    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(2));
    const QByteArray token = change == QLatin1String("wrong token")
            ? QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() : system.token();
    QVERIFY(system.startDaemon(token));

    QString url = system.sim()->url();
    if (change == QLatin1String("closed port")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }
    const QString secret = change == QLatin1String("no secret") ? QString() : system.sim()->secret();
    const QJsonObject reply = system.discover(url, system.sim()->group(), secret);

    QCOMPARE(reply.value("thingErrorCode").toInt(-1), errorCode);
    QVERIFY2(reply.value("displayMessage").toString().contains(message), qPrintable(reply.value("displayMessage").toString()));
    const QJsonArray found = reply.value("thingDescriptors").toArray();
    QCOMPARE(found.count(), descriptors);
    if (descriptors) {
        const QJsonObject descriptor = found.first().toObject();
        QCOMPARE(descriptor.value("thingClassId").toString(), E2eSystem::gatewayClassId);
        QCOMPARE(system.paramValue(descriptor, "backendUrl").toString(), url);
    }
    if (change == QLatin1String("wrong token")) {
        QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains("Could not get info about connected devices"), 5000);
        QVERIFY(system.daemon()->log().contains("Error code:  401"));
    }
    // Neither the token nor the group secret ever shows in what the daemon logs.
    QVERIFY(!system.daemon()->log().contains(token));
    QVERIFY(!system.daemon()->log().contains(system.sim()->secret().toUtf8()));
    QVERIFY(system.things().isEmpty());
}

void TestE2eDiscovery::addGatewayCreatesTheGroupsWallboxes()
{
    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(4));
    QVERIFY(system.startDaemon());

    const QString gatewayId = system.addGateway();
    QVERIFY(!gatewayId.isEmpty());
    const QJsonObject gateway = system.thing(gatewayId);
    QCOMPARE(gateway.value("setupStatus").toString(), QStringLiteral("complete"));
    QCOMPARE(system.stateValue(gateway, "connected").toBool(), true);

    // The simulator's default group: WB-0001..4 with 32, 16, 32 and 16 A.
    const QHash<QString, int> expected{{"WB-0001", 32}, {"WB-0002", 16}, {"WB-0003", 32}, {"WB-0004", 16}};
    QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().count(), 4, 10000);
    const QHash<QString, QJsonObject> wallboxes = system.wallboxes();
    QSet<QString> classes;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(wallboxes.contains(it.key()), qPrintable(it.key()));
        const QJsonObject wallbox = wallboxes.value(it.key());
        QCOMPARE(wallbox.value("parentId").toString(), gatewayId);
        QCOMPARE(wallbox.value("name").toString(), it.key());
        QCOMPARE(system.paramValue(wallbox, "maxAllowedCurrent").toInt(), it.value());
        classes.insert(wallbox.value("className").toString());
    }
    QCOMPARE(classes, (QSet<QString>{"wallbox1", "wallbox2", "wallbox3", "wallbox4"}));

    // Every wallbox reports its allowed maximum as the current limit and its upper bound.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().value(it.key()).value("setupStatus").toString(), QStringLiteral("complete"), 10000);
        const QJsonObject wallbox = system.wallboxes().value(it.key());
        QCOMPARE(system.stateValue(wallbox, "maxChargingCurrent").toInt(), it.value());
        for (const QJsonValue &state : wallbox.value("states").toArray()) {
            if (state.toObject().value("name") == QLatin1String("maxChargingCurrent"))
                QCOMPARE(state.toObject().value("maxValue").toInt(), it.value());
        }
    }
    // The first poll marks them connected with what the backend reports: no car, Available.
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(system.wallboxThingId("WB-0003"), "state").toString(), QStringLiteral("Available"), 10000);
}

QTEST_GUILESS_MAIN(TestE2eDiscovery)
#include "tst_e2ediscovery.moc"
