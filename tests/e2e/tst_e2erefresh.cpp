// SPDX-License-Identifier: GPL-3.0-or-later
// The charge-limit refresh end to end, in real time: every 20 s the plugin repeats the limits of
// all wallboxes while the energy manager has acted within the last 30 s, and then stops.
#include "e2esystem.h"

#include <QTest>

namespace {
constexpr int refreshPeriodMs = 20000;
constexpr int pollMarginMs = 3500;
}

class TestE2eRefresh : public QObject
{
    Q_OBJECT
private slots:
    void refreshRepeatsLimitsWhileActionsComeAndStopsAfterThem();
};

void TestE2eRefresh::refreshRepeatsLimitsWhileActionsComeAndStopsAfterThem()
{
    E2eSystem system;
    QVERIFY(!system.startWithGateway(2).isEmpty());
    const QString acted = system.wallboxThingId("WB-0001");
    // WB-0002 is never acted on: every limit it receives comes from the refresh.
    auto refreshed = [&] { return system.sim()->wallbox("WB-0002").value("limits_received").toInt(); };
    QCOMPARE(refreshed(), 0);

    QCOMPARE(E2eSystem::thingError(system.executeAction(acted, "maxChargingCurrent", 12)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(refreshed(), 1, refreshPeriodMs + pollMarginMs);
    // The refreshed limit comes from the wallbox's own states: its maximum with charging enabled,
    // else 0 A ("power" starts disabled on a wallbox the energy manager never switched).
    const QJsonObject untouched = system.thing(system.wallboxThingId("WB-0002"));
    const double expected = system.stateValue(untouched, "power").toBool() ? system.stateValue(untouched, "maxChargingCurrent").toDouble() : 0.0;
    QCOMPARE(system.sim()->wallbox("WB-0002").value("limit").toObject().value("value").toDouble(), expected);
    QCOMPARE(system.sim()->wallbox("WB-0001").value("limit").toObject().value("value").toDouble(), 12.0);

    // Another action right after the first refresh keeps it going for one more period.
    system.daemon()->clearLog();
    QCOMPARE(E2eSystem::thingError(system.executeAction(acted, "power", false)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(refreshed(), 2, refreshPeriodMs + pollMarginMs);
    // Charging is off for WB-0001, so its refreshed limit is 0.
    QCOMPARE(system.sim()->wallbox("WB-0001").value("limit").toObject().value("value").toDouble(), 0.0);

    // No more actions: the refresh that comes more than 30 s after the last one sends nothing.
    const QByteArray stopped = "Have not heard from Veltis for more than 30s; do not send any signals";
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains(stopped), 2 * refreshPeriodMs + pollMarginMs);
    const int afterLastAction = refreshed();
    QVERIFY(afterLastAction == 2 || afterLastAction == 3);
    // A whole period later, again nothing was sent.
    system.daemon()->clearLog();
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains(stopped), refreshPeriodMs + pollMarginMs);
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains("Update the values for all connected wallboxes."), pollMarginMs);
    QCOMPARE(refreshed(), afterLastAction);
    QVERIFY(!system.daemon()->log().contains("Sending charge limits"));
}

QTEST_GUILESS_MAIN(TestE2eRefresh)
#include "tst_e2erefresh.moc"
