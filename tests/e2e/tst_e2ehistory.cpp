// SPDX-License-Identifier: GPL-3.0-or-later
// The history a site's app draws: nymead with its log database (InfluxDB) keeps every change of a
// wallbox's logged states, and Logging.GetLogEntries gives them back as they happened, also after
// nymead restarted. The simulator's clock is frozen and moved by the test, so every value is known.
#include "e2esystem.h"

#include <QDateTime>
#include <QTest>

namespace {
constexpr double volt = 230.0;
constexpr int oneTickMs = 2000 + 1500;

const QJsonObject chargingCar{{"max_current", 32}, {"phases", 3}, {"capacity_wh", 60000}, {"energy_wh", 10000}};

struct LogPoint
{
    qint64 timestamp = 0;
    double value = 0;
};
}

class TestE2eHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void historyFollowsTheSimulator();

private:
    // One state's log, oldest first.
    QList<LogPoint> stateLog(const QString &thingId, const QString &stateName);
    static QList<double> values(const QList<LogPoint> &log);

    E2eSystem *m_system = nullptr;
};

void TestE2eHistory::init()
{
    m_system = new E2eSystem(this);
    QVERIFY(m_system->isValid());
    QVERIFY(m_system->startDatabase());
    QVERIFY(!m_system->startWithGateway(2).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_system->stateValue(m_system->wallboxThingId("WB-0001"), "connected").toBool(), true, 10000);
}

void TestE2eHistory::cleanup()
{
    delete m_system;
    m_system = nullptr;
}

QList<LogPoint> TestE2eHistory::stateLog(const QString &thingId, const QString &stateName)
{
    // nymead names a state's log "state-<thing id in braces>-<state name>".
    const QString source = QStringLiteral("state-{%1}-%2").arg(thingId, stateName);
    const QJsonObject reply = m_system->rpc()->call(QStringLiteral("Logging.GetLogEntries"),
                                                    {{QStringLiteral("sources"), QJsonArray{source}},
                                                     {QStringLiteral("sortOrder"), QStringLiteral("AscendingOrder")}});
    QList<LogPoint> log;
    for (const QJsonValue &entry : reply.value("params").toObject().value("logEntries").toArray()) {
        const QJsonObject object = entry.toObject();
        if (object.value("source").toString() != source)
            continue;
        log.append({qint64(object.value("timestamp").toDouble()), object.value("values").toObject().value(stateName).toDouble(-1)});
    }
    return log;
}

QList<double> TestE2eHistory::values(const QList<LogPoint> &log)
{
    QList<double> result;
    for (const LogPoint &point : log)
        result.append(point.value);
    return result;
}

void TestE2eHistory::historyFollowsTheSimulator()
{
    const qint64 startedAt = QDateTime::currentMSecsSinceEpoch();
    const QString wallbox = m_system->wallboxThingId("WB-0001");
    auto state = [&](const char *name) { return m_system->stateValue(wallbox, name).toDouble(); };

    // The meter moves only when the model clock does, so every value the total takes is seen
    // here. The plugin has read the meter before the car arrives: the session counts from there.
    auto meterWh = [&] { return m_system->sim()->wallbox("WB-0001").value("meter_value").toDouble(); };
    const double sessionStartWh = meterWh();
    QList<double> totals;
    auto totalFollowsTheMeter = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(state("totalEnergyConsumed") > (totals.isEmpty() ? 0.0 : totals.last()), 10000);
        totals.append(state("totalEnergyConsumed"));
        QVERIFY2(qAbs(totals.last() - (meterWh() - sessionStartWh) / 1000) < 1e-9,
                 qPrintable(QStringLiteral("%1 kWh against the meter's %2 Wh rise").arg(totals.last()).arg(meterWh() - sessionStartWh)));
    };

    // A car charges at the wallbox's 32 A on three phases.
    QCOMPARE(m_system->sim()->admin("POST", "/sim/wallboxes/WB-0001", {{"car", chargingCar}}).status, 200);
    QVERIFY(m_system->sim()->advance(6));
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower"), 3 * 32 * volt, 10000);
    totalFollowsTheMeter();
    for (int step = 0; step < 3 && !QTest::currentTestFailed(); ++step) {
        QVERIFY(m_system->sim()->advance(3));
        totalFollowsTheMeter();
    }
    if (QTest::currentTestFailed())
        return;

    // The energy manager lowers the current, then switches charging off.
    QCOMPARE(E2eSystem::thingError(m_system->executeAction(wallbox, "maxChargingCurrent", 10)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower"), 3 * 10 * volt, 3 * oneTickMs);
    QCOMPARE(E2eSystem::thingError(m_system->executeAction(wallbox, "power", false)), QStringLiteral("ThingErrorNoError"));
    QTRY_COMPARE_WITH_TIMEOUT(state("currentPower"), 0.0, 3 * oneTickMs);

    // The log holds each change once, in order; entries are written one after the other.
    const QList<double> powers{3 * 32 * volt, 3 * 10 * volt, 0.0};
    QTRY_COMPARE_WITH_TIMEOUT(values(stateLog(wallbox, "currentPower")), powers, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(values(stateLog(wallbox, "totalEnergyConsumed")), totals, 10000);
    const QList<LogPoint> powerLog = stateLog(wallbox, "currentPower");
    const QList<LogPoint> totalLog = stateLog(wallbox, "totalEnergyConsumed");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QList<LogPoint> &log : {powerLog, totalLog}) {
        for (int i = 0; i < log.count(); ++i) {
            QVERIFY2(log.at(i).timestamp >= startedAt && log.at(i).timestamp <= now, qPrintable(QString::number(log.at(i).timestamp)));
            QVERIFY(i == 0 || log.at(i).timestamp > log.at(i - 1).timestamp);
        }
    }
    // The other wallbox never drew power.
    QVERIFY(stateLog(m_system->wallboxThingId("WB-0002"), "currentPower").isEmpty());

    // The history is the database's, not nymead's memory: a restart of nymead keeps it.
    QVERIFY(m_system->restartDaemon());
    QTRY_COMPARE_WITH_TIMEOUT(stateLog(wallbox, "currentPower").mid(0, powerLog.count()).count(), powerLog.count(), 15000);
    QCOMPARE(values(stateLog(wallbox, "currentPower").mid(0, powerLog.count())), powers);
    QCOMPARE(values(stateLog(wallbox, "totalEnergyConsumed").mid(0, totalLog.count())), totals);
}

QTEST_GUILESS_MAIN(TestE2eHistory)
#include "tst_e2ehistory.moc"
