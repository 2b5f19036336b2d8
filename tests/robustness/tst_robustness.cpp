// SPDX-License-Identifier: GPL-3.0-or-later
// What a careful integrator and a hostile backend do to the plugin: a second discovery or gateway
// beside a running one, a backend that fails, answers late, answers nonsense or too much, and
// settings fixed after the fact. The real plugin runs in the platform's thing manager against
// scriptable backends on 127.0.0.1.
#include "extern-plugininfo.h"
#include "pluginharness.h"
#include "testcertificates.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// A second token that tokenIsReadForEveryDiscoveryAndSetup() writes to the token file after the
// harness's own one. The Authorization header of a later request then shows which of the two the
// plugin had read.
const QByteArray otherToken = "1a2b3c4d-5e6f-4a0b-9c1d-2e3f4a5b6c7d";

// Builds a group-info answer from wallbox ids and their maximum currents in ampere. {wb1: 16}
// becomes {"evse_ids":{"wb1":{"max_charging_current":16}}}, and an empty map gives an empty
// evse_ids object rather than none. The currents are ints, so tests that need a fraction, text or
// a missing member build their body themselves.
QByteArray groupBody(const QMap<QString, int> &wallboxes)
{
    QJsonObject evseIds;
    for (auto it = wallboxes.constBegin(); it != wallboxes.constEnd(); ++it)
        evseIds.insert(it.key(), QJsonObject{{QStringLiteral("max_charging_current"), it.value()}});
    return QJsonDocument(QJsonObject{{QStringLiteral("evse_ids"), evseIds}}).toJson(QJsonDocument::Compact);
}

// Wraps the entries, keyed by wallbox id, in an answer that reports success. With an empty object
// the answer still says success but has no entry for a wallbox, which is what answer() sends when
// a test passes no values.
QByteArray valuesBody(const QJsonObject &values)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("values"), values}})
            .toJson(QJsonDocument::Compact);
}

// A wallbox's values entry: charging on the given phases (ampere) with this session meter (Wh).
QJsonObject charging(double phase1, double phase2 = 0, double phase3 = 0, double meterWh = 0)
{
    // All three phases and the meter are part of the entry even when the caller leaves them out:
    // charging(10) sends phase_2, phase_3 and meter_value as 0, not as missing members.
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("Charging")},
                       {QStringLiteral("phase_1"), phase1}, {QStringLiteral("phase_2"), phase2},
                       {QStringLiteral("phase_3"), phase3}, {QStringLiteral("meter_value"), meterWh}};
}

// A backend of its own for a test: group info for `group`, values from `values`.
TestHttpServer::Response answer(const TestHttpServer::Request &request, const QMap<QString, int> &group,
                                const QJsonObject &values = QJsonObject())
{
    // Matching by prefix accepts whatever group id ends the path, so g1 and g2 get the same
    // wallboxes. A test that needs the groups to differ has to check the full path before it calls
    // this.
    if (request.path.startsWith("/ubra/get_group_info/"))
        return TestHttpServer::Response::reply(200, groupBody(group));
    if (request.path.startsWith("/ubra/get_values/"))
        return TestHttpServer::Response::reply(200, valuesBody(values));
    // Everything else, /ubra/set_limits/ included, gets status 200 with an empty object, so a
    // limit counts as accepted unless a test answers that path itself.
    return TestHttpServer::Response::reply(200, "{}");
}

// A second backend beside the harness's, whose group holds the wallbox "x1".
struct OtherBackend {
    TestHttpServer server;
    // Returns false if the server could not listen, so callers wrap it in QVERIFY. The handler
    // captures nothing and therefore depends on no variable of the test.
    bool listen()
    {
        server.setHandler([](const TestHttpServer::Request &request) { return answer(request, {{QStringLiteral("x1"), 16}}); });
        return server.listen();
    }
    // Starts the discovery and returns its unfinished job; the caller waits for it. The group "g2"
    // differs from the harness's group, so a result that ends up at the wrong gateway shows in the
    // stored group id or in the request path.
    PluginHarnessJob *discover(PluginHarness &harness)
    {
        return harness.discover(server.url().toString(), QStringLiteral("g2"), QStringLiteral("s2"));
    }
};

// Looks the action up by name in the thing's own class. A wallbox's class depends on the slot it
// was given, so a test cannot name one fixed action type constant for it.
ActionTypeId actionTypeId(Thing *thing, const QString &name)
{
    for (const ActionType &actionType : thing->thingClass().actionTypes()) {
        if (actionType.name() == name)
            return actionType.id();
    }
    // An unknown name ends in a null id and not in a failure here; the mistake shows later, when
    // the action is executed.
    return ActionTypeId();
}

// The one param of a writable state's action has the state's id.
ParamList actionParams(Thing *thing, const QString &name, const QVariant &value)
{
    // The two id types do not convert into each other, so the id goes through its text form. For
    // an unknown name this passes on the null id from actionTypeId().
    return ParamList{Param(ParamTypeId(actionTypeId(thing, name).toString()), value)};
}

// Counts lines, not occurrences: a line that contains the text twice adds 1. Tests compare the
// result with an exact number to show that a warning came once and was not repeated with each
// poll.
int countLines(const QStringList &log, const QString &part)
{
    int count = 0;
    for (const QString &line : log) {
        if (line.contains(part))
            ++count;
    }
    return count;
}

// The things.conf key of a thing's param.
QString paramKey(const ThingId &thingId, const ParamTypeId &paramTypeId)
{
    // Both ids keep their braces in toString(), and the slashes are QSettings group separators.
    // The key therefore works on a QSettings opened on the things file with no group begun.
    return QStringLiteral("ThingConfig/%1/Params/%2").arg(thingId.toString(), paramTypeId.toString());
}

// Reads one value the plugin keeps for its gateway, under the group named by the gateway's class
// id. A missing key reads as an empty text.
QString stored(PluginHarness &harness, const QString &key)
{
    harness.storage()->beginGroup(ubraThingClassId.toString());
    const QString value = harness.storage()->value(key).toString();
    // The group has to be closed before returning: QSettings nests groups, so a later beginGroup()
    // on the same object would otherwise look below this one.
    harness.storage()->endGroup();
    return value;
}

// Collects the ids as a set because the order of the things does not matter. Two wallboxes with
// the same id would merge into one entry, so the caller also checks the number of things.
QSet<QString> infraIds(const Things &wallboxes)
{
    QSet<QString> ids;
    for (Thing *thing : wallboxes)
        ids.insert(thing->paramValue(QStringLiteral("infraID")).toString());
    return ids;
}

} // namespace

// Each test builds its own harness, so things, storage and requests do not carry over from one
// test or data row to the next. What the tests do share is the process environment with its UBRA_
// variables, and a test that changes one affects those that run after it.
class TestRobustness : public QObject
{
    Q_OBJECT

private slots:
    void init();

    // A discovery, a second gateway and the running gateway.
    void discoveryLeavesTheGatewaysBackendAlone_data();
    void discoveryLeavesTheGatewaysBackendAlone();
    void waitingSetupTakesOnlyItsOwnAnswer();
    void secondGatewayIsRefused();
    void discoveryThatIsNotAddedChangesNothing();
    void discoveryIsNotTakenByASetupRetry();
    void twoGatewaysInTheThingsFile_data();
    void twoGatewaysInTheThingsFile();
    void reconfigureMovesTheGateway_data();
    void reconfigureMovesTheGateway();
    void discoveryFailsAtOnceWithItsCause_data();
    void discoveryFailsAtOnceWithItsCause();
    void tokenIsReadForEveryDiscoveryAndSetup();
    void unsafeDiscoveryParamsAreRefused_data();
    void unsafeDiscoveryParamsAreRefused();
    void unusableKeyFileIsNamed();
    void unreadableStoredSecret_data();
    void unreadableStoredSecret();
    void plainHttpWarnsOncePerSetup();

    // Values and limits.
    void staleValuesReadAsNotConnected_data();
    void staleValuesReadAsNotConnected();
    void restoredThingsAreNotConnectedBeforeValues();
    void failedLimitsAreQueuedAgain_data();
    void failedLimitsAreQueuedAgain();
    void pendingLimitsGoWithTheClient();
    void powerIsRoundedUpOnlyOnARealRemainder_data();
    void powerIsRoundedUpOnlyOnARealRemainder();
    void implausibleMeterReadingsAddNothing_data();
    void implausibleMeterReadingsAddNothing();
    void implausiblePhaseCurrentsAreIgnored_data();
    void implausiblePhaseCurrentsAreIgnored();
    void outsideTextInLogLines_data();
    void outsideTextInLogLines();

    // The group's wallboxes.
    void maxChargingCurrentIsReadSensibly_data();
    void maxChargingCurrentIsReadSensibly();
    void malformedGroupInfoRetiresNothing_data();
    void malformedGroupInfoRetiresNothing();
    void largeGroupFillsTheSlotsWithOneWarning();
    void restoredWallboxesHoldTheirSlots();
};

// Qt Test calls this before each test function and again before each data row.
void TestRobustness::init()
{
    // tokenIsReadForEveryDiscoveryAndSetup() points this variable at a file in a temporary folder
    // that is deleted when the test returns. Left set, it would send later tests to a token file
    // that is gone.
    qunsetenv("UBRA_API_TOKEN_FILE");
}

void TestRobustness::discoveryLeavesTheGatewaysBackendAlone_data()
{
    QTest::addColumn<QString>("other");   // the discovery's backend: "refused", "answers", "fails"
    QTest::newRow("refused URL") << "refused";
    QTest::newRow("another backend") << "answers";
    QTest::newRow("another backend that fails") << "fails";
}

// While a gateway runs on the harness's backend, a discovery elsewhere must not redirect its
// client. The proof comes from both ends: the next poll and limit arrive at the first backend, and
// the other one has seen group-info requests at most.
void TestRobustness::discoveryLeavesTheGatewaysBackendAlone()
{
    QFETCH(QString, other);
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    QVERIFY(harness.addGateway());

    TestHttpServer otherBackend;
    QVERIFY(otherBackend.listen());
    // The row's text is captured by value, and one handler serves two rows: "fails" answers every
    // path with 500, "answers" offers the group with x1. In the "refused" row this server is not
    // asked, since the URL points elsewhere.
    otherBackend.setHandler([other](const TestHttpServer::Request &request) {
        if (other == QLatin1String("fails"))
            return TestHttpServer::Response::reply(500, "{}");
        return answer(request, {{QStringLiteral("x1"), 16}});
    });
    const QString url = other == QLatin1String("refused") ? TestHttpServer::refusedUrl().toString()
                                                          : otherBackend.url().toString();
    PluginHarnessJob *discovery = harness.discover(url, QStringLiteral("g2"), QStringLiteral("s2"));
    // Just the end of the discovery is awaited, not its result, because two of the three rows end
    // in an error.
    QVERIFY(discovery->waitForFinished());

    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    QVERIFY(wallbox);
    // 10 A lies below wb1's maximum of 16 A, so it is a real change. The action finishes with the
    // limit merely queued; it goes out with the next tick, which is why the count of set_limits
    // requests is checked after tick().
    PluginHarnessJob *action = harness.executeAction(wallbox->id(), actionTypeId(wallbox, QStringLiteral("maxChargingCurrent")),
                                                     actionParams(wallbox, QStringLiteral("maxChargingCurrent"), 10));
    QVERIFY(action->waitForFinished());
    // Polls may have happened before, so the test counts from here: one tick has to add exactly
    // one values request at the first backend.
    const int values = harness.requestsTo("/ubra/get_values/").count();
    QVERIFY(harness.tick());
    QTRY_COMPARE(harness.requestsTo("/ubra/get_values/").count(), values + 1);
    QTRY_COMPARE(harness.requestsTo("/ubra/set_limits/").count(), 1);
    // The limit sits at limits, wb1, value in the request body. Comparing the number as well shows
    // that it is the queued 10 A and not some default.
    QCOMPARE(harness.lastBody("/ubra/set_limits/").value(QStringLiteral("limits")).toObject()
             .value(QStringLiteral("wb1")).toObject().value(QStringLiteral("value")).toDouble(), 10.0);
    for (const TestHttpServer::Request &request : otherBackend.requests())
        QVERIFY2(request.path.startsWith("/ubra/get_group_info/"), request.path.constData());
}

// Two group-info answers are of interest at once: the restored gateway waits for one, and a
// discovery at another backend gets the other. If the setup took the discovery's answer, which
// lists x1 alone, wb1 would be dropped and x1 added.
void TestRobustness::waitingSetupTakesOnlyItsOwnAnswer()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY(harness.addGateway());

    // After the restart the gateway's setup waits for its backend, which does not answer yet.
    harness.backend.setResponse(TestHttpServer::Response::never());
    harness.restart();
    QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 2);

    OtherBackend otherBackend;
    QVERIFY(otherBackend.listen());
    PluginHarnessJob *discovery = otherBackend.discover(harness);
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(discovery->thingError(), Thing::ThingErrorNoError);

    // Handles the events that are already queued. A thing added or removed because of the
    // discovery's answer would otherwise turn up after the checks below and go unseen.
    QCoreApplication::processEvents();
    QVERIFY(harness.wallbox(QStringLiteral("wb1")));
    QVERIFY(!harness.wallbox(QStringLiteral("x1")));
    QCOMPARE(countLines(harness.log, QStringLiteral("is not connected anymore")), 0);
}

// Adding a discovery result as a new thing while a gateway exists has to fail without side
// effects: the same things remain, and the running client stays on its backend.
void TestRobustness::secondGatewayIsRefused()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}});
    Thing *first = harness.addGateway();
    QVERIFY(first);
    // The ids are gathered by a lambda called on the spot so that the set can be const. Ids say
    // more than a count: a wallbox that was removed and created anew would leave the count as it
    // was but bring a new id.
    const QSet<ThingId> before = [&] {
        QSet<ThingId> ids;
        for (Thing *thing : harness.things())
            ids.insert(thing->id());
        return ids;
    }();

    OtherBackend otherBackend;
    QVERIFY(otherBackend.listen());
    PluginHarnessJob *discovery = otherBackend.discover(harness);
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(discovery->thingDescriptors().count(), 1);
    // The result names the running gateway, for a reconfigure; added as a new thing, it is refused.
    QCOMPARE(discovery->thingDescriptors().first().thingId(), first->id());

    // Uses the discovery's descriptor as a new thing. The same descriptor given to
    // reconfigureThing() is accepted, as reconfigureMovesTheGateway() shows, so the refusal
    // depends on how the result is used and not on the result.
    PluginHarnessJob *add = harness.addThing(discovery->thingDescriptors().first().id());
    QVERIFY(add->waitForFinished());
    QCOMPARE(int(add->thingError()), 11);
    // The message has to name the gateway that is in the way, so that a user knows which thing to
    // reconfigure or remove.
    QVERIFY2(add->displayMessage().contains(first->name()), qPrintable(add->displayMessage()));
    QVERIFY2(add->displayMessage().contains(QStringLiteral("one gateway")), qPrintable(add->displayMessage()));

    QCoreApplication::processEvents();
    QSet<ThingId> after;
    for (Thing *thing : harness.things())
        after.insert(thing->id());
    // Equal sets rule out both directions at once: nothing of the refused gateway was left behind,
    // and nothing of the first was removed.
    QCOMPARE(after, before);
    QVERIFY(!harness.wallbox(QStringLiteral("x1")));
    QCOMPARE(countLines(harness.log, QStringLiteral("is not connected anymore")), 0);
    // The first gateway's client still has its own backend.
    const int values = harness.requestsTo("/ubra/get_values/").count();
    QVERIFY(harness.tick());
    QTRY_COMPARE(harness.requestsTo("/ubra/get_values/").count(), values + 1);
}

// A discovery reads another backend but must leave no trace until its result is used. The stored
// URL and group are checked directly, then a restart shows that the gateway really starts from
// them.
void TestRobustness::discoveryThatIsNotAddedChangesNothing()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY(harness.addGateway());

    OtherBackend otherBackend;
    QVERIFY(otherBackend.listen());
    PluginHarnessJob *discovery = otherBackend.discover(harness);
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(discovery->thingError(), Thing::ThingErrorNoError);

    // Storage is checked before the restart, so that a value overwritten by the discovery is not
    // hidden by a later setup that writes it again.
    harness.storage()->beginGroup(ubraThingClassId.toString());
    QCOMPARE(harness.storage()->value(QStringLiteral("url")).toString(), harness.backend.url().toString());
    QCOMPARE(harness.storage()->value(QStringLiteral("groupId")).toString(), PluginHarness::groupId);
    harness.storage()->endGroup();

    harness.restart();
    QTRY_VERIFY(harness.inspect().wallboxes().contains(QStringLiteral("wb1")));
    QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 3);  // discovery, setup, setup after the restart
    QCoreApplication::processEvents();
    QVERIFY(harness.wallbox(QStringLiteral("wb1")));
    QVERIFY(!harness.wallbox(QStringLiteral("x1")));
    // The single request is the discovery's own. A second one would mean that the restarted
    // gateway had turned to the discovered backend.
    QCOMPARE(otherBackend.server.requests().count(), 1);
}

// Covers a discovery that succeeds between two attempts of a failing setup, on the same backend
// and for another group. The retry has to ask again for its own group g1 and must not pick up the
// g2 result, which has the same URL.
void TestRobustness::discoveryIsNotTakenByASetupRetry()
{
    bool down = false;   // before the harness, whose backend reads it to the end
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    // The order of the branches matters. g2 is answered before "down" is looked at, so the
    // discovery succeeds while the gateway's request for g1 still gets 503. With the two swapped,
    // the discovery would fail and there would be no result to confuse.
    harness.backend.setHandler([&](const TestHttpServer::Request &request) {
        // The same backend knows a second group, "g2".
        if (request.path == "/ubra/get_group_info/g2")
            return TestHttpServer::Response::reply(200, groupBody({{QStringLiteral("x1"), 16}}));
        if (down)
            return TestHttpServer::Response::reply(503, "{}");
        return answer(request, {{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    });
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId gatewayId = gateway->id();
    // Remembered because a wallbox that was removed and added again would have the same infra id
    // but a new thing id; comparing it at the end tells the two cases apart.
    const ThingId wallboxId = harness.wallbox(QStringLiteral("wb1"))->id();

    // Down at start: the restored gateway's setup fails and the platform retries it every 10 s.
    down = true;
    harness.restart();
    // The restarted manager may not have the thing yet, so each attempt checks the pointer before
    // it asks for the status.
    QTRY_VERIFY(harness.findThing(gatewayId) && harness.findThing(gatewayId)->setupStatus() == Thing::ThingSetupStatusFailed);
    // Meanwhile the same backend is discovered for another group, and the result not added.
    PluginHarnessJob *discovery = harness.discover(harness.backend.url().toString(), QStringLiteral("g2"), QStringLiteral("s2"));
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(discovery->thingError(), Thing::ThingErrorNoError);

    down = false;
    const int before = harness.requestsTo("/ubra/get_group_info/").count();
    // The retry comes after 10 s, beyond the 5 s that QTRY_VERIFY waits by default. 20 s leave
    // room for one full interval.
    QTRY_VERIFY_WITH_TIMEOUT(harness.findThing(gatewayId)->setupStatus() == Thing::ThingSetupStatusComplete, 20000);
    // Exactly one more request than before: the retry asked the backend itself. With no request at
    // all, the setup would have completed on the discovery's answer.
    QCOMPARE(harness.requestsTo("/ubra/get_group_info/").count(), before + 1);
    QCOMPARE(QString::fromUtf8(harness.requestsTo("/ubra/get_group_info/").last().path), QStringLiteral("/ubra/get_group_info/g1"));
    QCoreApplication::processEvents();
    QCOMPARE(harness.wallbox(QStringLiteral("wb1"))->id(), wallboxId);
    QVERIFY(!harness.wallbox(QStringLiteral("x1")));
    QCOMPARE(countLines(harness.log, QStringLiteral("is not connected anymore")), 0);
    QCOMPARE(stored(harness, QStringLiteral("groupId")), PluginHarness::groupId);
    QVERIFY(harness.tick());
    QTRY_VERIFY(harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());
    // The group in the poll's path shows that the running client was built for g1, which the
    // stored settings alone would not prove.
    QCOMPARE(QString::fromUtf8(harness.requestsTo("/ubra/get_values/").last().path), QStringLiteral("/ubra/get_values/g1"));
}

void TestRobustness::twoGatewaysInTheThingsFile_data()
{
    QTest::addColumn<bool>("sameBackend");   // the second gateway names the first one's backend
    QTest::newRow("another backend") << false;
    QTest::newRow("the same backend") << true;
}

// Two gateways cannot come from a discovery, so the second is written into the things file between
// two runs. One of them has to run with its wallboxes, and the other has to fail its setup with a
// message that names the backend in use.
void TestRobustness::twoGatewaysInTheThingsFile()
{
    QFETCH(bool, sameBackend);
    PluginHarness harness;
    OtherBackend otherBackend;
    QVERIFY(otherBackend.listen());
    harness.serveGroup({{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    Thing *first = harness.addGateway();
    QVERIFY(first);
    const ThingId firstId = first->id();
    const ThingId secondId = ThingId::createThingId();
    // A things file with two gateways, as earlier releases allowed.
    harness.restart([&](const QString &thingsFile) {
        // The second entry starts as a copy of the first, so in the row with the same backend the
        // two differ in their thing id alone. For the other row the URL param is changed
        // afterwards.
        PluginHarness::copyThing(thingsFile, firstId, secondId);
        if (!sameBackend) {
            // The inner block matters: QSettings writes its changes out at the latest when it is
            // destroyed, which happens here before the callback returns and the platform reads the
            // file.
            QSettings things(thingsFile, QSettings::IniFormat);
            things.setValue(paramKey(secondId, ubraThingBackendUrlParamTypeId), otherBackend.server.url().toString());
        }
    });
    QTRY_VERIFY(harness.inspect().gateway());
    // With the same backend for both, either may win, so the test takes the one the plugin reports
    // as running and treats the remaining id as refused. With different backends the winner is
    // fixed: the first gateway, whose URL is the stored one.
    Thing *running = harness.inspect().gateway();
    // The one on the stored backend keeps working, whichever the platform sets up first.
    if (!sameBackend)
        QCOMPARE(running->id(), firstId);
    Thing *refused = harness.findThing(running->id() == firstId ? secondId : firstId);
    QVERIFY(refused);
    QTRY_COMPARE(running->setupStatus(), Thing::ThingSetupStatusComplete);
    QTRY_COMPARE(refused->setupStatus(), Thing::ThingSetupStatusFailed);
    QVERIFY2(refused->setupDisplayMessage().contains(QStringLiteral("one gateway"))
             && refused->setupDisplayMessage().contains(harness.backend.url().toString()), qPrintable(refused->setupDisplayMessage()));
    QVERIFY(harness.tick());
    QTRY_VERIFY(harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(running->stateValue(QStringLiteral("connected")).toBool());
    // Holds for both rows: even when the refused gateway names this server, its setup is turned
    // down before it sends a request there.
    QCOMPARE(otherBackend.server.requests().count(), 0);
    QCOMPARE(countLines(harness.log, QStringLiteral("is not connected anymore")), 0);
}

void TestRobustness::reconfigureMovesTheGateway_data()
{
    QTest::addColumn<bool>("rediscovered");   // through a discovery's result, or with new params
    QTest::newRow("discovered again for another backend") << true;
    QTest::newRow("new backend URL param") << false;
}

// A gateway can move in two ways, through a discovery's descriptor or by changing its URL param.
// Both have to swap the wallboxes, update the stored settings, send later requests to the new
// backend and survive a restart.
void TestRobustness::reconfigureMovesTheGateway()
{
    QFETCH(bool, rediscovered);
    PluginHarness harness;
    OtherBackend otherBackend;
    QVERIFY(otherBackend.listen());
    const QString otherUrl = otherBackend.server.url().toString();
    harness.serveGroup({{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId gatewayId = gateway->id();

    PluginHarnessJob *reconfigure = nullptr;
    if (rediscovered) {
        PluginHarnessJob *discovery = otherBackend.discover(harness);
        QVERIFY(discovery->waitForFinished());
        QCOMPARE(discovery->thingDescriptors().count(), 1);
        QCOMPARE(discovery->thingDescriptors().first().thingId(), gatewayId);
        reconfigure = harness.reconfigureThing(discovery->thingDescriptors().first().id());
    } else {
        // Nothing but the URL changes here, so the gateway keeps its group id. The other backend
        // accepts any group id and still answers with x1.
        reconfigure = harness.reconfigureThing(gatewayId, ParamList{Param(ubraThingBackendUrlParamTypeId, otherUrl)});
    }
    QVERIFY(reconfigure->waitForFinished());
    QCOMPARE(reconfigure->thingError(), Thing::ThingErrorNoError);

    // The wallboxes follow the other backend's group, and every request goes there.
    QTRY_VERIFY(harness.wallbox(QStringLiteral("x1")));
    QTRY_VERIFY(!harness.wallbox(QStringLiteral("wb1")));
    QCOMPARE(gateway->paramValue(QStringLiteral("backendUrl")).toString(), otherUrl);
    QCOMPARE(stored(harness, QStringLiteral("url")), otherUrl);
    // The expected group follows from the path taken: the discovery was made for g2, while the
    // param change leaves the harness's own group in place.
    QCOMPARE(stored(harness, QStringLiteral("groupId")), rediscovered ? QStringLiteral("g2") : PluginHarness::groupId);
    // Taken after the move and compared at the end. The poll and the restart in between must not
    // add a request at the old backend.
    const int requests = harness.backend.requests().count();
    QVERIFY(harness.tick());
    QTRY_VERIFY(!otherBackend.server.requests().isEmpty() && otherBackend.server.requests().last().path.startsWith("/ubra/get_values/"));

    // Also after a restart.
    const int otherRequests = otherBackend.server.requests().count();
    harness.restart();
    // Until the restarted manager has loaded the thing, the lookup gives null. The -1 stands for
    // that in the comparison, so the wait goes on and, if it fails, prints a readable number.
    QTRY_COMPARE(harness.findThing(gatewayId) ? int(harness.findThing(gatewayId)->setupStatus()) : -1, int(Thing::ThingSetupStatusComplete));
    QCOMPARE(harness.findThing(gatewayId)->paramValue(QStringLiteral("backendUrl")).toString(), otherUrl);
    // A restart costs one request, the setup's group info; no discovery is repeated and no poll
    // has run yet.
    QCOMPARE(otherBackend.server.requests().count(), otherRequests + 1);
    QCOMPARE(harness.backend.requests().count(), requests);
    QVERIFY(harness.wallbox(QStringLiteral("x1")));
}

void TestRobustness::discoveryFailsAtOnceWithItsCause_data()
{
    QTest::addColumn<QString>("backend");   // "status N", "refused", "untrusted", "plain http"
    QTest::addColumn<QString>("cause");     // part of the message
    QTest::newRow("token refused") << "status 401" << "API token";
    QTest::newRow("wrong secret") << "status 403" << "group";
    QTest::newRow("unknown group") << "status 404" << "group";
    QTest::newRow("connection refused") << "refused" << "cannot be reached";
    QTest::newRow("untrusted certificate") << "untrusted" << "certificate";
    QTest::newRow("https URL to a plain http backend") << "plain http" << "not in TLS";
}

// Each cause reaches the plugin in its own way: an HTTP status, a refused connection, or one of
// two TLS failures. The job has to end with a message that names the cause and without a
// descriptor that could be added.
void TestRobustness::discoveryFailsAtOnceWithItsCause()
{
    QFETCH(QString, backend);
    QFETCH(QString, cause);
    PluginHarness harness;
    // The TLS server and its certificates are declared out here, not in the branch that uses them,
    // because they have to live until the discovery has finished.
    TestHttpServer tlsBackend;
    TestCertificates certificates;
    QString url = harness.backend.url().toString();
    if (backend.startsWith(QLatin1String("status "))) {
        // "status " has 7 characters, so mid(7) of "status 401" is "401", which becomes the
        // reply's status.
        const int status = backend.mid(7).toInt();
        harness.backend.setResponse(TestHttpServer::Response::reply(status, "{}"));
    } else if (backend == QLatin1String("refused")) {
        url = TestHttpServer::refusedUrl().toString();
    } else if (backend == QLatin1String("plain http")) {
        // Host and port stay the same and just the scheme changes, so the client starts a TLS
        // handshake with a server that speaks plain HTTP.
        QUrl https = harness.backend.url();
        https.setScheme(QStringLiteral("https"));
        url = https.toString();
    } else {
        // The backend presents a certificate made for this run, and the plugin is told nothing
        // about it. The chain check has to fail, although the server itself works.
        QVERIFY2(certificates.create(), qPrintable(certificates.errorText()));
        QVERIFY(tlsBackend.listenTls(certificates.serverCertificate(), certificates.serverKey()));
        url = tlsBackend.url().toString();
    }

    PluginHarnessJob *discovery = harness.discover(url, PluginHarness::groupId, PluginHarness::groupSecret);
    // Ended by the plugin itself: the platform's own timeout would take 40 s.
    QVERIFY(discovery->waitForFinished(10000));
    QCOMPARE(int(discovery->thingError()), 11);
    QVERIFY2(discovery->displayMessage().contains(cause), qPrintable(discovery->displayMessage()));
    QVERIFY(discovery->thingDescriptors().isEmpty());
}

// The token comes from a file that changes while the plugin runs. It has to be read again for each
// discovery and setup, so an operator can correct or replace it without a restart.
void TestRobustness::tokenIsReadForEveryDiscoveryAndSetup()
{
    PluginHarness harness;
    QTemporaryDir dir;
    const QString tokenFile = dir.filePath(QStringLiteral("token"));
    // Replaces the whole file, so no rest of a longer earlier token stays behind. The added
    // newline is what an editor leaves; the header checks below compare without it, so the plugin
    // has to strip it. The file is closed when the lambda returns, before the plugin reads it.
    auto writeToken = [&](const QByteArray &text) {
        QFile file(tokenFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text + "\n");
    };
    // With the variable that holds the token itself unset, the file is the one source left, and
    // the checks below really test it.
    qunsetenv("UBRA_API_TOKEN");
    qputenv("UBRA_API_TOKEN_FILE", tokenFile.toUtf8());
    writeToken("not a token");
    harness.serveGroup({{QStringLiteral("wb1"), 16}});

    PluginHarnessJob *refused = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    QVERIFY(refused->waitForFinished());
    QCOMPARE(int(refused->thingError()), 11);
    QVERIFY(refused->displayMessage().contains(QStringLiteral("UBRA_API_TOKEN_FILE")));
    // The unusable token is noticed before anything is sent, so the backend sees no request at
    // all.
    QCOMPARE(harness.backend.requests().count(), 0);

    // Fixed in the file: the next discovery and setup use it, without a restart.
    writeToken(PluginHarness::token);
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    QCOMPARE(harness.requestsTo("/ubra/get_group_info/").last().header("Authorization"), PluginHarness::token);

    // Another token later: the gateway's next setup takes it, and so do its polls.
    writeToken(otherToken);
    // The file alone does not change a running client. The gateway is discovered again and
    // reconfigured, which gives it a new setup, and that setup reads the file.
    PluginHarnessJob *again = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    QVERIFY(again->waitForFinished());
    QCOMPARE(again->thingDescriptors().count(), 1);
    QCOMPARE(again->thingDescriptors().first().thingId(), gateway->id());
    PluginHarnessJob *reconfigure = harness.reconfigureThing(again->thingDescriptors().first().id());
    QVERIFY(reconfigure->waitForFinished());
    QCOMPARE(reconfigure->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(harness.requestsTo("/ubra/get_group_info/").last().header("Authorization"), otherToken);
    QVERIFY(harness.tick());
    QTRY_VERIFY(!harness.requestsTo("/ubra/get_values/").isEmpty());
    // The setup and the later polls are separate requests. Checking a poll as well shows that the
    // client built by the setup keeps the new token.
    QCOMPARE(harness.requestsTo("/ubra/get_values/").last().header("Authorization"), otherToken);
}

void TestRobustness::unsafeDiscoveryParamsAreRefused_data()
{
    QTest::addColumn<QString>("url");      // "SERVER" stands for the test backend, "WITHPASSWORD" for it with user:password@
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("message");
    // The group id becomes the last segment of the request path, and "." and ".." have a special
    // meaning there. Resolved by the usual URL rules, /ubra/get_group_info/.. turns into /ubra/,
    // which is another address.
    QTest::newRow("group .") << "SERVER" << "." << "group id";
    QTest::newRow("group ..") << "SERVER" << ".." << "group id";
    QTest::newRow("password in the URL") << "WITHPASSWORD" << "g1" << "without a user name and password";
}

// Such params have to be turned down before they do anything: no request, nothing stored, and no
// password in a log line or elsewhere in the log.
void TestRobustness::unsafeDiscoveryParamsAreRefused()
{
    QFETCH(QString, url);
    QFETCH(QString, group);
    QFETCH(QString, message);
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QUrl serverUrl = harness.backend.url();
    if (url == QLatin1String("WITHPASSWORD")) {
        // The credentials are put in through QUrl, so the text handed to the discovery has them in
        // the normal user:password@ form before the host.
        serverUrl.setUserName(QStringLiteral("user"));
        serverUrl.setPassword(QStringLiteral("pa55word"));
    }
    PluginHarnessJob *discovery = harness.discover(serverUrl.toString(), group, PluginHarness::groupSecret);
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(int(discovery->thingError()), 11);
    QVERIFY2(discovery->displayMessage().contains(message), qPrintable(discovery->displayMessage()));
    QCOMPARE(harness.backend.requests().count(), 0);
    harness.storage()->beginGroup(ubraThingClassId.toString());
    // No gateway has been added in this test, so the gateway's group has to be empty; a single key
    // would come from the refused discovery.
    QVERIFY(harness.storage()->childKeys().isEmpty());
    harness.storage()->endGroup();
    for (const QString &line : harness.log)
        QVERIFY2(!line.contains(QStringLiteral("pa55word")), qPrintable(line));
}

// The group secret is stored with the help of a key file. If that file can be neither read nor
// created, the discovery has to fail and name its path, both to the user and in the log.
void TestRobustness::unusableKeyFileIsNamed()
{
    PluginHarness harness;
    QTemporaryDir dir;
    // A file where the key's folder should be: the key can be neither read nor written.
    QFile blocker(dir.filePath(QStringLiteral("keys")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString keyFile = dir.filePath(QStringLiteral("keys/secret.key"));
    // The new path is set before the restart, so the plugin starts with it. Being an environment
    // variable, it outlives the harness and is set back at the end of the test.
    qputenv("UBRA_SECRET_KEY_FILE", keyFile.toUtf8());
    harness.restart();
    harness.serveGroup({{QStringLiteral("wb1"), 16}});

    PluginHarnessJob *discovery = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(int(discovery->thingError()), 11);
    QVERIFY(discovery->displayMessage().contains(keyFile));
    bool warned = false;
    // The line has to be a warning from discoverThings() and contain the path. A path in some
    // debug line or in another method's warning does not count.
    for (const QString &line : harness.log)
        warned = warned || (line.startsWith(QStringLiteral("W: discoverThings()")) && line.contains(keyFile));
    QVERIFY2(warned, qPrintable(harness.log.join(QLatin1Char('\n'))));
    qputenv("UBRA_SECRET_KEY_FILE", harness.keyFile().toUtf8());
}

void TestRobustness::unreadableStoredSecret_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("key file deleted") << "deleted";
    QTest::newRow("key file of garbage") << "garbage";
    QTest::newRow("key file empty") << "empty";
    QTest::newRow("a folder where the key file was") << "folder";
    QTest::newRow("stored secret damaged") << "storage";
}

// Damages either the key file or the stored secret between two runs. The setup must then fail
// without a request, a discovery without a secret must fail too, and one with the secret must
// repair the gateway so that it also starts after another restart.
void TestRobustness::unreadableStoredSecret()
{
    QFETCH(QString, damage);
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId gatewayId = gateway->id();
    const QString keyFile = harness.keyFile();

    // Between two runs.
    harness.restart([&](const QString &) {
        if (damage == QLatin1String("storage")) {
            QSettings storage(harness.dataPath() + QStringLiteral("/pluginconfig-%1.conf").arg(pluginId.toString(QUuid::WithoutBraces)),
                              QSettings::IniFormat);
            storage.setValue(ubraThingClassId.toString() + QStringLiteral("/groupSecret"), QStringLiteral("sb1:AAAAdamaged"));
            // In this row the key file stays intact, and the stored text is what cannot be read.
            // That is why no key file is set aside later on.
            return;
        }
        // The four key rows all begin by removing the file. "deleted" stops there, "folder" puts a
        // directory at the same path, and "garbage" and "empty" write a new file with or without
        // content.
        QVERIFY(QFile::remove(keyFile));
        if (damage == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(keyFile));
        } else if (damage != QLatin1String("deleted")) {
            QFile file(keyFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damage == QLatin1String("garbage") ? "not a key at all\n" : "");
        }
    });
    // The setup fails at once, without a request, and says what to do.
    QTRY_VERIFY(harness.findThing(gatewayId) && harness.findThing(gatewayId)->setupStatus() == Thing::ThingSetupStatusFailed);
    const QString message = harness.findThing(gatewayId)->setupDisplayMessage();
    QVERIFY2(message.contains(QStringLiteral("cannot be read")) && message.contains(QStringLiteral("UBRA_SECRET_KEY_FILE"))
             && message.contains(QStringLiteral("discover the gateway again")), qPrintable(message));
    // Two requests, from the discovery and the setup before the restart. The number staying at 2
    // shows that the plugin gave up before it asked the backend with a secret it could not read.
    QCOMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 2);
    // A discovery without the secret cannot take the stored one either.
    PluginHarnessJob *withoutSecret = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, QString());
    QVERIFY(withoutSecret->waitForFinished());
    QCOMPARE(int(withoutSecret->thingError()), 11);
    QVERIFY2(withoutSecret->displayMessage().contains(QStringLiteral("enter the group secret")), qPrintable(withoutSecret->displayMessage()));
    QCOMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 2);

    // Discovering it again with the secret mends it: a damaged key file is kept aside.
    PluginHarnessJob *discovery = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(discovery->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(discovery->thingDescriptors().first().thingId(), gatewayId);
    // The discovery finds the existing gateway, so its result is applied by reconfiguring.
    // Wallboxes and thing id stay, and the new setup stores the secret again.
    PluginHarnessJob *reconfigure = harness.reconfigureThing(discovery->thingDescriptors().first().id());
    QVERIFY(reconfigure->waitForFinished());
    QCOMPARE(reconfigure->thingError(), Thing::ThingErrorNoError);
    // The pattern matches the name given to a damaged key beside the real one. AllEntries is
    // needed because in the "folder" row the thing set aside is a directory, and NoDotAndDotDot
    // keeps the two special entries out of the count.
    const QStringList setAside = QDir(QFileInfo(keyFile).absolutePath()).entryList({QStringLiteral("secret.key.damaged-*")},
                                                                                   QDir::AllEntries | QDir::NoDotAndDotDot);
    // Something is set aside where an unusable entry sat at the key's path. After "deleted" there
    // is nothing to keep, and after "storage" the key is still good.
    const bool damagedKey = damage == QLatin1String("garbage") || damage == QLatin1String("empty") || damage == QLatin1String("folder");
    QCOMPARE(setAside.count(), damagedKey ? 1 : 0);
    if (damagedKey)
        QVERIFY(harness.log.filter(QStringLiteral("is kept as")).first().startsWith(QStringLiteral("W: ")));
    // The request body shows the secret that the plugin really used, so this compares the value
    // after it was stored and not just the success of the setup.
    QCOMPARE(QJsonDocument::fromJson(harness.requestsTo("/ubra/get_group_info/").last().body).object().value(QStringLiteral("secret")).toString(),
             PluginHarness::groupSecret);
    // A second restart proves that the repair lasts: the setup has to read the secret back from
    // storage with the current key, as nobody enters it now.
    harness.restart();
    QTRY_VERIFY(harness.findThing(gatewayId) && harness.findThing(gatewayId)->setupStatus() == Thing::ThingSetupStatusComplete);
    QCOMPARE(QJsonDocument::fromJson(harness.requestsTo("/ubra/get_group_info/").last().body).object().value(QStringLiteral("secret")).toString(),
             PluginHarness::groupSecret);
    // Runs over the log at the end, when the failures and the repair have been logged, since error
    // paths are where a secret slips into a message most easily.
    for (const QString &line : harness.log)
        QVERIFY2(!line.contains(PluginHarness::groupSecret), qPrintable(line));
}

// Plain http to this machine is accepted quietly, while to another host it earns one warning per
// setup. The first part counts zero for the harness's loopback URL, the second counts one after
// the stored URL was changed.
void TestRobustness::plainHttpWarnsOncePerSetup()
{
    const QString warning = QStringLiteral("is plain http");
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY(harness.addGateway());
    QCOMPARE(countLines(harness.log, warning), 0);   // loopback

    // Without a token nothing is sent, so the setup cannot reach out to that host.
    qunsetenv("UBRA_API_TOKEN");
    harness.restart([&](const QString &) {
        // Removing both braces gives the same name as QUuid::WithoutBraces: the settings file is
        // named after the bare plugin id.
        QSettings storage(harness.dataPath() + QStringLiteral("/pluginconfig-") + pluginId.toString().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
                          + QStringLiteral(".conf"), QSettings::IniFormat);
        storage.beginGroup(ubraThingClassId.toString());
        // Guards the test itself. setValue() creates a key that does not exist, so with a wrong
        // group or name the change would have no effect, and the test would wait for a warning
        // that cannot come.
        QVERIFY(storage.contains(QStringLiteral("url")));
        storage.setValue(QStringLiteral("url"), QStringLiteral("http://backend.example:8080"));
    });
    QTRY_COMPARE(countLines(harness.log, warning), 1);
    QVERIFY(harness.log.filter(warning).first().startsWith(QStringLiteral("W: ")));
    // The environment belongs to the process, so the token removed above is put back for the tests
    // that follow.
    qputenv("UBRA_API_TOKEN", PluginHarness::token);
}

void TestRobustness::staleValuesReadAsNotConnected_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("status 500") << 500 << QByteArray("{}");
    // An answer that says it failed, without values, is no sign of a live backend.
    QTest::newRow("success false without values") << 200 << QByteArray(R"({"success": false})");
}

// One lost answer should not make the wallboxes flicker, so two failed polls change nothing and
// the third marks the gateway and its wallboxes as not connected. A fourth adds no second warning,
// and the first good answer brings everything back.
void TestRobustness::staleValuesReadAsNotConnected()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const QString downWarning = QStringLiteral("read as not connected");
    const QString failure = QStringLiteral("getEvseValues() - Could not get info about EVSE values.");
    PluginHarness harness;
    const QJsonObject values{{QStringLiteral("wb1"), charging(10)}, {QStringLiteral("wb2"), charging(8)}};
    harness.serveGroup({{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}}, values);
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    QVERIFY(harness.tick());
    QTRY_VERIFY(harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(harness.wallbox(QStringLiteral("wb2"))->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(gateway->stateValue(QStringLiteral("connected")).toBool());

    bool failing = true;
    // The handler reads "failing" by reference, so the backend can be switched to good answers
    // later without setting a new handler. Group info stays available throughout; just the values
    // fail.
    harness.backend.setHandler([&](const TestHttpServer::Request &request) {
        if (request.path.startsWith("/ubra/get_values/") && failing)
            return TestHttpServer::Response::reply(status, body);
        return answer(request, {{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}}, values);
    });
    // Waiting for the failure line after each tick keeps the polls apart. Otherwise the next tick
    // could come before the last answer was handled, and the number of failures in a row would be
    // unclear.
    for (int poll = 1; poll <= 2; ++poll) {
        QVERIFY(harness.tick());
        QTRY_COMPARE(countLines(harness.log, failure), poll);
    }
    QVERIFY(gateway->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());

    QVERIFY(harness.tick());
    // This is the third failure in a row. The gateway's state is awaited, and the wallboxes are
    // then checked without waiting, so they have to change in the same step.
    QTRY_VERIFY(!gateway->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(!harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(!harness.wallbox(QStringLiteral("wb2"))->stateValue(QStringLiteral("connected")).toBool());
    // The last values stay.
    QCOMPARE(harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("currentPhaseA")).toDouble(), 10.0);
    QVERIFY(harness.tick());
    QTRY_COMPARE(countLines(harness.log, failure), 4);
    // Four failures but one warning: it belongs to the change to "not connected" and not to each
    // failed poll.
    QCOMPARE(countLines(harness.log, downWarning), 1);

    failing = false;
    QVERIFY(harness.tick());
    QTRY_VERIFY(gateway->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(harness.wallbox(QStringLiteral("wb2"))->stateValue(QStringLiteral("connected")).toBool());
    QCOMPARE(countLines(harness.log, QStringLiteral("answers with values again")), 1);
    QCOMPARE(countLines(harness.log, downWarning), 1);
}

// A wallbox that was connected before the restart has no values yet in the new run. Its state must
// not carry over as true, and with the backend down nothing would correct it.
void TestRobustness::restoredThingsAreNotConnectedBeforeValues()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId gatewayId = gateway->id();
    QVERIFY(harness.tick());
    QTRY_VERIFY(harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());

    // Restarted with the backend down: the group-info request fails.
    harness.backend.setResponse(TestHttpServer::Response::reply(503, "{}"));
    harness.restart();
    QTRY_VERIFY(harness.wallbox(QStringLiteral("wb1")));
    // The third request is the failing setup after the restart; discovery and first setup made the
    // other two. Once it has arrived, the plugin is past its start, and a "connected" taken over
    // from the last run would be visible.
    QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 3);
    QCoreApplication::processEvents();
    QVERIFY(!harness.wallbox(QStringLiteral("wb1"))->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(harness.findThing(gatewayId));
    QVERIFY(!harness.findThing(gatewayId)->stateValue(QStringLiteral("connected")).toBool());
}

void TestRobustness::failedLimitsAreQueuedAgain_data()
{
    QTest::addColumn<QString>("action");         // "current" or "stop"
    QTest::addColumn<QString>("newer");          // while the failed request is out: "", "queued" (12 A), or "sent" (stop)
    QTest::addColumn<double>("expectedResent");  // -1: nothing goes out again
    QTest::addColumn<QList<double>>("received"); // what the backend got for wb1, in order
    QTest::newRow("current") << "current" << "" << 10.0 << QList<double>{10, 10};
    QTest::newRow("stop at 0 A") << "stop" << "" << 0.0 << QList<double>{0, 0};
    QTest::newRow("a newer limit queued wins") << "current" << "queued" << 12.0 << QList<double>{10, 12};
    // The stop went out while the 10 A were still under way: sending 10 A again would undo it.
    QTest::newRow("a newer limit sent is not undone") << "current" << "sent" << -1.0 << QList<double>{10, 0};
}

// Follows a limit whose request fails after 1.5 s. In the plain row 10 A is sent, fails, is queued
// again and goes out with the next tick, so the backend gets 10, 10. A newer value has to win: 12
// A queued meanwhile gives 10, 12, and a stop already sent gives 10, 0 with nothing after it.
void TestRobustness::failedLimitsAreQueuedAgain()
{
    QFETCH(QString, action);
    QFETCH(QString, newer);
    QFETCH(double, expectedResent);
    QFETCH(QList<double>, received);
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    QVERIFY(harness.addGateway());
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    // Runs an action to its end and reports whether it succeeded. The name is used for the action
    // type and for its param, which share an id.
    auto act = [&](const QString &name, const QVariant &value) {
        PluginHarnessJob *job = harness.executeAction(wallbox->id(), actionTypeId(wallbox, name), actionParams(wallbox, name, value));
        return job->waitForFinished() && job->thingError() == Thing::ThingErrorNoError;
    };

    // Charging on, as a restored wallbox may have it, so that the stop changes something.
    wallbox->setStateValue(QStringLiteral("power"), true);
    // The first limits request fails, late; the backend has seen it (as a backend that applies
    // the limit and then fails its answer).
    int limitRequests = 0;
    harness.backend.setHandler([&](const TestHttpServer::Request &request) {
        // The path is tested first, so the counter moves for limit requests alone. The failure is
        // held back for 1500 ms, which leaves time to queue or send a newer limit while the first
        // request is still out.
        if (request.path.startsWith("/ubra/set_limits/") && ++limitRequests == 1)
            return TestHttpServer::Response::reply(500, "{}").after(1500);
        return answer(request, {{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(10)}});
    });
    QVERIFY(action == QLatin1String("stop") ? act(QStringLiteral("power"), false) : act(QStringLiteral("maxChargingCurrent"), 10));
    QVERIFY(harness.tick());
    QTRY_COMPARE(limitRequests, 1);
    // The queue is emptied when the request is sent and not when it is answered. A limit found
    // there after the failure has therefore been put back by the plugin.
    QVERIFY(harness.inspect().chargeLimits().isEmpty());
    if (newer == QLatin1String("queued"))
        QVERIFY(act(QStringLiteral("maxChargingCurrent"), 12));
    // The second tick sends the stop as request number 2 while the first is still unanswered. When
    // the failure of the 10 A arrives later, the plugin has to know that wb1 already has a newer
    // value.
    if (newer == QLatin1String("sent")) {
        QVERIFY(act(QStringLiteral("power"), false));
        QVERIFY(harness.tick());
        QTRY_COMPARE(limitRequests, 2);
    }
    const QString warning = QStringLiteral("W: setProfileChargePowerLimit() - Could not set profile power limit.");
    // Nothing about the queue is certain before the failure has been handled, so the test waits
    // for its warning here.
    QTRY_COMPARE(countLines(harness.log, warning), 1);
    if (expectedResent < 0) {
        QVERIFY(harness.inspect().chargeLimits().isEmpty());
    } else {
        // For "queued" this is the decisive check: the failed 10 A must not replace the 12 A that
        // was put in the queue after it.
        QCOMPARE(harness.inspect().chargeLimits().value(QStringLiteral("wb1")).toObject().value(QStringLiteral("value")).toDouble(),
                 expectedResent);
        QVERIFY(harness.tick());
        QTRY_COMPARE(limitRequests, 2);
    }
    // One more poll: nothing else goes out.
    const int values = harness.requestsTo("/ubra/get_values/").count();
    QVERIFY(harness.tick());
    QTRY_COMPARE(harness.requestsTo("/ubra/get_values/").count(), values + 1);
    // Collects the values in the order in which the backend received them. The order is part of
    // the result: 0 followed by 10 would start charging again after a stop.
    QList<double> sent;
    for (const TestHttpServer::Request &request : harness.requestsTo("/ubra/set_limits/"))
        sent << QJsonDocument::fromJson(request.body).object().value(QStringLiteral("limits")).toObject()
                .value(QStringLiteral("wb1")).toObject().value(QStringLiteral("value")).toDouble();
    QCOMPARE(sent, received);
}

// A queued limit belongs to the gateway that was running. If it stayed in the queue after the
// gateway was removed, it would be sent to wb1 as soon as the gateway is added again.
void TestRobustness::pendingLimitsGoWithTheClient()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    PluginHarnessJob *job = harness.executeAction(wallbox->id(), actionTypeId(wallbox, QStringLiteral("maxChargingCurrent")),
                                                  actionParams(wallbox, QStringLiteral("maxChargingCurrent"), 10));
    QVERIFY(job->waitForFinished());
    // No tick has run since the action, so the limit must still be waiting. Without this check the
    // test could pass with nothing to clear.
    QVERIFY(!harness.inspect().chargeLimits().isEmpty());

    QCOMPARE(harness.removeThing(gateway->id()), Thing::ThingErrorNoError);
    QTRY_VERIFY(harness.things().isEmpty());
    QVERIFY(harness.inspect().chargeLimits().isEmpty());

    QVERIFY(harness.addGateway());
    QVERIFY(harness.tick());
    QTRY_VERIFY(!harness.requestsTo("/ubra/get_values/").isEmpty());
    // Checked after a values request has arrived, so a poll has taken place that would have sent a
    // left-over limit.
    QCOMPARE(harness.requestsTo("/ubra/set_limits/").count(), 0);
}

void TestRobustness::powerIsRoundedUpOnlyOnARealRemainder_data()
{
    QTest::addColumn<double>("current");   // ampere on phase 1
    QTest::addColumn<double>("power");     // watt
    // At 230 W per ampere this is exactly 253 W, yet 1.1 has no exact binary form and the product
    // comes out as about 253.00000000000003. Rounding that up blindly to two decimals would give
    // 253.01.
    QTest::newRow("1.1 A") << 1.1 << 253.0;
    QTest::newRow("2.2 A") << 2.2 << 506.0;
    QTest::newRow("16.1 A") << 16.1 << 3703.0;
    // Here the remainder is real: 10.1234 times 230 is 2328.382, which rounds up to 2328.39.
    QTest::newRow("10.1234 A") << 10.1234 << 2328.39;
    QTest::newRow("10 A") << 10.0 << 2300.0;
}

void TestRobustness::powerIsRoundedUpOnlyOnARealRemainder()
{
    QFETCH(double, current);
    QFETCH(double, power);
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 32}}, QJsonObject{{QStringLiteral("wb1"), charging(current)}});
    QVERIFY(harness.addGateway());
    QVERIFY(harness.tick());
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    QTRY_VERIFY(wallbox->stateValue(QStringLiteral("charging")).toBool());
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPower")).toDouble(), power);
}

// The two huge readings are valid doubles close to the limit of about 1.8e308, so they pass as
// JSON numbers and have to be caught by their size. 1e6 Wh looks harmless, but it would mean
// almost 1000 kWh within 2 s.
void TestRobustness::implausibleMeterReadingsAddNothing_data()
{
    QTest::addColumn<double>("reading");   // Wh
    QTest::newRow("-1e308") << -1e308;
    QTest::newRow("1.7e308") << 1.7e308;
    QTest::newRow("negative") << -5.0;
    QTest::newRow("more than the wallbox can deliver") << 1e6;
}

// The meter counts up in Wh, and the plugin adds the differences to a total in kWh. A bad reading
// must add nothing and must not become the base for the next difference.
void TestRobustness::implausibleMeterReadingsAddNothing()
{
    QFETCH(double, reading);
    const QString warning = QStringLiteral("implausible meter reading");
    PluginHarness harness;
    double meter = 1000;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    harness.backend.setHandler([&](const TestHttpServer::Request &request) {
        return answer(request, {{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), charging(16, 16, 16, meter)}});
    });
    QVERIFY(harness.addGateway());
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    // One poll, until its reply is handled (the handler's first debug line marks it).
    auto poll = [&](double value) {
        meter = value;
        harness.setNow(harness.now() + 2);
        const int handled = countLines(harness.log, QStringLiteral("setupConnects() - valuesReceived"));
        QVERIFY(harness.tick());
        QTRY_COMPARE(countLines(harness.log, QStringLiteral("setupConnects() - valuesReceived")), handled + 1);
    };
    auto total = [&] { return wallbox->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble(); };

    poll(1000);
    poll(1010);   // 10 Wh in 2 s at up to 11 kW: plausible
    // The first reading of 1000 Wh is just a starting point and adds nothing. The second is 10 Wh
    // higher, so the total is 0.01 kWh. The tolerance is there because these sums are not exact in
    // binary.
    QVERIFY(std::abs(total() - 0.01) < 1e-9);

    poll(reading);
    QVERIFY2(std::abs(total() - 0.01) < 1e-9, qPrintable(QString::number(total())));
    // The same bad reading a second time belongs to the same episode, so the number of warnings
    // stays at 1.
    poll(reading);
    QCOMPARE(countLines(harness.log, warning), 1);

    poll(1020);   // counted from the last good reading
    // 1020 less the last good 1010 gives 10 Wh, so the total goes from 0.01 to 0.02 kWh. Had the
    // bad reading been taken as the new base, the difference would be wrong.
    QVERIFY2(std::abs(total() - 0.02) < 1e-9, qPrintable(QString::number(total())));
    // The session energy is the meter reading itself in kWh, 1020 Wh as 1.02, and not a sum of
    // differences.
    QCOMPARE(wallbox->stateValue(QStringLiteral("sessionEnergy")).toDouble(), 1.02);
    poll(reading);
    QCOMPARE(countLines(harness.log, warning), 2);   // a new episode
    QVERIFY(std::abs(total() - 0.02) < 1e-9);
}

void TestRobustness::implausiblePhaseCurrentsAreIgnored_data()
{
    QTest::addColumn<double>("current");   // ampere on phase 1
    // At 230 W per ampere, 1e306 A gives 2.3e308 W, beyond the largest double of about 1.8e308, so
    // the product is infinite although the current is not. 5000 A gives an ordinary number and has
    // to be refused by a plausible range.
    QTest::newRow("1e306 A, an infinite power") << 1e306;
    QTest::newRow("1e308 A") << 1e308;
    QTest::newRow("5000 A") << 5000.0;
}

// An entry with one impossible current is ignored for power and phases as a whole: the earlier
// values stay, also for the two phases that look normal. The next good entry is taken again.
void TestRobustness::implausiblePhaseCurrentsAreIgnored()
{
    QFETCH(double, current);
    const QString warning = QStringLiteral("implausible phase currents");
    PluginHarness harness;
    QJsonObject entry = charging(10, 1, 1);
    harness.backend.setHandler([&](const TestHttpServer::Request &request) {
        return answer(request, {{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), entry}});
    });
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY(harness.addGateway());
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    // Waits until one more values answer has been handled. Several checks below expect unchanged
    // states, which would also hold if the answer had not arrived yet.
    auto poll = [&] {
        const int handled = countLines(harness.log, QStringLiteral("setupConnects() - valuesReceived"));
        QVERIFY(harness.tick());
        QTRY_COMPARE(countLines(harness.log, QStringLiteral("setupConnects() - valuesReceived")), handled + 1);
    };
    poll();
    // 10 + 1 + 1 = 12 A on three phases, at 230 W per ampere, give 2760 W.
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPower")).toDouble(), 2760.0);

    entry = charging(current, 1, 1);
    poll();
    poll();
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPower")).toDouble(), 2760.0);
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPhaseA")).toDouble(), 10.0);
    // Two polls with the bad current have run, but the warning is given once for the episode.
    QCOMPARE(countLines(harness.log, warning), 1);
    QVERIFY(wallbox->stateValue(QStringLiteral("charging")).toBool());

    entry = charging(16, 16, 16);
    poll();
    // 3 times 16 A at 230 W per ampere make 11040 W, the full load of this wallbox, so the limit
    // must not turn down the highest normal value.
    QCOMPARE(wallbox->stateValue(QStringLiteral("currentPower")).toDouble(), 11040.0);
    QCOMPARE(wallbox->stateValue(QStringLiteral("phaseCount")).toUInt(), 3u);
}

void TestRobustness::outsideTextInLogLines_data()
{
    QTest::addColumn<QString>("text");   // where outside text reaches the plugin's lines
    QTest::newRow("long texts in a values answer") << "long values";
    QTest::newRow("the group secret echoed in a values entry") << "echoed secret";
    QTest::newRow("a 64 kB backend URL") << "long url";
    QTest::newRow("a 64 kB group id") << "long group";
    QTest::newRow("a 64 kB wallbox id") << "long wallbox";
}

// Every line shows the group secret as "(hidden)" and at most a bounded part of any text from
// the backend or a user, whatever the line is about.
void TestRobustness::outsideTextInLogLines()
{
    // Each row puts the text into a different place, and all of them then go through the same
    // course of discovery, adding, polling and setting a limit, because each of those steps may
    // write it to the log.
    QFETCH(QString, text);
    PluginHarness harness;
    const QString longText(65536, QLatin1Char('x'));
    QJsonObject entry = charging(10);
    QString infraId = QStringLiteral("wb1");
    QString url = harness.backend.url().toString();
    QString group = PluginHarness::groupId;
    if (text == QLatin1String("long values")) {
        entry.insert(QStringLiteral("timestamp"), longText);
        entry.insert(QStringLiteral("note"), longText);
    } else if (text == QLatin1String("echoed secret")) {
        entry.insert(QStringLiteral("note"), QStringLiteral("the secret is ") + PluginHarness::groupSecret);
    } else if (text == QLatin1String("long url")) {
        url += QLatin1Char('/') + longText;
    } else if (text == QLatin1String("long group")) {
        group = longText;
    } else {
        infraId = longText;
    }
    // The values also hold an entry under the long id, which is not in the group unless the row is
    // "long wallbox", so an entry for an unknown wallbox is covered as well.
    harness.serveGroup({{infraId, 16}}, QJsonObject{{infraId, entry}, {longText, entry}});
    PluginHarnessJob *discovery = harness.discover(url, group, PluginHarness::groupSecret);
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(discovery->thingError(), Thing::ThingErrorNoError);
    PluginHarnessJob *add = harness.addThing(discovery->thingDescriptors().first().id());
    QVERIFY(add->waitForFinished());
    QCOMPARE(add->thingError(), Thing::ThingErrorNoError);
    QTRY_VERIFY(harness.wallbox(infraId));
    QVERIFY(harness.tick());
    QTRY_VERIFY(harness.wallbox(infraId)->stateValue(QStringLiteral("connected")).toBool());
    Thing *wallbox = harness.wallbox(infraId);
    // A limit is set so that the lines written when queueing and sending it, which may name the
    // wallbox, are in the log too.
    PluginHarnessJob *action = harness.executeAction(wallbox->id(), actionTypeId(wallbox, QStringLiteral("maxChargingCurrent")),
                                                     actionParams(wallbox, QStringLiteral("maxChargingCurrent"), 10));
    QVERIFY(action->waitForFinished());
    QVERIFY(harness.tick());
    QTRY_VERIFY(!harness.requestsTo("/ubra/set_limits/").isEmpty());
    // The loop below would also pass on an empty log. Requiring more than 20 lines makes sure that
    // there is something to check.
    QVERIFY(harness.log.count() > 20);
    for (const QString &line : harness.log) {
        // 2000 characters leave room for several shortened texts in one line but are far below the
        // 65536 of a full one. The failure message is cut to 200 characters for the same reason.
        QVERIFY2(line.size() < 2000, qPrintable(QStringLiteral("%1 characters: %2").arg(line.size()).arg(line.left(200))));
        QVERIFY2(!line.contains(PluginHarness::groupSecret), qPrintable(line.left(200)));
    }
}

void TestRobustness::maxChargingCurrentIsReadSensibly_data()
{
    QTest::addColumn<QJsonValue>("maxChargingCurrent");   // undefined: the member is left out
    QTest::addColumn<uint>("expected");                    // ampere
    QTest::addColumn<bool>("warned");
    QTest::newRow("16") << QJsonValue(16) << 16u << false;
    QTest::newRow("the least current, 6") << QJsonValue(6) << 6u << false;
    // Rounding goes down, so the plugin does not allow more than the backend stated: 16.5 gives 16
    // and 15.9 gives 15.
    QTest::newRow("a fraction is rounded down") << QJsonValue(16.5) << 16u << false;
    QTest::newRow("15.9") << QJsonValue(15.9) << 15u << false;
    // 32 A is the upper end, so a higher value is a usable statement that is just capped, without
    // a warning. The rows that follow also end at 32 A, but there as the substitute for an
    // unusable value, with a warning.
    QTest::newRow("above the range") << QJsonValue(40) << 32u << false;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 32u << true;
    QTest::newRow("text") << QJsonValue(QStringLiteral("16")) << 32u << true;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 32u << true;
    QTest::newRow("negative") << QJsonValue(-5) << 32u << true;
    QTest::newRow("0") << QJsonValue(0) << 32u << true;
    // Below 6 A a value is unusable and is not rounded: 5.9 becomes neither 5 nor 6 but the
    // substitute of 32, with a warning.
    QTest::newRow("below the least current") << QJsonValue(5.9) << 32u << true;
}

// Adds a wallbox whose maximum comes from the row and checks the param, the initial limit, the
// warning and that a current within the resulting range can be set.
void TestRobustness::maxChargingCurrentIsReadSensibly()
{
    QFETCH(QJsonValue, maxChargingCurrent);
    QFETCH(uint, expected);
    QFETCH(bool, warned);
    PluginHarness harness;
    QJsonObject wallboxEntry;
    if (!maxChargingCurrent.isUndefined())
        wallboxEntry.insert(QStringLiteral("max_charging_current"), maxChargingCurrent);
    // The body is put together here because groupBody() takes whole numbers alone, while the rows
    // need text, null, fractions and a missing member.
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("evse_ids"), QJsonObject{{QStringLiteral("wb1"), wallboxEntry}}}})
            .toJson(QJsonDocument::Compact);
    harness.serveGroup({{QStringLiteral("wb1"), 0}});
    harness.backend.setHandler([&](const TestHttpServer::Request &request) {
        if (request.path.startsWith("/ubra/get_group_info/"))
            return TestHttpServer::Response::reply(200, body);
        return answer(request, {});
    });
    QVERIFY(harness.addGateway());
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    // The param is the wallbox's fixed maximum and the state is the limit set at present. A new
    // wallbox starts at its maximum, so both have the same value.
    QCOMPARE(wallbox->paramValue(QStringLiteral("maxAllowedCurrent")).toUInt(), expected);
    QCOMPARE(wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toUInt(), expected);
    const QStringList warnings = harness.log.filter(QStringLiteral("No usable max_charging_current for wallbox"));
    QCOMPARE(warnings.count(), warned ? 1 : 0);
    if (warned)
        QVERIFY(warnings.first().startsWith(QStringLiteral("W: ")) && warnings.first().contains(QStringLiteral("wb1")));

    // Every current from the least one up to the wallbox's maximum can be set.
    const uint wanted = expected == 6 ? 6 : 10;
    PluginHarnessJob *job = harness.executeAction(wallbox->id(), actionTypeId(wallbox, QStringLiteral("maxChargingCurrent")),
                                                  actionParams(wallbox, QStringLiteral("maxChargingCurrent"), wanted));
    QVERIFY(job->waitForFinished());
    QCOMPARE(job->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toUInt(), wanted);
}

// The bodies fail at different levels: not JSON, invalid text, a number outside the range of a
// double, nesting beyond what the parser accepts, and valid JSON with the wrong shape. None of
// them is a statement that a wallbox has left the group.
void TestRobustness::malformedGroupInfoRetiresNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("maintenance page") << 200 << QByteArray("<html><body>Down for maintenance</body></html>");
    QTest::newRow("redirect, empty body") << 302 << QByteArray();
    QTest::newRow("invalid UTF-8") << 200 << QByteArray("{\"evse_ids\": {\"wb\xff\xfe\": {}}}");
    QTest::newRow("1e309") << 200 << QByteArray("1e309");
    QTest::newRow("nested 100000 deep") << 200 << QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("evse_ids not an object") << 200 << QByteArray("{\"evse_ids\": [\"wb1\"]}");
    QTest::newRow("no evse_ids") << 200 << QByteArray("{\"success\": true}");
    // A parser that keeps one of two equal members would see a valid list with wb3 alone, or with
    // wb1 and wb2, and the missing wallboxes would be taken as gone.
    QTest::newRow("evse_ids twice") << 200
        << QByteArray("{\"evse_ids\": {\"wb1\": {\"max_charging_current\": 16}, \"wb2\": {\"max_charging_current\": 16}}, "
                      "\"evse_ids\": {\"wb3\": {\"max_charging_current\": 16}}}");
}

// Wallboxes are removed when a group info no longer lists them, so an unreadable list must not
// count as an empty one. The setup fails instead, and the four wallboxes stay with their ids.
void TestRobustness::malformedGroupInfoRetiresNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    PluginHarness harness;
    const QMap<QString, int> group{{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}, {QStringLiteral("wb3"), 16}, {QStringLiteral("wb4"), 16}};
    harness.serveGroup(group);
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId gatewayId = gateway->id();
    // Maps each infra id to its thing id. Compared after the restart, it notices a lost wallbox as
    // well as one that was removed and created again.
    QMap<QString, ThingId> before;
    for (Thing *wallbox : harness.wallboxes())
        before.insert(wallbox->paramValue(QStringLiteral("infraID")).toString(), wallbox->id());

    harness.backend.setHandler([&](const TestHttpServer::Request &request) {
        if (request.path.startsWith("/ubra/get_group_info/"))
            return TestHttpServer::Response::reply(status, body, "text/html");
        return answer(request, group);
    });
    const int warningsBefore = harness.log.filter(QStringLiteral("W: ")).count();
    harness.restart();
    QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 3);
    QTRY_COMPARE(harness.findThing(gatewayId) ? int(harness.findThing(gatewayId)->setupStatus()) : -1, int(Thing::ThingSetupStatusFailed));

    QMap<QString, ThingId> after;
    for (Thing *wallbox : harness.wallboxes())
        after.insert(wallbox->paramValue(QStringLiteral("infraID")).toString(), wallbox->id());
    QCOMPARE(after, before);
    QCOMPARE(countLines(harness.log, QStringLiteral("is not connected anymore")), 0);
    // Failing quietly is not enough: the restart with the bad answer has to add at least one
    // warning to those counted before it.
    QVERIFY(harness.log.filter(QStringLiteral("W: ")).count() > warningsBefore);
    for (const QString &line : harness.log)
        QVERIFY2(!line.contains(PluginHarness::groupSecret), qPrintable(line));
}

// 10000 wallboxes meet a pool of 32 slots. The first 32 get one each, and the remaining 9968 are
// reported in one line with their number rather than in one line each.
void TestRobustness::largeGroupFillsTheSlotsWithOneWarning()
{
    PluginHarness harness;
    QMap<QString, int> group;
    for (int i = 0; i < 10000; ++i)
        group.insert(QStringLiteral("wb%1").arg(i, 5, 10, QLatin1Char('0')), 16);
    harness.serveGroup(group);
    QVERIFY(harness.addGateway());
    QCOMPARE(harness.wallboxes().count(), 32);
    QSet<ThingClassId> classes;
    for (Thing *wallbox : harness.wallboxes())
        classes.insert(wallbox->thingClassId());
    // Each slot is a thing class of its own, so 32 different classes among 32 wallboxes mean that
    // no slot was given out twice.
    QCOMPARE(classes.count(), 32);
    QCOMPARE(countLines(harness.log, QStringLiteral("All wallbox slots are in use")), 1);
    QVERIFY(harness.log.filter(QStringLiteral("All wallbox slots are in use")).first().contains(QStringLiteral("9968")));
}

// init() fills the pool anew at each start with every slot available. Slots of restored wallboxes
// therefore have to be marked as used before new ones are assigned, or wb3 could get the class
// that wb1 already has.
void TestRobustness::restoredWallboxesHoldTheirSlots()
{
    PluginHarness harness;
    QMap<QString, int> group{{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}};
    harness.serveGroup(group);
    QVERIFY(harness.addGateway());

    // The group grows while the gateway is set up, so the setup after the restart finds two known
    // wallboxes and three new ones in the same answer.
    group.insert(QStringLiteral("wb3"), 16);
    group.insert(QStringLiteral("wb4"), 16);
    group.insert(QStringLiteral("wb5"), 16);
    harness.serveGroup(group);
    harness.restart();
    QTRY_COMPARE(harness.wallboxes().count(), 5);
    // The platform's things and the plugin's own table are filled separately. Waiting for both
    // makes sure that all five wallboxes are set up and not merely created.
    QTRY_COMPARE(harness.inspect().wallboxes().count(), 5);

    QSet<ThingClassId> classes;
    for (Thing *wallbox : harness.wallboxes())
        classes.insert(wallbox->thingClassId());
    // Five different classes for five wallboxes: neither a restored nor a new one shares its slot.
    QCOMPARE(classes.count(), 5);
    QCOMPARE(infraIds(harness.wallboxes()), (QSet<QString>{QStringLiteral("wb1"), QStringLiteral("wb2"), QStringLiteral("wb3"),
                                                           QStringLiteral("wb4"), QStringLiteral("wb5")}));
}

// Creates the application object before the tests run. Network traffic, timers and the QTRY_ waits
// need its event processing.
QTEST_MAIN(TestRobustness)
#include "tst_robustness.moc"
