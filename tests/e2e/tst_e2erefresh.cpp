// SPDX-License-Identifier: GPL-3.0-or-later
// The charge-limit refresh end to end, in real time: every 20 s the plugin repeats the limits that
// actions asked for while the energy manager has acted within the last 30 s, and then stops.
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
    auto received = [&](const QString &infraId) { return system.sim()->wallbox(infraId).value("limits_received").toInt(); };
    auto limit = [&](const QString &infraId) { return system.sim()->wallbox(infraId).value("limit").toObject().value("value").toDouble(-1); };

    // The action's limit with the next poll, then the same again with the next refresh.
    QCOMPARE(E2eSystem::thingError(system.executeAction(acted, "maxChargingCurrent", 12)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(limit("WB-0001"), 12.0, pollMarginMs);
    int before = received("WB-0001");
    QTRY_VERIFY_WITH_TIMEOUT(received("WB-0001") > before, refreshPeriodMs + pollMarginMs);
    QCOMPARE(limit("WB-0001"), 12.0);

    // Another action keeps it going for one more period; charging is off, so the refreshed
    // limit is 0.
    QCOMPARE(E2eSystem::thingError(system.executeAction(acted, "power", false)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(limit("WB-0001"), 0.0, pollMarginMs);
    system.daemon()->clearLog();
    before = received("WB-0001");
    QTRY_VERIFY_WITH_TIMEOUT(received("WB-0001") > before, refreshPeriodMs + pollMarginMs);
    QCOMPARE(limit("WB-0001"), 0.0);

    // No more actions: the refresh that comes more than 30 s after the last one sends nothing.
    const QByteArray stopped = "Have not heard from Veltis for more than 30s; do not send any signals";
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains(stopped), 2 * refreshPeriodMs + pollMarginMs);
    const int afterLastAction = received("WB-0001");
    // A whole period later, again nothing was sent.
    system.daemon()->clearLog();
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains(stopped), refreshPeriodMs + pollMarginMs);
    QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains("Update the values for all connected wallboxes."), pollMarginMs);
    QCOMPARE(received("WB-0001"), afterLastAction);
    QVERIFY(!system.daemon()->log().contains("Sending charge limits"));

    // WB-0002 was never acted on, so neither an action nor a refresh sent it a limit: its car
    // would have charged at the wallbox's own maximum all along.
    QCOMPARE(received("WB-0002"), 0);
}

QTEST_GUILESS_MAIN(TestE2eRefresh)
#include "tst_e2erefresh.moc"
