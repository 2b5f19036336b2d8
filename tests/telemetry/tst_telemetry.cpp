// SPDX-License-Identifier: GPL-3.0-or-later
// The 2 s poll and the mapping of values to wallbox states, the wallbox actions and the 20 s
// charge-limit refresh, with the real plugin in the platform's thing manager against a backend
// on 127.0.0.1. Timers are fired and the plugin's clock is stepped by the harness: no test waits
// for them. Actions go through the platform, which checks their values first.
#include "extern-plugininfo.h"
#include "pluginharness.h"

#include <integrations/thingactioninfo.h>
#include <integrations/thingmanagerimplementation.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

#include <cmath>

// One poll of a meter sequence: seconds after the previous poll, the session meter the backend
// answers (watt-hours; NaN: the entry has no "meter_value"), and what the total must have gained
// by then (watt-hours).
struct MeterPoll {
    qint64 after;
    double wattHours;
    double gainedWh;
};
using MeterPolls = QVector<MeterPoll>;
Q_DECLARE_METATYPE(MeterPolls)

namespace {
QJsonObject entry(const QVariant &status, double p1 = 0, double p2 = 0, double p3 = 0, double meter = 0,
                  const QString &timestamp = QString())
{
    QJsonObject values{{QStringLiteral("phase_1"), p1}, {QStringLiteral("phase_2"), p2}, {QStringLiteral("phase_3"), p3},
                       {QStringLiteral("meter_value"), meter}, {QStringLiteral("timestamp"), timestamp}};
    if (status.isValid())
        values.insert(QStringLiteral("status"), status.toString());
    return values;
}
} // namespace

class TestTelemetry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pollRequestsAllWallboxes();
    void mapping_data();
    void mapping();
    void energy();
    void meterSequences_data();
    void meterSequences();
    void energyAfterRestart();
    void timestamp_data();
    void timestamp();
    void missingWallboxAndItsReturn();
    void unknownWallboxIsSkipped();
    void sameReplyTwiceChangesNothing();

    void maxCurrentAction_data();
    void maxCurrentAction();
    void fractionalCurrentFollowsThePlatform();
    void powerActions();
    void actionsBeforeOneTick();
    void outOfRangeActionIsRefused();
    void unknownActionIsAnswered();

    void refresh_data();
    void refresh();
    void refreshRepeatsWhatActionsAskedFor_data();
    void refreshRepeatsWhatActionsAskedFor();
    void refreshWithoutWallboxes();
    void restartKeepsTheLimits_data();
    void restartKeepsTheLimits();
    void storedLimitsThatCannotBeUsed_data();
    void storedLimitsThatCannotBeUsed();

private:
    // Restarts the core as nymead would and waits until both wallboxes are set up and polled.
    bool restart(const std::function<void(const QString &storageFile)> &editStorage = {});
    // Runs "set"/"act" steps as refreshRepeatsWhatActionsAskedFor describes them.
    bool run(const QStringList &steps);
    // Serves these values, runs one poll and waits until the reply has been handled.
    bool feed(const QJsonObject &values);
    bool act(const QString &infraId, const QString &state, const QVariant &value);
    QList<QJsonObject> limitsSent() const;

    std::unique_ptr<PluginHarness> m_harness;
    ThingId m_gatewayId;
};

void TestTelemetry::init()
{
    m_harness = std::make_unique<PluginHarness>();
    m_harness->serveGroup({{QStringLiteral("wb1"), 32}, {QStringLiteral("wb2"), 16}});
    Thing *gateway = m_harness->addGateway();
    QVERIFY(gateway);
    m_gatewayId = gateway->id();
    QTRY_VERIFY(m_harness->pollTimer());
}

void TestTelemetry::cleanup()
{
    m_harness.reset();
}

bool TestTelemetry::feed(const QJsonObject &values)
{
    m_harness->setValues(values);
    const int before = m_harness->log.count(QStringLiteral("D: setupConnects() - valuesReceived"));
    // Pending limits go out in a request of their own in the same tick; wait for it as well.
    const int expectedRequests = m_harness->backend.requests().count() + (m_harness->inspect().chargeLimits().isEmpty() ? 1 : 2);
    if (!m_harness->tick())
        return false;
    return PluginHarness::waitFor([&] {
        return m_harness->log.count(QStringLiteral("D: setupConnects() - valuesReceived")) > before
                && m_harness->backend.requests().count() >= expectedRequests;
    }, 5000);
}

bool TestTelemetry::restart(const std::function<void(const QString &storageFile)> &editStorage)
{
    m_harness->restart([&](const QString &thingsFile) {
        if (!editStorage)
            return;
        const QDir folder = QFileInfo(thingsFile).dir();
        const QStringList files = folder.entryList({QStringLiteral("pluginconfig-*.conf")});
        if (files.count() == 1)
            editStorage(folder.filePath(files.first()));
    });
    return PluginHarness::waitFor([&] {
        return m_harness->pollTimer() && m_harness->inspect().wallboxes().count() == 2 && m_harness->inspect().chargeLimitTimer();
    });
}

bool TestTelemetry::run(const QStringList &steps)
{
    for (const QString &step : steps) {
        const QStringList parts = step.split(QLatin1Char(' '));
        const QVariant value = parts.at(3) == QLatin1String("true") || parts.at(3) == QLatin1String("false")
                ? QVariant(parts.at(3) == QLatin1String("true")) : QVariant(parts.at(3).toInt());
        if (parts.at(0) == QLatin1String("set")) {
            m_harness->wallbox(parts.at(1))->setStateValue(parts.at(2), value);
        } else if (!act(parts.at(1), parts.at(2), value)) {
            qWarning("The step \"%s\" failed", qPrintable(step));
            return false;
        }
    }
    return true;
}

bool TestTelemetry::act(const QString &infraId, const QString &state, const QVariant &value)
{
    Thing *wallbox = m_harness->wallbox(infraId);
    const StateTypeId id = wallbox->state(state).stateTypeId();
    PluginHarnessJob *job = m_harness->executeAction(wallbox->id(), ActionTypeId(id), ParamList{Param(ParamTypeId(id), value)});
    return job->waitForFinished() && job->thingError() == Thing::ThingErrorNoError;
}

QList<QJsonObject> TestTelemetry::limitsSent() const
{
    QList<QJsonObject> limits;
    for (const TestHttpServer::Request &request : m_harness->requestsTo("/ubra/set_limits/"))
        limits << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("limits")).toObject();
    return limits;
}

void TestTelemetry::pollRequestsAllWallboxes()
{
    const int before = m_harness->requestsTo("/ubra/get_values/").count();
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(m_harness->requestsTo("/ubra/get_values/").count(), before + 1);
    const QJsonObject body = m_harness->lastBody("/ubra/get_values/");
    QStringList devices;
    for (const QJsonValue &device : body.value(QStringLiteral("evse_ids")).toArray())
        devices << device.toString();
    devices.sort();
    QCOMPARE(devices, (QStringList{QStringLiteral("wb1"), QStringLiteral("wb2")}));
    QCOMPARE(body.value(QStringLiteral("secret")).toString(), PluginHarness::groupSecret);
    // Nothing pending, so no limits request.
    QVERIFY(m_harness->requestsTo("/ubra/set_limits/").isEmpty());
    QVERIFY(m_harness->log.contains(QStringLiteral("D: Update the values for all connected wallboxes.")));
}

void TestTelemetry::mapping_data()
{
    QTest::addColumn<QVariant>("status");   // invalid: no "status" member
    QTest::addColumn<double>("p1");
    QTest::addColumn<double>("p2");
    QTest::addColumn<double>("p3");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("charging");
    QTest::addColumn<double>("power");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("c");
    QTest::addColumn<uint>("phaseCount");

    const QVariant charging(QStringLiteral("Charging"));
    QTest::newRow("charging, two phases and a trickle") << charging << 16.0 << 16.0 << 0.4 << "Charging" << true << 7360.0 << 16.0 << 16.0 << 0.0 << 2u;
    QTest::newRow("charging, three phases") << charging << 16.0 << 16.0 << 16.0 << "Charging" << true << 11040.0 << 16.0 << 16.0 << 16.0 << 3u;
    QTest::newRow("charging, all below 1 A") << charging << 0.5 << 0.9 << 0.99 << "Charging" << true << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("charging, 10.1234 A rounds up") << charging << 10.1234 << 0.0 << 0.0 << "Charging" << true << 2328.39 << 10.1234 << 0.0 << 0.0 << 1u;
    QTest::newRow("charging, exactly 1 A") << charging << 1.0 << 0.0 << 0.0 << "Charging" << true << 230.0 << 1.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("charging, 0.9999 A") << charging << 0.9999 << 0.0 << 0.0 << "Charging" << true << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("charging, negative current") << charging << -5.0 << 10.0 << 0.0 << "Charging" << true << 2300.0 << 0.0 << 10.0 << 0.0 << 1u;
    QTest::newRow("suspended by the car, with current") << QVariant(QStringLiteral("SuspendedEV")) << 10.0 << 10.0 << 10.0 << "SuspendedEV" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("suspended by the station") << QVariant(QStringLiteral("SuspendedEVSE")) << 0.0 << 0.0 << 0.0 << "SuspendedEVSE" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("available") << QVariant(QStringLiteral("Available")) << 0.0 << 0.0 << 0.0 << "Available" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("preparing") << QVariant(QStringLiteral("Preparing")) << 0.0 << 0.0 << 0.0 << "Preparing" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("finishing") << QVariant(QStringLiteral("Finishing")) << 0.0 << 0.0 << 0.0 << "Finishing" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("faulted") << QVariant(QStringLiteral("Faulted")) << 0.0 << 0.0 << 0.0 << "Faulted" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("reserved") << QVariant(QStringLiteral("Reserved")) << 0.0 << 0.0 << 0.0 << "Reserved" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("unavailable") << QVariant(QStringLiteral("Unavailable")) << 0.0 << 0.0 << 0.0 << "Unavailable" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("unknown status") << QVariant(QStringLiteral("Exploded")) << 16.0 << 0.0 << 0.0 << "Unavailable" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("lower-case status") << QVariant(QStringLiteral("charging")) << 16.0 << 0.0 << 0.0 << "Unavailable" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
    QTest::newRow("no status") << QVariant() << 16.0 << 0.0 << 0.0 << "Unavailable" << false << 0.0 << 0.0 << 0.0 << 0.0 << 1u;
}

void TestTelemetry::mapping()
{
    QFETCH(QVariant, status);
    QFETCH(double, p1);
    QFETCH(double, p2);
    QFETCH(double, p3);
    QFETCH(QString, state);
    QFETCH(bool, charging);
    QFETCH(double, power);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, c);
    QFETCH(uint, phaseCount);

    // From a charging start, so that every row shows what it changes.
    QVERIFY(feed(QJsonObject{{QStringLiteral("wb1"), entry(QStringLiteral("Charging"), 20, 20, 20)}}));
    QVERIFY(feed(QJsonObject{{QStringLiteral("wb1"), entry(status, p1, p2, p3)}}));
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb1"));
    QCOMPARE(wallbox->stateValue(QStringLiteral("state")).toString(), state);
    QCOMPARE(wallbox->stateValue(QStringLiteral("pluggedIn")).toBool(), true);
    QCOMPARE(wallbox->stateValue(QStringLiteral("connected")).toBool(), true);
    QCOMPARE(wallbox->stateValue(QStringLiteral("charging")).toBool(), charging);
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPower")).toDouble(), power);
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPhaseA")).toDouble(), a);
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPhaseB")).toDouble(), b);
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPhaseC")).toDouble(), c);
    QCOMPARE(wallbox->stateValue(QStringLiteral("phaseCount")).toUInt(), phaseCount);
}

void TestTelemetry::energy()
{
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb1"));
    wallbox->setStateValue(QStringLiteral("totalEnergyConsumed"), 100.0);
    // Ten minutes apart: the plugin ignores a meter that runs ahead of what the wallbox can
    // deliver in the time between two readings.
    auto reading = [&](double wattHours) {
        m_harness->setNow(m_harness->now() + 600);
        return feed(QJsonObject{{QStringLiteral("wb1"), entry(QStringLiteral("Charging"), 10, 0, 0, wattHours)}});
    };
    auto total = [&] { return wallbox->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble(); };
    auto session = [&] { return wallbox->stateValue(QStringLiteral("sessionEnergy")).toDouble(); };

    // The first reading after a session energy of 0 is not counted.
    QVERIFY(reading(2000));
    QCOMPARE(session(), 2.0);
    QCOMPARE(total(), 100.0);
    QVERIFY(reading(2500));
    QCOMPARE(session(), 2.5);
    QCOMPARE(total(), 100.5);
    // A new session: the meter falls, nothing is added.
    QVERIFY(reading(100));
    QCOMPARE(session(), 0.1);
    QCOMPARE(total(), 100.5);
    QVERIFY(reading(600));
    QCOMPARE(total(), 101.0);
    // No meter value reads as 0: the session energy drops, the total stays.
    QVERIFY(feed(QJsonObject{{QStringLiteral("wb1"), QJsonObject{{QStringLiteral("status"), QStringLiteral("Charging")}}}}));
    QCOMPARE(session(), 0.0);
    QCOMPARE(total(), 101.0);
}

void TestTelemetry::meterSequences_data()
{
    QTest::addColumn<QString>("infraId");   // wb1 has 32 A, wb2 16 A: at most 22 and 11 kW
    QTest::addColumn<MeterPolls>("polls");
    QTest::addColumn<int>("warnings");      // "Ignoring an implausible meter reading"
    const double none = qQNaN();

    // Chargers report their meter every so often; in between the backend answers the last one.
    QTest::newRow("one-minute meter at 11 kW")
            << "wb2" << MeterPolls{{0, 1000, 0}, {30, 1000, 0}, {28, 1000, 0}, {2, 1184, 184},
                                   {30, 1184, 184}, {28, 1184, 184}, {2, 1368, 368}} << 0;
    QTest::newRow("meter still for an hour, then a step")
            << "wb2" << MeterPolls{{0, 1000, 0}, {1800, 1000, 0}, {1798, 1000, 0}, {2, 5000, 4000}, {2, 5006, 4006}} << 0;
    // 400 Wh a minute is more than 11 kW, with any head room; the meter then goes on from there.
    QTest::newRow("a step the wallbox cannot have delivered")
            << "wb2" << MeterPolls{{0, 990, 0}, {2, 1000, 10}, {56, 1000, 10}, {2, 1400, 10}, {2, 1400, 10},
                                   {2, 1410, 20}, {2, 1420, 30}} << 1;
    QTest::newRow("a jump that comes back")
            << "wb1" << MeterPolls{{0, 1000, 0}, {2, 1010, 10}, {2, 50000, 10}, {2, 50000, 10}, {2, 1020, 20}, {2, 1030, 30}} << 1;

    // Within a session only a rise above its highest reading counts.
    QTest::newRow("a dip")
            << "wb1" << MeterPolls{{0, 1000, 0}, {2, 1010, 10}, {2, 1005, 10}, {2, 1020, 20}, {2, 1030, 30}} << 0;
    QTest::newRow("three small jitters")
            << "wb1" << MeterPolls{{0, 1000, 0}, {2, 1010, 10}, {2, 1005, 10}, {2, 1015, 15}, {2, 1010, 15},
                                   {2, 1020, 20}, {2, 1015, 20}, {2, 1025, 25}} << 0;
    QTest::newRow("a dip after the meter stood still")
            << "wb2" << MeterPolls{{0, 1000, 0}, {58, 1000, 0}, {2, 1184, 184}, {2, 1180, 184}, {58, 1364, 364}} << 0;

    // A new session counts from its first reading.
    QTest::newRow("a new session")
            << "wb1" << MeterPolls{{0, 2000, 0}, {600, 2500, 500}, {600, 100, 500}, {600, 600, 1000}} << 0;
    QTest::newRow("a new session from 0")
            << "wb1" << MeterPolls{{0, 2500, 0}, {2, 2500, 0}, {20, 0, 0}, {2, 0, 0}, {2, 5, 5}, {2, 10, 10}} << 0;
    // The backend shows the last session's meter until the next session's first report.
    QTest::newRow("a new session above half the last one")
            << "wb2" << MeterPolls{{0, 200, 0}, {30, 300, 100}, {300, 300, 100}, {60, 184, 100}, {60, 368, 284}} << 0;

    QTest::newRow("no meter value in between")
            << "wb1" << MeterPolls{{0, 1000, 0}, {2, 1010, 10}, {2, none, 10}, {2, 1020, 20}} << 0;
}

void TestTelemetry::meterSequences()
{
    QFETCH(QString, infraId);
    QFETCH(MeterPolls, polls);
    QFETCH(int, warnings);
    Thing *wallbox = m_harness->wallbox(infraId);
    wallbox->setStateValue(QStringLiteral("totalEnergyConsumed"), 100.0);
    for (int i = 0; i < polls.count(); ++i) {
        const MeterPoll &poll = polls.at(i);
        m_harness->setNow(m_harness->now() + poll.after);
        QJsonObject values = entry(QStringLiteral("Charging"), 16, 16, 16);
        if (std::isnan(poll.wattHours))
            values.remove(QStringLiteral("meter_value"));
        else
            values.insert(QStringLiteral("meter_value"), poll.wattHours);
        QVERIFY(feed(QJsonObject{{infraId, values}}));
        const double gainedWh = (wallbox->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble() - 100.0) * 1000;
        QVERIFY2(std::abs(gainedWh - poll.gainedWh) < 1e-6,
                 qPrintable(QStringLiteral("poll %1 (%2 Wh): the total gained %3 Wh, not %4").arg(i).arg(poll.wattHours).arg(gainedWh).arg(poll.gainedWh)));
        // The session energy is the backend's reading, whatever it adds.
        QCOMPARE(wallbox->stateValue(QStringLiteral("sessionEnergy")).toDouble(), std::isnan(poll.wattHours) ? 0.0 : poll.wattHours / 1000);
    }
    QCOMPARE(m_harness->log.filter(QStringLiteral("Ignoring an implausible meter reading")).count(), warnings);
}

void TestTelemetry::energyAfterRestart()
{
    const ThingId id = m_harness->wallbox(QStringLiteral("wb1"))->id();
    auto poll = [&](qint64 after, double wattHours) {
        m_harness->setNow(m_harness->now() + after);
        return feed(QJsonObject{{QStringLiteral("wb1"), entry(QStringLiteral("Charging"), 32, 32, 32, wattHours)}});
    };
    auto gainedWh = [&] { return m_harness->findThing(id)->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble() * 1000; };
    QVERIFY(poll(0, 1000));
    QVERIFY(poll(2, 1010));
    QVERIFY(std::abs(gainedWh() - 10) < 1e-6);

    m_harness->restart();
    QTRY_VERIFY(m_harness->findThing(id) && m_harness->findThing(id)->setupStatus() == Thing::ThingSetupStatusComplete);
    QTRY_VERIFY(m_harness->pollTimer());
    // The first reading after a restart adds nothing: what of it was counted before is not known.
    QVERIFY(poll(60, 1500));
    QVERIFY(std::abs(gainedWh() - 10) < 1e-6);
    QCOMPARE(m_harness->findThing(id)->stateValue(QStringLiteral("sessionEnergy")).toDouble(), 1.5);
    // Nor is it known when the meter last moved: a step too large for the time since that first
    // reading adds nothing, without a warning, and the meter goes on from there.
    QVERIFY(poll(10, 1900));
    QVERIFY(poll(2, 1910));
    QVERIFY(std::abs(gainedWh() - 20) < 1e-6);
    QVERIFY(m_harness->log.filter(QStringLiteral("Ignoring an implausible meter reading")).isEmpty());
}

void TestTelemetry::timestamp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("UTC with milliseconds") << "2024-03-01T12:00:00.000Z" << qint64(1709294400);
    QTest::newRow("with offset") << "2024-03-01T13:00:00.000+01:00" << qint64(1709294400);
    QTest::newRow("without milliseconds") << "2024-03-01T12:00:05Z" << qint64(1709294405);
    QTest::newRow("empty keeps the last") << "" << qint64(1000);
    QTest::newRow("unparsable keeps the last") << "yesterday at noon" << qint64(1000);
}

void TestTelemetry::timestamp()
{
    QFETCH(QString, text);
    QFETCH(qint64, expected);
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb1"));
    wallbox->setStateValue(QStringLiteral("timestamp"), 1000);
    QVERIFY(feed(QJsonObject{{QStringLiteral("wb1"), entry(QStringLiteral("Available"), 0, 0, 0, 0, text)}}));
    QCOMPARE(wallbox->stateValue(QStringLiteral("timestamp")).toLongLong(), expected);
    if (!text.isEmpty())
        QVERIFY(m_harness->log.contains(QStringLiteral("D: Time STR \"%1\"").arg(text)));
}

void TestTelemetry::missingWallboxAndItsReturn()
{
    QVERIFY(feed(QJsonObject{{QStringLiteral("wb1"), entry(QStringLiteral("Charging"), 16, 0, 0, 1000)},
                             {QStringLiteral("wb2"), entry(QStringLiteral("Charging"), 8, 8, 0, 3000)}}));
    Thing *wb2 = m_harness->wallbox(QStringLiteral("wb2"));
    QCOMPARE(wb2->stateValue(QStringLiteral("currentPower")).toDouble(), 3680.0);

    QVERIFY(feed(QJsonObject{{QStringLiteral("wb1"), entry(QStringLiteral("Charging"), 16, 0, 0, 1000)}}));
    QCOMPARE(wb2->stateValue(QStringLiteral("connected")).toBool(), false);
    // Only the connection changes; the rest keeps its last values.
    QCOMPARE(wb2->stateValue(QStringLiteral("currentPower")).toDouble(), 3680.0);
    QCOMPARE(wb2->stateValue(QStringLiteral("sessionEnergy")).toDouble(), 3.0);
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool(), true);

    QVERIFY(feed(QJsonObject{{QStringLiteral("wb2"), entry(QStringLiteral("Available"))}}));
    QCOMPARE(wb2->stateValue(QStringLiteral("connected")).toBool(), true);
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool(), false);

    // An empty values object marks every wallbox so.
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(wb2->stateValue(QStringLiteral("connected")).toBool(), false);
}

void TestTelemetry::unknownWallboxIsSkipped()
{
    QVERIFY(feed(QJsonObject{{QStringLiteral("gone"), entry(QStringLiteral("Charging"), 16)},
                             {QStringLiteral("wb1"), entry(QStringLiteral("Charging"), 16)}}));
    QVERIFY(m_harness->log.contains(QStringLiteral("D: handleValues() - No wallbox thing for \"gone\" - skipping it.")));
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("currentPower")).toDouble(), 3680.0);
}

void TestTelemetry::sameReplyTwiceChangesNothing()
{
    const QJsonObject values{{QStringLiteral("wb1"), entry(QStringLiteral("Charging"), 16, 16, 0, 2500, QStringLiteral("2024-03-01T12:00:00.000Z"))},
                             {QStringLiteral("wb2"), entry(QStringLiteral("SuspendedEV"), 0, 0, 0, 1200)}};
    QVERIFY(feed(values));
    QVERIFY(feed(values));
    QSignalSpy wb1(m_harness->wallbox(QStringLiteral("wb1")), &Thing::stateValueChanged);
    QSignalSpy wb2(m_harness->wallbox(QStringLiteral("wb2")), &Thing::stateValueChanged);
    const double total = m_harness->wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble();
    QVERIFY(feed(values));
    QCOMPARE(wb1.count(), 0);
    QCOMPARE(wb2.count(), 0);
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble(), total);
}

void TestTelemetry::maxCurrentAction_data()
{
    QTest::addColumn<bool>("powerBefore");
    QTest::addColumn<int>("requested");
    QTest::addColumn<bool>("queued");
    QTest::newRow("same value") << true << 32 << false;
    QTest::newRow("10 A while off") << false << 10 << true;
    QTest::newRow("10 A while on") << true << 10 << true;
}

void TestTelemetry::maxCurrentAction()
{
    QFETCH(bool, powerBefore);
    QFETCH(int, requested);
    QFETCH(bool, queued);
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb1"));
    wallbox->setStateValue(QStringLiteral("power"), powerBefore);
    m_harness->setNow(1800000000);
    QSignalSpy changes(wallbox, &Thing::stateValueChanged);

    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), requested));
    QCOMPARE(m_harness->inspect().lastActionTime(), qint64(1800000000));
    QCOMPARE(wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toInt(), requested);
    QCOMPARE(wallbox->stateValue(QStringLiteral("power")).toBool(), queued || powerBefore);
    if (!queued)
        QCOMPARE(changes.count(), 0);

    QVERIFY(feed(QJsonObject()));
    if (!queued) {
        QVERIFY(limitsSent().isEmpty());
        return;
    }
    QCOMPARE(limitsSent().count(), 1);
    QCOMPARE(limitsSent().first(), (QJsonObject{{QStringLiteral("wb1"), QJsonObject{{QStringLiteral("value"), requested}, {QStringLiteral("unit"), QStringLiteral("A")}}}}));
    QCOMPARE(QJsonDocument::fromJson(m_harness->requestsTo("/ubra/set_limits/").first().body).object().value(QStringLiteral("secret")).toString(),
             PluginHarness::groupSecret);
    // Sent once: the queue is empty afterwards and never took the secret in.
    QVERIFY(m_harness->inspect().chargeLimits().isEmpty());
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), 1);
}

// The action's param has the type of the state, which the platform decides (the build gives
// the metadata the platform's type): on nymea 1.8 a uint, so the core hands the plugin 12.5 A
// rounded to a whole number (13 A), on 1.15 a double, so 12.5 A reaches the plugin, its state and the backend
// as 12.5 A. The plugin passes on what arrives, as for every current: the backend's limit is a
// number of ampere, and a wallbox's charging profile takes tenths of an ampere.
void TestTelemetry::fractionalCurrentFollowsThePlatform()
{
    const bool fractional = qEnvironmentVariable("UBRA_MAX_CHARGING_CURRENT_TYPE") == QLatin1String("double");
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb1"));
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), 12.5));
    const QVariant state = wallbox->stateValue(QStringLiteral("maxChargingCurrent"));
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), 1);
    const double sent = limitsSent().first().value(QStringLiteral("wb1")).toObject().value(QStringLiteral("value")).toDouble();
    if (fractional) {
        QCOMPARE(state.toDouble(), 12.5);
        QCOMPARE(sent, 12.5);
    } else {
        // Qt's conversion to uint rounds to the nearest whole number.
        QCOMPARE(state.toDouble(), 13.0);
        QCOMPARE(sent, 13.0);
    }
}

void TestTelemetry::powerActions()
{
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb1"));
    // Off, as a restored wallbox may be.
    wallbox->setStateValue(QStringLiteral("power"), false);

    // On while off: the current it had goes out with the next tick, without waiting for a refresh.
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("power"), true));
    QVERIFY(wallbox->stateValue(QStringLiteral("power")).toBool());
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), 1);
    QCOMPARE(limitsSent().last(), (QJsonObject{{QStringLiteral("wb1"), QJsonObject{{QStringLiteral("value"), 32}, {QStringLiteral("unit"), QStringLiteral("A")}}}}));

    // The same value again: nothing but the action time.
    m_harness->setNow(m_harness->now() + 5);
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("power"), true));
    QCOMPARE(m_harness->inspect().lastActionTime(), m_harness->now());
    QVERIFY(m_harness->inspect().chargeLimits().isEmpty());

    // Off: a limit of 0 goes out with the next tick, written as an integer.
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("power"), false));
    QVERIFY(!wallbox->stateValue(QStringLiteral("power")).toBool());
    QVERIFY(m_harness->log.contains(QStringLiteral("D: executeAction() -  Disable charging by setting charge current to 0")));
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), 2);
    QVERIFY(m_harness->requestsTo("/ubra/set_limits/").last().body.contains("\"value\": 0\n"));
    QCOMPARE(limitsSent().last().value(QStringLiteral("wb1")).toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("A"));

    // On again after a current was set and charging switched off: that current, not the maximum.
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), 12));
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("power"), false));
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), 3);
    QCOMPARE(limitsSent().last().value(QStringLiteral("wb1")).toObject().value(QStringLiteral("value")).toDouble(), 0.0);
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("power"), true));
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), 4);
    QCOMPARE(limitsSent().last().value(QStringLiteral("wb1")).toObject().value(QStringLiteral("value")).toDouble(), 12.0);
}

void TestTelemetry::actionsBeforeOneTick()
{
    // 12 then 14 on one wallbox, and 8 on the other after switching it off: one request, the
    // later limit per wallbox.
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), 12));
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), 14));
    QVERIFY(act(QStringLiteral("wb2"), QStringLiteral("power"), false));
    QVERIFY(act(QStringLiteral("wb2"), QStringLiteral("maxChargingCurrent"), 8));
    QVERIFY(m_harness->wallbox(QStringLiteral("wb2"))->stateValue(QStringLiteral("power")).toBool());
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), 1);
    const QJsonObject limits = limitsSent().first();
    QCOMPARE(limits.keys(), (QStringList{QStringLiteral("wb1"), QStringLiteral("wb2")}));
    QCOMPARE(limits.value(QStringLiteral("wb1")).toObject().value(QStringLiteral("value")).toDouble(), 14.0);
    QCOMPARE(limits.value(QStringLiteral("wb2")).toObject().value(QStringLiteral("value")).toDouble(), 8.0);
    // The limits are handed over before the values are asked for, in the same tick.
    int sending = -1;
    for (int i = 0; i < m_harness->log.count() && sending < 0; ++i) {
        if (m_harness->log.at(i).startsWith(QStringLiteral("D: Sending charge limits")))
            sending = i;
    }
    QVERIFY(sending >= 0);
    QVERIFY(m_harness->log.indexOf(QStringLiteral("D: Update the values for all connected wallboxes."), sending) > sending);
}

void TestTelemetry::outOfRangeActionIsRefused()
{
    // The platform checks an action's value against the state's range, which the wallbox's
    // setup narrowed to its maximum allowed current (16 A for wb2), before the plugin sees it.
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb2"));
    const StateTypeId id = wallbox->state(QStringLiteral("maxChargingCurrent")).stateTypeId();
    m_harness->setNow(1800000000);
    PluginHarnessJob *job = m_harness->executeAction(wallbox->id(), ActionTypeId(id), ParamList{Param(ParamTypeId(id), 20)});
    QVERIFY(job->waitForFinished());
    QCOMPARE(job->thingError(), Thing::ThingErrorInvalidParameter);
    QCOMPARE(wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toUInt(), 16u);
    QCOMPARE(m_harness->inspect().lastActionTime(), qint64(0));
    QVERIFY(m_harness->inspect().chargeLimits().isEmpty());
}

void TestTelemetry::unknownActionIsAnswered()
{
    Thing *wallbox = m_harness->wallbox(QStringLiteral("wb1"));
    m_harness->setNow(1800000123);
    // Through the platform, an action type the class does not declare never reaches the plugin.
    PluginHarnessJob *refused = m_harness->executeAction(wallbox->id(), ActionTypeId::createActionTypeId());
    QVERIFY(refused->waitForFinished());
    QCOMPARE(refused->thingError(), Thing::ThingErrorActionTypeNotFound);
    QCOMPARE(m_harness->inspect().lastActionTime(), qint64(0));

    // Handed one all the same, the plugin finishes it with an error instead of leaving it open.
    auto *info = new ThingActionInfo(wallbox, Action(ActionTypeId::createActionTypeId(), wallbox->id()), m_harness->manager());
    QSignalSpy finished(info, &ThingActionInfo::finished);
    m_harness->plugin()->executeAction(info);
    QVERIFY(info->isFinished());
    QCOMPARE(info->status(), Thing::ThingErrorActionTypeNotFound);
    QCOMPARE(m_harness->inspect().lastActionTime(), qint64(1800000123));
    QVERIFY(m_harness->inspect().chargeLimits().isEmpty());
    // The info deletes itself once its finished() has gone out, as every info does.
    QVERIFY(finished.wait());
}

void TestTelemetry::refresh_data()
{
    QTest::addColumn<qint64>("sinceAction");   // seconds; -1: no action at all
    QTest::addColumn<bool>("queued");
    QTest::newRow("no action yet") << qint64(-1) << false;
    QTest::newRow("just now") << qint64(0) << true;
    QTest::newRow("30 s ago") << qint64(30) << true;
    QTest::newRow("31 s ago") << qint64(31) << false;
    QTest::newRow("an hour ago") << qint64(3600) << false;
    QTest::newRow("clock set back") << qint64(-600) << true;
}

void TestTelemetry::refresh()
{
    QFETCH(qint64, sinceAction);
    QFETCH(bool, queued);
    const qint64 start = 1800000000;
    m_harness->setNow(start);
    if (sinceAction != -1) {
        // Charging on for wb1 at 16 A, off for wb2, through actions.
        QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), 16));
        QVERIFY(act(QStringLiteral("wb2"), QStringLiteral("power"), true));
        QVERIFY(act(QStringLiteral("wb2"), QStringLiteral("power"), false));
        QVERIFY(feed(QJsonObject()));
        m_harness->setNow(start + (sinceAction == -600 ? -600 : sinceAction));
    }
    const int sentBefore = limitsSent().count();
    m_harness->log.clear();
    QVERIFY(m_harness->refresh());
    QVERIFY(m_harness->log.contains(QStringLiteral("D: postSetupThing() - m_chargeLimitTimer timeout.")));
    QCOMPARE(m_harness->log.contains(QStringLiteral("D: Have not heard from Veltis for more than 30s; do not send any signals")), !queued);
    QVERIFY(feed(QJsonObject()));
    if (!queued) {
        QCOMPARE(limitsSent().count(), sentBefore);
        return;
    }
    QCOMPARE(limitsSent().count(), sentBefore + 1);
    // What the actions asked for, for each wallbox that one touched.
    QCOMPARE(limitsSent().last(), (QJsonObject{
        {QStringLiteral("wb1"), QJsonObject{{QStringLiteral("value"), 16}, {QStringLiteral("unit"), QStringLiteral("A")}}},
        {QStringLiteral("wb2"), QJsonObject{{QStringLiteral("value"), 0}, {QStringLiteral("unit"), QStringLiteral("A")}}}}));
    QCOMPARE(m_harness->log.count(QStringLiteral("D: postSetupThing() - Set charge power limit again. \"wb1\"")), 1);
}

void TestTelemetry::refreshRepeatsWhatActionsAskedFor_data()
{
    // Steps "<wallbox> <state> <value>": "set" writes the state as a restored thing may have it,
    // "act" executes the action. Both wallboxes start at their maximum (wb1 32 A, wb2 16 A).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QJsonObject>("refreshed");   // the limits the refresh sends; empty: no request
    const auto limit = [](double value) { return QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("unit"), QStringLiteral("A")}}; };
    QTest::newRow("a current for one, the other untouched") << QStringList{"act wb1 maxChargingCurrent 16"}
                                                            << QJsonObject{{QStringLiteral("wb1"), limit(16)}};
    QTest::newRow("one switched on") << QStringList{"set wb1 power false", "act wb1 power true"}
                                     << QJsonObject{{QStringLiteral("wb1"), limit(32)}};
    QTest::newRow("one switched off") << QStringList{"set wb1 power true", "act wb1 power false"}
                                      << QJsonObject{{QStringLiteral("wb1"), limit(0)}};
    QTest::newRow("off, then a current") << QStringList{"set wb2 power true", "act wb2 power false", "act wb2 maxChargingCurrent 8"}
                                         << QJsonObject{{QStringLiteral("wb2"), limit(8)}};
    QTest::newRow("an action that changes nothing") << QStringList{"act wb1 maxChargingCurrent 32"} << QJsonObject();
    QTest::newRow("both") << QStringList{"act wb1 maxChargingCurrent 12", "set wb2 power true", "act wb2 power false"}
                          << QJsonObject{{QStringLiteral("wb1"), limit(12)}, {QStringLiteral("wb2"), limit(0)}};
}

void TestTelemetry::refreshRepeatsWhatActionsAskedFor()
{
    QFETCH(QStringList, steps);
    QFETCH(QJsonObject, refreshed);
    QVERIFY(run(steps));
    QVERIFY(feed(QJsonObject()));
    const int sentBefore = limitsSent().count();
    m_harness->log.clear();
    QVERIFY(m_harness->refresh());
    QVERIFY(feed(QJsonObject()));
    if (refreshed.isEmpty()) {
        QCOMPARE(limitsSent().count(), sentBefore);
        QVERIFY(!m_harness->log.join(QLatin1Char('\n')).contains(QStringLiteral("Set charge power limit again.")));
        return;
    }
    QCOMPARE(limitsSent().count(), sentBefore + 1);
    QCOMPARE(limitsSent().last(), refreshed);
}

void TestTelemetry::refreshWithoutWallboxes()
{
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), 16));
    QVERIFY(feed(QJsonObject()));
    // The backend lists no wallbox any more; the gateway, set up again with its own params (a
    // discovery would refuse the empty group), retires both.
    m_harness->serveGroup({});
    PluginHarnessJob *setup = m_harness->reconfigureThing(m_gatewayId, m_harness->findThing(m_gatewayId)->params());
    QVERIFY(setup->waitForFinished());
    QCOMPARE(setup->thingError(), Thing::ThingErrorNoError);
    QTRY_VERIFY(m_harness->wallboxes().isEmpty());
    QVERIFY(m_harness->inspect().wallboxes().isEmpty());
    m_harness->log.clear();
    QVERIFY(m_harness->refresh());
    QVERIFY(m_harness->inspect().chargeLimits().isEmpty());
    QVERIFY(!m_harness->log.join(QLatin1Char('\n')).contains(QStringLiteral("Set charge power limit again.")));
    // Polling goes on with an empty device list.
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(m_harness->lastBody("/ubra/get_values/").value(QStringLiteral("evse_ids")).toArray(), QJsonArray());
    QCOMPARE(limitsSent().count(), 1);
}

void TestTelemetry::restartKeepsTheLimits_data()
{
    QTest::addColumn<QStringList>("steps");      // before the restart, on wb1 (32 A)
    QTest::addColumn<int>("current");            // wb1's maxChargingCurrent after the restart
    QTest::addColumn<bool>("power");
    QTest::addColumn<QVariant>("refreshed");     // wb1's limit in the first refresh after one action on wb2; invalid: none
    QTest::newRow("never given a limit") << QStringList() << 32 << true << QVariant();
    QTest::newRow("held at 6 A") << QStringList{"act wb1 maxChargingCurrent 6"} << 6 << true << QVariant(6.0);
    QTest::newRow("switched off") << QStringList{"act wb1 power false"} << 32 << false << QVariant(0.0);
    QTest::newRow("10 A, then off") << QStringList{"act wb1 maxChargingCurrent 10", "act wb1 power false"} << 10 << false << QVariant(0.0);
    QTest::newRow("off, then on") << QStringList{"act wb1 power false", "act wb1 power true"} << 32 << true << QVariant(32.0);
}

void TestTelemetry::restartKeepsTheLimits()
{
    QFETCH(QStringList, steps);
    QFETCH(int, current);
    QFETCH(bool, power);
    QFETCH(QVariant, refreshed);
    QVERIFY(run(steps));
    QVERIFY(feed(QJsonObject()));
    QVERIFY(restart());
    Thing *wb1 = m_harness->wallbox(QStringLiteral("wb1"));
    QCOMPARE(wb1->stateValue(QStringLiteral("maxChargingCurrent")).toInt(), current);
    QCOMPARE(wb1->stateValue(QStringLiteral("power")).toBool(), power);
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb2"))->stateValue(QStringLiteral("maxChargingCurrent")).toInt(), 16);
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb2"))->stateValue(QStringLiteral("power")).toBool(), true);
    // The gateway's own storage is as it was.
    QSettings *storage = m_harness->storage();
    storage->beginGroup(ubraThingClassId.toString());
    QCOMPARE(storage->value(QStringLiteral("url")).toString(), m_harness->backend.url().toString());
    QCOMPARE(storage->value(QStringLiteral("groupId")).toString(), PluginHarness::groupId);
    QVERIFY(storage->value(QStringLiteral("groupSecret")).toString().startsWith(QStringLiteral("sb1:")));
    storage->endGroup();

    // One action on the other wallbox within 30 s: the refresh repeats the kept limits, and only those.
    const int sentBefore = limitsSent().count();
    QVERIFY(act(QStringLiteral("wb2"), QStringLiteral("maxChargingCurrent"), 10));
    QVERIFY(feed(QJsonObject()));
    QVERIFY(m_harness->refresh());
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), sentBefore + 2);
    QJsonObject expected{{QStringLiteral("wb2"), QJsonObject{{QStringLiteral("value"), 10}, {QStringLiteral("unit"), QStringLiteral("A")}}}};
    if (refreshed.isValid())
        expected.insert(QStringLiteral("wb1"), QJsonObject{{QStringLiteral("value"), refreshed.toDouble()}, {QStringLiteral("unit"), QStringLiteral("A")}});
    QCOMPARE(limitsSent().last(), expected);
}

void TestTelemetry::storedLimitsThatCannotBeUsed_data()
{
    QTest::addColumn<QString>("stored");       // the chargeLimits text in the plugin storage
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("wb1Current");
    QTest::addColumn<int>("wb2Current");
    QTest::addColumn<QJsonObject>("refreshed");
    const auto limit = [](double value) { return QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("unit"), QStringLiteral("A")}}; };
    QTest::newRow("not JSON") << "{\"wb1\": {\"current\": 8" << "The stored charge limits cannot be read" << 32 << 16 << QJsonObject();
    QTest::newRow("one entry unusable") << "{\"wb1\": {\"current\": \"8\", \"charging\": true}, \"wb2\": {\"current\": 8, \"charging\": true}}"
                                        << "The stored charge limit of wallbox \"wb1\" cannot be used" << 32 << 8
                                        << QJsonObject{{QStringLiteral("wb2"), limit(8)}};
    QTest::newRow("a negative current") << "{\"wb1\": {\"current\": -6, \"charging\": true}}"
                                        << "The stored charge limit of wallbox \"wb1\" cannot be used" << 32 << 16 << QJsonObject();
    // Held at the wallbox's maximum, and repeated as shown.
    QTest::newRow("above the maximum") << "{\"wb2\": {\"current\": 20, \"charging\": true}}" << QString() << 32 << 16
                                       << QJsonObject{{QStringLiteral("wb2"), limit(16)}};
}

void TestTelemetry::storedLimitsThatCannotBeUsed()
{
    QFETCH(QString, stored);
    QFETCH(QString, warning);
    QFETCH(int, wb1Current);
    QFETCH(int, wb2Current);
    QFETCH(QJsonObject, refreshed);
    m_harness->log.clear();
    QVERIFY(restart([&](const QString &storageFile) {
        QSettings storage(storageFile, QSettings::IniFormat);
        storage.beginGroup(ubraThingClassId.toString());
        storage.setValue(QStringLiteral("chargeLimits"), stored);
    }));
    if (!warning.isEmpty())
        QVERIFY2(m_harness->log.filter(QStringLiteral("W: init() - ") + warning).count() == 1, qPrintable(m_harness->log.filter(QStringLiteral("W: ")).join(QLatin1Char('\n'))));
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("maxChargingCurrent")).toInt(), wb1Current);
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb2"))->stateValue(QStringLiteral("maxChargingCurrent")).toInt(), wb2Current);
    QCOMPARE(m_harness->wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("power")).toBool(), true);

    // An action that changes nothing keeps the refresh going: it repeats what is kept.
    QVERIFY(act(QStringLiteral("wb1"), QStringLiteral("maxChargingCurrent"), wb1Current));
    const int sentBefore = limitsSent().count();
    QVERIFY(m_harness->refresh());
    QVERIFY(feed(QJsonObject()));
    QCOMPARE(limitsSent().count(), sentBefore + (refreshed.isEmpty() ? 0 : 1));
    if (!refreshed.isEmpty())
        QCOMPARE(limitsSent().last(), refreshed);
}

QTEST_GUILESS_MAIN(TestTelemetry)
#include "tst_telemetry.moc"
