// SPDX-License-Identifier: GPL-3.0-or-later
// Gateway and wallbox setup, wallbox auto-creation and retirement, the gateway's timers and the
// teardown, with the real plugin in the platform's thing manager against a scriptable backend on
// 127.0.0.1. Things are restored by the platform from things.conf in the harness's folder.
#include "extern-plugininfo.h"
#include "coreenvironment.h"
#include "pluginharness.h"

#include <integrations/thingmanagerimplementation.h>
#include <plugintimer.h>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class TestThingManagement : public QObject
{
    Q_OBJECT

private slots:
    void coreKeepsItsFilesInTheTestFolder();
    void gatewaySetupWithoutStorage();
    void setupStaysOpenUntilAnswered();
    void secondSetupReusesTheClient();
    void wallboxSetupTakesTheAllowedMaximum();
    void duplicateInfraIds();
    void wallboxAddedByHandIsRefused_data();
    void wallboxAddedByHandIsRefused();
    void creationOrderAndSlots();
    void retirementAndCreationInOneAnswer();
    void caseDifferentIdsAreDifferentWallboxes();
    void moreWallboxesThanSlots();
    void restoredWallboxesHoldTheirSlots();
    void timersStartWithTheGateway();
    void removingWallboxesStopsNothing();
    void teardownWhenTheLastThingGoes();
    void removedGatewayGivesEverythingBack_data();
    void removedGatewayGivesEverythingBack();
    void gatewayRemovedDuringItsSetup();
    void shutdownLeavesNoDeletedWallbox();
    void firstSetupThatFailsAddsNothing_data();
    void firstSetupThatFailsAddsNothing();

private:
    static PluginHarnessJob *reconfigureGateway(PluginHarness &harness);
    static int logIndex(const PluginHarness &harness, const QString &line);
};

// A discovery of the backend again: its result names the existing gateway, which the platform
// then sets up anew.
PluginHarnessJob *TestThingManagement::reconfigureGateway(PluginHarness &harness)
{
    PluginHarnessJob *discovery = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    if (!discovery->waitForFinished() || discovery->thingDescriptors().isEmpty())
        return discovery;
    PluginHarnessJob *setup = harness.reconfigureThing(discovery->thingDescriptors().first().id());
    setup->waitForFinished();
    return setup;
}

void TestThingManagement::coreKeepsItsFilesInTheTestFolder()
{
    // The machine's own folders, as root's nymead would use them. Here they are the launcher's
    // covers (its test shows the machine's stay untouched); the settings must not go there. The
    // state cache of a platform that ignores SNAP (1.15) goes to the cover of /var/cache/nymea.
    QVERIFY(CoreEnvironment::machineFoldersCovered());
    const QStringList machineFiles{QStringLiteral("/etc/nymea/things.conf"),
                                   QStringLiteral("/etc/nymea/pluginconfig-%1.conf").arg(pluginId.toString(QUuid::WithoutBraces)),
                                   QStringLiteral("/var/lib/nymea/things.conf"), QStringLiteral("/var/lib/nymea/nymead.conf")};
    auto snapshot = [&] {
        QStringList state;
        for (const QString &file : machineFiles) {
            const QFileInfo info(file);
            state << file + QLatin1Char(' ') + (info.exists() ? info.lastModified().toString(Qt::ISODateWithMs) : QStringLiteral("none"));
        }
        return state;
    };
    const QStringList before = snapshot();

    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId wallboxId = harness.wallbox(QStringLiteral("wb1"))->id();
    QCOMPARE(CoreEnvironment::settingsPath(), harness.dataPath());

    QSettings things(harness.thingsFile(), QSettings::IniFormat);
    things.beginGroup(QStringLiteral("ThingConfig"));
    QCOMPARE(things.childGroups().count(), 2);
    QVERIFY(things.childGroups().contains(gateway->id().toString()));
    QVERIFY(things.childGroups().contains(wallboxId.toString()));
    QCOMPARE(QFileInfo(harness.storage()->fileName()).absolutePath(), QFileInfo(harness.dataPath()).absoluteFilePath());
    // A core that stops caches the states (the total energy, the charging limit) there too.
    harness.restart();
    const QString cache = harness.stateCachePath() + QStringLiteral("/%1.cache").arg(wallboxId.toString(QUuid::WithoutBraces));
    QVERIFY2(QFileInfo::exists(cache), qPrintable(cache));
    QVERIFY2(cache.startsWith(harness.dataPath() + QLatin1Char('/')) || cache.startsWith(QStringLiteral("/var/cache/nymea/")),
             qPrintable(cache));
    QCOMPARE(snapshot(), before);
}

int TestThingManagement::logIndex(const PluginHarness &harness, const QString &line)
{
    return harness.log.indexOf(line);
}

void TestThingManagement::gatewaySetupWithoutStorage()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId gatewayId = gateway->id();
    const int requestsBefore = harness.backend.requests().count();

    harness.restart([&](const QString &) {
        QSettings storage(harness.dataPath() + QStringLiteral("/pluginconfig-%1.conf")
                          .arg(pluginId.toString(QUuid::WithoutBraces)), QSettings::IniFormat);
        storage.clear();
    });
    gateway = harness.findThing(gatewayId);
    QVERIFY(gateway);
    // A client is made, but the request has no URL to go to: the setup fails at once with the
    // cause. The restored gateway stays, marked failed, not connected (and the platform sets it
    // up again 10 s later).
    QVERIFY(harness.inspect().networkHandler());
    QTRY_COMPARE(gateway->setupStatus(), Thing::ThingSetupStatusFailed);
    QCOMPARE(gateway->setupError(), Thing::ThingErrorSetupFailed);
    QVERIFY(!gateway->setupDisplayMessage().isEmpty());
    QVERIFY(!gateway->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(harness.log.contains(QStringLiteral("D: Get info about connected WBs.")));
    QVERIFY(harness.log.join(QLatin1Char('\n')).contains(QStringLiteral("getConnectedInfra() - Could not get info about connected devices.")));
    QCOMPARE(harness.backend.requests().count(), requestsBefore);
    QCOMPARE(harness.findThing(gatewayId), gateway);
}

void TestThingManagement::setupStaysOpenUntilAnswered()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    PluginHarnessJob *discovery = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    QVERIFY(discovery->waitForFinished());

    harness.backend.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 16}}})").after(1000));
    PluginHarnessJob *add = harness.addThing(discovery->thingDescriptors().first().id());
    QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 2);
    // The platform takes a new thing into its list only once its setup succeeded.
    Thing *gateway = add->thing();
    QVERIFY(gateway);
    QVERIFY(harness.things().isEmpty());
    // Connected once the backend has answered for this setup, not before.
    QVERIFY(!gateway->stateValue(QStringLiteral("connected")).toBool());
    QVERIFY(!add->isFinished());
    QVERIFY(add->waitForFinished());
    QCOMPARE(add->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(harness.findThing(add->thingId()), gateway);
    QCOMPARE(gateway->setupStatus(), Thing::ThingSetupStatusComplete);
    QVERIFY(gateway->stateValue(QStringLiteral("connected")).toBool());
}

void TestThingManagement::secondSetupReusesTheClient()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY(harness.addGateway());
    NetworkHandler *client = harness.inspect().networkHandler();
    QVERIFY(client);
    const int infoRequests = harness.requestsTo("/ubra/get_group_info/").count();

    PluginHarnessJob *job = reconfigureGateway(harness);
    QCOMPARE(job->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(harness.inspect().networkHandler(), client);
    // The discovery and the new setup each asked once.
    QCOMPARE(harness.requestsTo("/ubra/get_group_info/").count(), infoRequests + 2);

    // Set up twice, the gateway still has one values handler: one reply, one pass. A second
    // handler would run in the same emission as the first.
    harness.log.clear();
    QVERIFY(harness.tick());
    QTRY_VERIFY(harness.log.contains(QStringLiteral("D: setupConnects() - valuesReceived")));
    QCOMPARE(harness.log.count(QStringLiteral("D: setupConnects() - valuesReceived")), 1);
}

void TestThingManagement::wallboxSetupTakesTheAllowedMaximum()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 10}});
    QVERIFY(harness.addGateway());
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    QVERIFY(wallbox);
    QCOMPARE(wallbox->paramValue(QStringLiteral("maxAllowedCurrent")).toUInt(), 10u);
    QCOMPARE(wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toUInt(), 10u);
    QCOMPARE(wallbox->state(QStringLiteral("maxChargingCurrent")).maxValue().toUInt(), 10u);
    // Nothing limits it, so charging reads enabled beside its full current.
    QCOMPARE(wallbox->stateValue(QStringLiteral("power")).toBool(), true);
    // Connected once values for it arrive, not by its setup.
    QVERIFY(!wallbox->stateValue(QStringLiteral("connected")).toBool());

    const StateTypeId maxChargingCurrent = wallbox->state(QStringLiteral("maxChargingCurrent")).stateTypeId();
    PluginHarnessJob *action = harness.executeAction(wallbox->id(), ActionTypeId(maxChargingCurrent),
                                                     ParamList{Param(ParamTypeId(maxChargingCurrent), 8)});
    QVERIFY(action->waitForFinished());
    QCOMPARE(action->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toUInt(), 8u);

    const ThingId id = wallbox->id();
    harness.restart();
    QTRY_VERIFY(harness.findThing(id) && harness.findThing(id)->setupStatus() == Thing::ThingSetupStatusComplete);
    wallbox = harness.findThing(id);
    // The maximum is the allowed one again; the current is the one the action set, which the
    // plugin keeps across a restart.
    QCOMPARE(wallbox->state(QStringLiteral("maxChargingCurrent")).maxValue().toUInt(), 10u);
    QCOMPARE(wallbox->stateValue(QStringLiteral("maxChargingCurrent")).toUInt(), 8u);
}

void TestThingManagement::duplicateInfraIds()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY(harness.addGateway());
    const ThingId original = harness.wallbox(QStringLiteral("wb1"))->id();
    const ThingId duplicate = ThingId::createThingId();

    // A second thing for the same wallbox, as an older configuration may hold. Both are marked
    // as not created automatically, so that the platform lets a user remove either of them.
    harness.restart([&](const QString &thingsFile) {
        PluginHarness::copyThing(thingsFile, original, duplicate, {{QStringLiteral("autoCreated"), false}});
        QSettings things(thingsFile, QSettings::IniFormat);
        things.setValue(QStringLiteral("ThingConfig/%1/autoCreated").arg(original.toString()), false);
    });
    // The platform sets restored things up in an order of its own; the one set up first is the
    // wallbox's thing, the other one's setup fails (and is retried by the platform).
    QTRY_VERIFY(harness.inspect().wallboxes().value(QStringLiteral("wb1")));
    Thing *live = harness.inspect().wallboxes().value(QStringLiteral("wb1"));
    QVERIFY(live->id() == original || live->id() == duplicate);
    QCOMPARE(live->setupStatus(), Thing::ThingSetupStatusComplete);
    Thing *stale = harness.findThing(live->id() == original ? duplicate : original);
    QTRY_COMPARE(stale->setupStatus(), Thing::ThingSetupStatusFailed);
    QVERIFY2(stale->setupDisplayMessage().contains(QStringLiteral("come from the gateway")), qPrintable(stale->setupDisplayMessage()));
    QVERIFY(!stale->stateValue(QStringLiteral("connected")).toBool());

    // Removing the stale one keeps the live one polled, in its slot.
    QCOMPARE(harness.removeThing(stale->id()), Thing::ThingErrorNoError);
    QTRY_VERIFY(!harness.findThing(live->id() == original ? duplicate : original));
    QCOMPARE(harness.inspect().wallboxes().value(QStringLiteral("wb1")), live);
    QCOMPARE(harness.inspect().availableClassIds().value(live->thingClassId()), QStringLiteral("used"));
    QCOMPARE(harness.removeThing(live->id()), Thing::ThingErrorNoError);
    QVERIFY(!harness.inspect().wallboxes().contains(QStringLiteral("wb1")));
}

void TestThingManagement::wallboxAddedByHandIsRefused_data()
{
    QTest::addColumn<QString>("infraId");
    QTest::newRow("a wallbox of the group") << "wb1";
    QTest::newRow("a wallbox the backend does not know") << "wb9";
}

void TestThingManagement::wallboxAddedByHandIsRefused()
{
    QFETCH(QString, infraId);
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}}, QJsonObject{{QStringLiteral("wb1"), QJsonObject{{QStringLiteral("meter_value"), 1000}}}});
    QVERIFY(harness.addGateway());
    Thing *wallbox = harness.wallbox(QStringLiteral("wb1"));
    const QHash<ThingClassId, QString> pool = harness.inspect().availableClassIds();

    // AddThing of a wallbox class with its params, as a client can send it.
    PluginHarnessJob *add = new PluginHarnessJob(harness.manager()->addConfiguredThing(
        wallbox2ThingClassId, ParamList{Param(wallbox2ThingInfraIDParamTypeId, infraId), Param(wallbox2ThingMaxAllowedCurrentParamTypeId, 16)},
        QStringLiteral("by hand")), &harness);
    QVERIFY(add->waitForFinished());
    QCOMPARE(add->thingError(), Thing::ThingErrorSetupFailed);
    QVERIFY2(add->displayMessage().contains(QStringLiteral("come from the gateway")), qPrintable(add->displayMessage()));
    QTRY_VERIFY(!add->thing());
    QCOMPARE(harness.wallboxes().count(), 1);
    QCOMPARE(harness.inspect().wallboxes().value(QStringLiteral("wb1")), wallbox);
    QCOMPARE(harness.inspect().availableClassIds(), pool);
    QVERIFY(harness.tick());
    QTRY_VERIFY(wallbox->stateValue(QStringLiteral("connected")).toBool());
    QCOMPARE(harness.lastBody("/ubra/get_values/").value(QStringLiteral("evse_ids")).toArray(), QJsonArray{QStringLiteral("wb1")});
}

void TestThingManagement::creationOrderAndSlots()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("b"), 16}, {QStringLiteral("a"), 32}, {QStringLiteral("c"), 6}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    QStringList created;
    for (const QString &line : harness.log) {
        if (line.startsWith(QStringLiteral("D: Setup thing for")))
            created << line;
    }
    QCOMPARE(created, (QStringList{QStringLiteral("D: Setup thing for \"a\""), QStringLiteral("D: Setup thing for \"b\""),
                                   QStringLiteral("D: Setup thing for \"c\"")}));
    QCOMPARE(harness.wallbox(QStringLiteral("a"))->thingClassId(), wallbox1ThingClassId);
    QCOMPARE(harness.wallbox(QStringLiteral("b"))->thingClassId(), wallbox2ThingClassId);
    QCOMPARE(harness.wallbox(QStringLiteral("c"))->thingClassId(), wallbox3ThingClassId);
    for (Thing *wallbox : harness.wallboxes()) {
        QCOMPARE(wallbox->parentId(), gateway->id());
        QCOMPARE(wallbox->name(), wallbox->paramValue(QStringLiteral("infraID")).toString());
    }
    QCOMPARE(harness.wallbox(QStringLiteral("a"))->paramValue(QStringLiteral("maxAllowedCurrent")).toUInt(), 32u);
    QCOMPARE(harness.wallbox(QStringLiteral("c"))->paramValue(QStringLiteral("maxAllowedCurrent")).toUInt(), 6u);
    const QHash<ThingClassId, QString> pool = harness.inspect().availableClassIds();
    QCOMPARE(pool.value(wallbox1ThingClassId), QStringLiteral("used"));
    QCOMPARE(pool.value(wallbox3ThingClassId), QStringLiteral("used"));
    QCOMPARE(pool.value(wallbox4ThingClassId), QStringLiteral("available"));
    QVERIFY(harness.log.contains(QStringLiteral("D: checkAutoCreate() called")));
}

void TestThingManagement::retirementAndCreationInOneAnswer()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("a"), 16}, {QStringLiteral("b"), 16}});
    QVERIFY(harness.addGateway());
    const ThingId retired = harness.wallbox(QStringLiteral("a"))->id();
    QCOMPARE(harness.wallbox(QStringLiteral("a"))->thingClassId(), wallbox1ThingClassId);
    const ThingId kept = harness.wallbox(QStringLiteral("b"))->id();
    QSignalSpy finished(harness.plugin(), &IntegrationPluginUbra::checkAutoCreateFinished);

    harness.serveGroup({{QStringLiteral("b"), 20}, {QStringLiteral("c"), 16}});
    QCOMPARE(reconfigureGateway(harness)->thingError(), Thing::ThingErrorNoError);
    QTRY_VERIFY(!harness.findThing(retired));
    QTRY_VERIFY(harness.wallbox(QStringLiteral("c")));
    QCOMPARE(finished.count(), 1);
    QVERIFY(harness.log.contains(QStringLiteral("D: Wallbox \"a\" is not connected anymore")));
    // The slot freed by "a" goes straight to "c"; "b" keeps its thing and its params.
    QCOMPARE(harness.wallbox(QStringLiteral("c"))->thingClassId(), wallbox1ThingClassId);
    QCOMPARE(harness.wallbox(QStringLiteral("b"))->id(), kept);
    QCOMPARE(harness.wallbox(QStringLiteral("b"))->paramValue(QStringLiteral("maxAllowedCurrent")).toUInt(), 16u);
    QTRY_COMPARE(harness.inspect().wallboxes().keys().count(), 2);

    // An empty group retires every wallbox and still ends with the signal.
    harness.serveGroup({});
    harness.backend.setHandler([](const TestHttpServer::Request &request) {
        if (request.path.startsWith("/ubra/get_group_info/"))
            return TestHttpServer::Response::reply(200, R"({"evse_ids": {}})");
        return TestHttpServer::Response::reply(200, "{}");
    });
    // Discovery refuses an empty group, so set the gateway up again by restarting.
    harness.restart();
    QTRY_VERIFY(harness.wallboxes().isEmpty());
}

void TestThingManagement::caseDifferentIdsAreDifferentWallboxes()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY(harness.addGateway());
    const ThingId lower = harness.wallbox(QStringLiteral("wb1"))->id();
    harness.serveGroup({{QStringLiteral("WB1"), 16}});
    QCOMPARE(reconfigureGateway(harness)->thingError(), Thing::ThingErrorNoError);
    QTRY_VERIFY(!harness.findThing(lower));
    QTRY_VERIFY(harness.wallbox(QStringLiteral("WB1")));
    QCOMPARE(harness.wallboxes().count(), 1);
}

void TestThingManagement::moreWallboxesThanSlots()
{
    PluginHarness harness;
    QMap<QString, int> group;
    for (int i = 1; i <= 33; ++i)
        group.insert(QStringLiteral("wb%1").arg(i, 2, 10, QLatin1Char('0')), 16);
    harness.serveGroup(group);
    QVERIFY(harness.addGateway());
    QCOMPARE(harness.wallboxes().count(), 32);
    QVERIFY(!harness.wallbox(QStringLiteral("wb33")));
    QVERIFY(harness.log.contains(QStringLiteral("W: checkAutoCreate() - All wallbox slots are in use; skipping wallbox \"wb33\"")));
    QSet<ThingClassId> classes;
    for (Thing *wallbox : harness.wallboxes())
        classes.insert(wallbox->thingClassId());
    QCOMPARE(classes.count(), 32);
}

void TestThingManagement::restoredWallboxesHoldTheirSlots()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("a"), 16}, {QStringLiteral("b"), 16}});
    QVERIFY(harness.addGateway());
    const ThingId a = harness.wallbox(QStringLiteral("a"))->id();

    harness.serveGroup({{QStringLiteral("a"), 16}, {QStringLiteral("b"), 16}, {QStringLiteral("c"), 16}});
    harness.restart();
    QTRY_VERIFY(harness.wallbox(QStringLiteral("c")));
    QCOMPARE(harness.findThing(a)->thingClassId(), wallbox1ThingClassId);
    // The pool starts fresh, but the restored wallboxes take their classes back as they are set
    // up, so the new wallbox gets a class of its own.
    QCOMPARE(harness.wallbox(QStringLiteral("b"))->thingClassId(), wallbox2ThingClassId);
    QCOMPARE(harness.wallbox(QStringLiteral("c"))->thingClassId(), wallbox3ThingClassId);
    QCOMPARE(harness.wallboxes().count(), 3);
    const QHash<ThingClassId, QString> pool = harness.inspect().availableClassIds();
    QCOMPARE(pool.value(wallbox1ThingClassId), QStringLiteral("used"));
    QCOMPARE(pool.value(wallbox2ThingClassId), QStringLiteral("used"));
    QCOMPARE(pool.value(wallbox3ThingClassId), QStringLiteral("used"));
    QCOMPARE(pool.value(wallbox4ThingClassId), QStringLiteral("available"));
}

void TestThingManagement::timersStartWithTheGateway()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    PluginHarnessJob *discovery = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    QVERIFY(discovery->waitForFinished());
    QVERIFY(!harness.pollTimer());
    QVERIFY(!harness.inspect().chargeLimitTimer());

    QVERIFY(harness.addGateway());
    QTRY_VERIFY(harness.pollTimer());
    QCOMPARE(harness.pollTimer()->interval(), 2);
    QVERIFY(harness.pollTimer()->running());
    QTimer *chargeLimitTimer = harness.inspect().chargeLimitTimer();
    QVERIFY(chargeLimitTimer);
    QCOMPARE(chargeLimitTimer->interval(), 20000);
    QVERIFY(chargeLimitTimer->isActive());
    QVERIFY(!chargeLimitTimer->isSingleShot());
    QCOMPARE(chargeLimitTimer->parent(), harness.plugin());
    // Post-setups of wallboxes log and start nothing more.
    QTRY_COMPARE(harness.log.count(QStringLiteral("D: Post Setup OCPP Plugin.")), 2);
    QCOMPARE(harness.inspect().pluginTimer(), harness.pollTimer());

    harness.log.clear();
    QVERIFY(harness.tick());
    QVERIFY(harness.log.contains(QStringLiteral("D: Update the values for all connected wallboxes.")));
    QVERIFY(harness.refresh());
    QVERIFY(harness.log.contains(QStringLiteral("D: postSetupThing() - m_chargeLimitTimer timeout.")));
}

void TestThingManagement::removingWallboxesStopsNothing()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}});
    QVERIFY(harness.addGateway());
    Thing *wb1 = harness.wallbox(QStringLiteral("wb1"));

    // A wallbox is an automatic child of its gateway: the platform refuses to remove it alone,
    // and the plugin keeps polling it in its slot.
    QCOMPARE(harness.removeThing(wb1->id()), Thing::ThingErrorThingIsChild);
    QCOMPARE(harness.inspect().wallboxes().value(QStringLiteral("wb1")), wb1);
    QCOMPARE(harness.inspect().availableClassIds().value(wb1->thingClassId()), QStringLiteral("used"));

    // A wallbox goes when the backend no longer lists it; the gateway's timers and client stay.
    const ThingClassId wb1Class = wb1->thingClassId();
    const ThingId wb1Id = wb1->id();
    harness.serveGroup({{QStringLiteral("wb2"), 16}});
    QCOMPARE(reconfigureGateway(harness)->thingError(), Thing::ThingErrorNoError);
    QTRY_VERIFY(!harness.findThing(wb1Id));
    QVERIFY(!harness.inspect().wallboxes().contains(QStringLiteral("wb1")));
    QVERIFY(harness.inspect().wallboxes().contains(QStringLiteral("wb2")));
    QVERIFY(harness.inspect().chargeLimitTimer());
    QVERIFY(harness.inspect().pluginTimer());
    QVERIFY(harness.inspect().networkHandler());
    QCOMPARE(harness.inspect().availableClassIds().value(wb1Class), QStringLiteral("available"));
}

void TestThingManagement::teardownWhenTheLastThingGoes()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    harness.log.clear();
    // Children first, then the gateway itself.
    QCOMPARE(harness.removeThing(gateway->id()), Thing::ThingErrorNoError);
    QTRY_VERIFY(harness.things().isEmpty());

    QCOMPARE(harness.log.count(QStringLiteral("D: Ubra Plugin removed")), 3);
    const int timerLine = logIndex(harness, QStringLiteral("D: thingRemoved() - Stopping chargeLimit Timer."));
    const int pollLine = logIndex(harness, QStringLiteral("D: thingRemoved() - Stopping update timer."));
    const int clientLine = logIndex(harness, QStringLiteral("D: thingRemoved() - Deleting networkHandler."));
    QVERIFY(timerLine > 0);
    QVERIFY(pollLine > timerLine);
    QVERIFY(clientLine > pollLine);
    QCOMPARE(harness.log.lastIndexOf(QStringLiteral("D: Ubra Plugin removed")), timerLine - 1);
    QVERIFY(!harness.inspect().chargeLimitTimer());
    QVERIFY(!harness.inspect().pluginTimer());
    QVERIFY(!harness.inspect().networkHandler());
    QTRY_VERIFY(harness.pollTimer() == nullptr);
    QVERIFY(harness.inspect().wallboxes().isEmpty());

    // After a full teardown the next gateway makes everything anew.
    QVERIFY(harness.addGateway());
    QVERIFY(harness.inspect().networkHandler());
    QTRY_VERIFY(harness.pollTimer());
}

namespace {
// A backend for `group` with every wallbox charging, or one that answers 503 while `down` holds.
TestHttpServer::Handler groupBackend(const QMap<QString, int> &group, const bool &down)
{
    QJsonObject evseIds;
    QJsonObject values;
    for (auto it = group.constBegin(); it != group.constEnd(); ++it) {
        evseIds.insert(it.key(), QJsonObject{{QStringLiteral("max_charging_current"), it.value()}});
        values.insert(it.key(), QJsonObject{{QStringLiteral("status"), QStringLiteral("Charging")},
                                            {QStringLiteral("phase_1"), 10.0}, {QStringLiteral("meter_value"), 1000}});
    }
    const QByteArray groupBody = QJsonDocument(QJsonObject{{QStringLiteral("evse_ids"), evseIds}}).toJson(QJsonDocument::Compact);
    const QByteArray valuesBody = QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("values"), values}})
            .toJson(QJsonDocument::Compact);
    return [groupBody, valuesBody, &down](const TestHttpServer::Request &request) {
        if (down)
            return TestHttpServer::Response::reply(503, "{}");
        if (request.path.startsWith("/ubra/get_group_info/"))
            return TestHttpServer::Response::reply(200, groupBody);
        if (request.path.startsWith("/ubra/get_values/"))
            return TestHttpServer::Response::reply(200, valuesBody);
        return TestHttpServer::Response::reply(200, "{}");
    };
}
} // namespace

void TestThingManagement::removedGatewayGivesEverythingBack_data()
{
    // The platform calls thingRemoved() for a gateway and its wallboxes only when the gateway's
    // setup had completed; otherwise it only deletes them.
    QTest::addColumn<bool>("setupFailed");
    QTest::newRow("setup complete") << false;
    QTest::newRow("setup failed, backend down at start") << true;
}

void TestThingManagement::removedGatewayGivesEverythingBack()
{
    QFETCH(bool, setupFailed);
    bool down = false;   // before the harness, whose backend reads it to the end
    PluginHarness harness;
    QMap<QString, int> group;
    for (int i = 1; i <= 20; ++i)
        group.insert(QStringLiteral("wb%1").arg(i, 2, 10, QLatin1Char('0')), 16);
    harness.serveGroup(group);
    harness.backend.setHandler(groupBackend(group, down));

    // Added, removed and added again: each time every wallbox, in slots of its own, with values.
    for (int round = 1; round <= 3; ++round) {
        Thing *gateway = harness.addGateway();
        QVERIFY2(gateway, qPrintable(QStringLiteral("round %1: %2 wallbox things").arg(round).arg(harness.wallboxes().count())));
        QSet<ThingClassId> classes;
        for (Thing *wallbox : harness.wallboxes())
            classes.insert(wallbox->thingClassId());
        QCOMPARE(classes.count(), 20);
        QVERIFY(harness.tick());
        QTRY_VERIFY(harness.wallbox(QStringLiteral("wb20"))->stateValue(QStringLiteral("connected")).toBool());
        QCOMPARE(harness.wallbox(QStringLiteral("wb01"))->stateValue(QStringLiteral("currentPower")).toDouble(), 2300.0);
        // The new things of a gateway added again start without the limits an energy manager
        // gave the things removed with the earlier one.
        Thing *wb01 = harness.wallbox(QStringLiteral("wb01"));
        QCOMPARE(wb01->stateValue(QStringLiteral("power")).toBool(), true);
        QCOMPARE(wb01->stateValue(QStringLiteral("maxChargingCurrent")).toInt(), 16);
        const StateTypeId power = wb01->state(QStringLiteral("power")).stateTypeId();
        PluginHarnessJob *stop = harness.executeAction(wb01->id(), ActionTypeId(power), ParamList{Param(ParamTypeId(power), false)});
        QVERIFY(stop->waitForFinished());
        QCOMPARE(stop->thingError(), Thing::ThingErrorNoError);
        const ThingId gatewayId = gateway->id();

        if (setupFailed) {
            down = true;
            harness.restart();
            QTRY_VERIFY(harness.findThing(gatewayId) && harness.findThing(gatewayId)->setupStatus() == Thing::ThingSetupStatusFailed);
            QCOMPARE(harness.wallboxes().count(), 20);
        }
        QCOMPARE(harness.removeThing(gatewayId), Thing::ThingErrorNoError);
        QTRY_VERIFY(harness.things().isEmpty());
        // Nothing of the removed things is kept, and nothing polls for them.
        QTRY_VERIFY(harness.inspect().wallboxes().isEmpty());
        QVERIFY(!harness.inspect().gateway());
        QCOMPARE(harness.inspect().availableClassIds().keys(QStringLiteral("available")).count(), 32);
        QTRY_VERIFY(!harness.inspect().networkHandler());
        QVERIFY(!harness.inspect().pluginTimer());
        down = false;
    }
}

void TestThingManagement::gatewayRemovedDuringItsSetup()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    Thing *gateway = harness.addGateway();
    QVERIFY(gateway);
    const ThingId gatewayId = gateway->id();
    const ThingId wallboxId = harness.wallbox(QStringLiteral("wb1"))->id();

    // Restored without wallboxes (the platform cannot abort a setup whose thing has children),
    // and the backend answers late.
    harness.backend.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 16}}})").after(300));
    harness.restart([&](const QString &thingsFile) {
        QSettings things(thingsFile, QSettings::IniFormat);
        things.remove(QStringLiteral("ThingConfig/%1").arg(wallboxId.toString()));
    });
    QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 3);
    QCOMPARE(harness.findThing(gatewayId)->setupStatus(), Thing::ThingSetupStatusInProgress);
    harness.log.clear();
    QCOMPARE(harness.removeThing(gatewayId), Thing::ThingErrorNoError);
    QTRY_VERIFY(harness.things().isEmpty());

    // The late answer arrives and changes nothing: no wallbox for a gateway that is gone.
    QTRY_VERIFY(harness.log.contains(QStringLiteral("D: getConnectedInfra() - Received information about connected infrastructure.")));
    QCoreApplication::processEvents();
    QVERIFY(harness.things().isEmpty());
    QVERIFY(harness.inspect().wallboxes().isEmpty());
    QVERIFY(!harness.inspect().gateway());
    QCOMPARE(harness.log.filter(QStringLiteral("Group information with")).count(), 0);
    QCOMPARE(harness.log.filter(QStringLiteral("Setup thing for")).count(), 0);

    // The next gateway works as the first did.
    harness.backend.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 16}}})"));
    QVERIFY(harness.addGateway());
}

void TestThingManagement::shutdownLeavesNoDeletedWallbox()
{
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}, {QStringLiteral("wb2"), 16}, {QStringLiteral("wb3"), 16}});
    QVERIFY(harness.addGateway());

    // At its end nymea 1.8 deletes every thing without thingRemoved(), then the plugin; an answer
    // that the plugin handled meanwhile would find what its table holds. nymea 1.15 deletes the
    // plugin first, and then there is no table left to look at.
    QSet<QObject *> deleted;
    QStringList problems;
    const QPointer<IntegrationPluginUbra> plugin = harness.plugin();
    for (Thing *thing : harness.things()) {
        connect(thing, &QObject::destroyed, &harness, [&](QObject *object) {
            deleted.insert(object);
            if (!plugin)
                return;
            const QHash<QString, Thing *> table = harness.inspect().wallboxes();
            for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
                if (deleted.contains(it.value()))
                    problems << QStringLiteral("%1 after %2 deleted things").arg(it.key()).arg(deleted.count());
            }
        });
    }
    harness.restart();
    QCOMPARE(deleted.count(), 4);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(", "))));
    // The restored things are set up again as usual.
    QTRY_COMPARE(harness.inspect().wallboxes().count(), 3);
}

void TestThingManagement::firstSetupThatFailsAddsNothing_data()
{
    QTest::addColumn<bool>("answered");   // the backend closes the connection, or never answers
    QTest::newRow("connection closed") << true;
    QTest::newRow("no answer") << false;
}

void TestThingManagement::firstSetupThatFailsAddsNothing()
{
    QFETCH(bool, answered);
    PluginHarness harness;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    PluginHarnessJob *discovery = harness.discover(harness.backend.url().toString(), PluginHarness::groupId, PluginHarness::groupSecret);
    QVERIFY(discovery->waitForFinished());
    harness.backend.setResponse(answered ? TestHttpServer::Response::closeConnection() : TestHttpServer::Response::never());
    harness.log.clear();
    PluginHarnessJob *add = harness.addThing(discovery->thingDescriptors().first().id());
    if (answered) {
        // A failed request fails the setup at once, with the cause for the user.
        QVERIFY(add->waitForFinished());
        QCOMPARE(add->thingError(), Thing::ThingErrorSetupFailed);
        QVERIFY(!add->displayMessage().isEmpty());
        QVERIFY(harness.log.join(QLatin1Char('\n')).contains(QStringLiteral("getConnectedInfra() - Could not get info about connected devices.")));
    } else {
        // Without an answer the platform ends the setup after 30 s; here at once.
        QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 2);
        QVERIFY(add->expire());
        QVERIFY(add->waitForFinished());
        QCOMPARE(add->thingError(), Thing::ThingErrorTimeout);
    }
    QTRY_VERIFY(!add->thing());

    // The thing was never added, so the platform tells the plugin nothing of its end: no thing,
    // no timers, nothing stored; the client made for the setup waits for the next gateway.
    QVERIFY(harness.things().isEmpty());
    QVERIFY(!harness.log.contains(QStringLiteral("D: Ubra Plugin removed")));
    QVERIFY(!harness.pollTimer());
    QVERIFY(!harness.inspect().chargeLimitTimer());
    QVERIFY(harness.inspect().wallboxes().isEmpty());
    QSettings things(harness.thingsFile(), QSettings::IniFormat);
    things.beginGroup(QStringLiteral("ThingConfig"));
    QVERIFY(things.childGroups().isEmpty());
    NetworkHandler *client = harness.inspect().networkHandler();
    QVERIFY(client);

    harness.backend.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 16}}})"));
    QVERIFY(harness.addGateway());
    QCOMPARE(harness.inspect().networkHandler(), client);
}

QTEST_GUILESS_MAIN(TestThingManagement)
#include "tst_thingmanagement.moc"
