// SPDX-License-Identifier: GPL-3.0-or-later
// What nymead shows of the plugin, discovery and adding the gateway, end to end: the real nymead
// with the real plugin file against the real simulator, through JSON-RPC only.
#include "e2esystem.h"

#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

namespace {

// The metadata the plugin file was built from.
QJsonObject pluginMetadata()
{
    // The folder comes from the environment. An unreadable or malformed file gives an empty
    // object, which the caller must check before comparing against it.
    QFile file(qEnvironmentVariable("UBRA_SOURCE_DIR") + QStringLiteral("/plugin/integrationpluginubra.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

// Each test function, and each row of discovery(), builds its own E2eSystem on the stack, so
// nothing carries over from one to the next and they can run singly or in any order.
class TestE2eDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void platformListsThePlugin();
    // Qt Test pairs this with discovery() by the "_data" suffix and runs discovery() once for each
    // row added here.
    void discovery_data();
    void discovery();
    void addGatewayCreatesTheGroupsWallboxes();
    void failedFirstSetupAddsNoThing();
};

// Compares what nymead lists with the metadata file in three steps: plugin, vendor, thing classes.
// No simulator is started, since these calls are answered from the loaded plugin alone.
void TestE2eDiscovery::platformListsThePlugin()
{
    const QJsonObject metadata = pluginMetadata();
    QVERIFY(!metadata.isEmpty());
    const QJsonObject vendor = metadata.value("vendors").toArray().first().toObject();
    const QJsonArray declaredClasses = vendor.value("thingClasses").toArray();

    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startDaemon());

    const QJsonArray plugins = system.rpc()->call("Integrations.GetPlugins").value("params").toObject().value("plugins").toArray();
    QJsonObject plugin;
    for (const QJsonValue &value : plugins) {
        if (value.toObject().value("name").toString() == QLatin1String("ubra"))
            plugin = value.toObject();
    }
    // On failure the whole plugin list is printed, which shows whether nymead loaded other plugins
    // or none.
    QVERIFY2(!plugin.isEmpty(), QJsonDocument(plugins).toJson(QJsonDocument::Compact).constData());
    // Both ids go through normalized() because the file and the JSON-RPC reply may write the same
    // uuid differently, with or without braces for instance.
    QCOMPARE(ThingClasses::normalized(plugin.value("id").toString()), ThingClasses::normalized(metadata.value("id").toString()));
    QCOMPARE(plugin.value("displayName").toString(), metadata.value("displayName").toString());

    const QString vendorId = ThingClasses::normalized(vendor.value("id").toString());
    const QJsonArray vendors = system.rpc()->call("Integrations.GetVendors").value("params").toObject().value("vendors").toArray();
    QJsonObject listedVendor;
    for (const QJsonValue &value : vendors) {
        if (ThingClasses::normalized(value.toObject().value("id").toString()) == vendorId)
            listedVendor = value.toObject();
    }
    QCOMPARE(listedVendor.value("name").toString(), QStringLiteral("ubra"));
    QCOMPARE(listedVendor.value("displayName").toString(), vendor.value("displayName").toString());

    // The vendor filter keeps classes of other plugins out of the reply; the count below depends
    // on it.
    const QJsonObject reply = system.rpc()->call("Integrations.GetThingClasses", {{"vendorId", vendorId}});
    QCOMPARE(E2eSystem::thingError(reply), QStringLiteral("ThingErrorNoError"));
    const QJsonArray classes = reply.value("params").toObject().value("thingClasses").toArray();
    // The gateway and the 32 wallbox class slots, each as the metadata declares it.
    QCOMPARE(classes.count(), 33);
    QCOMPARE(declaredClasses.count(), 33);
    // Maps each listed class id to its name. A declared id that nymead does not list gives an
    // empty name further down and fails the comparison there; together with the equal counts this
    // catches a class that is missing or renamed.
    QHash<QString, QString> names;
    for (const QJsonValue &value : classes) {
        names.insert(ThingClasses::normalized(value.toObject().value("id").toString()), value.toObject().value("name").toString());
        // The app shows a wallbox whose backend is gone as not connected only for a connectable thing.
        if (value.toObject().value("name").toString().startsWith(QLatin1String("wallbox")))
            QVERIFY(value.toObject().value("interfaces").toArray().contains(QStringLiteral("connectable")));
    }
    for (const QJsonValue &declared : declaredClasses) {
        const QString id = ThingClasses::normalized(declared.toObject().value("id").toString());
        QCOMPARE(names.value(id), declared.toObject().value("name").toString());
    }

    // Clients hide what a param of input type password holds: the group secret and nothing else.
    QStringList passwords;
    for (const QJsonValue &value : classes) {
        const QJsonObject thingClass = value.toObject();
        // Params are declared in several places of a class. The label in front of each list
        // becomes the middle part of the entries in passwords, so a failure names the exact place.
        QList<QPair<QString, QJsonArray>> lists{{"discoveryParamTypes", thingClass.value("discoveryParamTypes").toArray()},
                                                {"paramTypes", thingClass.value("paramTypes").toArray()},
                                                {"settingsTypes", thingClass.value("settingsTypes").toArray()}};
        // Action params are nested one level deeper, so each action adds a list of its own,
        // labelled "actionTypes." and the action's name.
        for (const QJsonValue &action : thingClass.value("actionTypes").toArray())
            lists.append({"actionTypes." + action.toObject().value("name").toString(), action.toObject().value("paramTypes").toArray()});
        for (const auto &list : lists) {
            for (const QJsonValue &param : list.second) {
                const QString inputType = param.toObject().value("inputType").toString();
                // Makes sure the input type arrives as an enum name. If it were missing or in
                // another form, the comparison with "InputTypePassword" would quietly match
                // nothing.
                QVERIFY2(inputType.startsWith("InputType"), qPrintable(inputType));
                if (inputType == QLatin1String("InputTypePassword"))
                    passwords.append(thingClass.value("name").toString() + "." + list.first + "." + param.toObject().value("name").toString());
            }
        }
    }
    // The entry is class name, list label and param name joined by dots: "ubra",
    // "discoveryParamTypes", "groupSecret". Comparing the whole list fails both when this one is
    // missing and when a further password param turns up.
    QCOMPARE(passwords, QStringList{"ubra.discoveryParamTypes.groupSecret"});
}

void TestE2eDiscovery::discovery_data()
{
    // "change" selects the one thing that discovery() sets up differently; an empty value is the
    // working case. "message" needs to be only a part of the shown text, and "descriptors" is the
    // number of gateways found.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("descriptors");
    // A failure ends the discovery at once, with its cause; the platform's 40 s timeout
    // (ThingErrorTimeout) would mean the plugin left it open.
    QTest::newRow("success") << QString() << "ThingErrorNoError" << QString() << 1;
    QTest::newRow("missing group secret") << "no secret" << "ThingErrorSetupFailed" << "Not all parameters are known" << 0;
    QTest::newRow("unreachable backend") << "closed port" << "ThingErrorSetupFailed" << "The backend cannot be reached" << 0;
    QTest::newRow("wrong token") << "wrong token" << "ThingErrorSetupFailed" << "The backend refused the API token" << 0;
}

// Runs one discovery with at most one input spoiled, then checks the error, the shown message, the
// descriptors and the log. The texts in "change" must match those in discovery_data() exactly: an
// unknown one would run the working case.
void TestE2eDiscovery::discovery()
{
    QFETCH(QString, change);
    QFETCH(QString, error);
    QFETCH(QString, message);
    QFETCH(int, descriptors);

    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(2));
    // A fresh uuid is a well-formed token that the simulator was not started with. Only the daemon
    // gets it, so the two sides disagree.
    const QByteArray token = change == QLatin1String("wrong token")
            ? QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() : system.token();
    QVERIFY(system.startDaemon(token));

    QString url = system.sim()->url();
    if (change == QLatin1String("closed port")) {
        // The probe gets a free port from the system and releases it when this block ends. The url
        // then names a port on which nothing listens, so the connection is refused at once instead
        // of running into a timeout.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }
    const QString secret = change == QLatin1String("no secret") ? QString() : system.sim()->secret();
    const QJsonObject reply = system.discover(url, system.sim()->group(), secret);

    QCOMPARE(reply.value("thingError").toString(), error);
    const QString shown = reply.value("displayMessage").toString();
    // In the success row the message is empty, and contains() is true for an empty string, so this
    // checks only the failure rows.
    QVERIFY2(shown.contains(message), qPrintable(shown));
    const QJsonArray found = reply.value("thingDescriptors").toArray();
    QCOMPARE(found.count(), descriptors);
    // Only the success row has a descriptor to look into; first() on an empty array must not be
    // relied on.
    if (descriptors) {
        const QJsonObject descriptor = found.first().toObject();
        QCOMPARE(ThingClasses::normalized(descriptor.value("thingClassId").toString()), system.gatewayClassId());
        // The descriptor has to carry the url that was searched, since adding the thing later
        // works from the descriptor.
        QCOMPARE(system.paramValue(descriptor, "backendUrl").toString(), url);
    }
    if (change == QLatin1String("wrong token")) {
        // The daemon's log is collected separately from the JSON-RPC reply and can lag behind it,
        // hence the wait of up to 5 s. The next check looks for the status code with two spaces
        // before it, as it is logged.
        QTRY_VERIFY_WITH_TIMEOUT(system.daemon()->log().contains("Could not get info about connected devices"), 5000);
        QVERIFY(system.daemon()->log().contains("Error code:  401"));
    }
    // Neither the token nor the group secret ever shows in what nymead logs.
    QVERIFY(!system.daemon()->log().contains(token));
    // This is the simulator's own secret, also in the row that sends none. The token checked above
    // is the one the daemon was given, which in the wrong token row is the made-up one.
    QVERIFY(!system.daemon()->log().contains(system.sim()->secret().toUtf8()));
    // Discovery alone only offers descriptors; a thing exists only after AddThing.
    QVERIFY(system.things().isEmpty());
}

void TestE2eDiscovery::addGatewayCreatesTheGroupsWallboxes()
{
    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(4));
    QVERIFY(system.startDaemon());

    // addGateway() returns an empty id on failure, so the id is checked before it is used to look
    // up the thing.
    const QString gatewayId = system.addGateway();
    QVERIFY(!gatewayId.isEmpty());
    const QJsonObject gateway = system.thing(gatewayId);
    QCOMPARE(gateway.value("setupStatus").toString(), QStringLiteral("ThingSetupStatusComplete"));
    QCOMPARE(gateway.value("className").toString(), QStringLiteral("ubra"));
    QCOMPARE(system.stateValue(gateway, "connected").toBool(), true);

    // The simulator's default group: WB-0001..4 with 32, 16, 32 and 16 A.
    const QHash<QString, int> expected{{"WB-0001", 32}, {"WB-0002", 16}, {"WB-0003", 32}, {"WB-0004", 16}};
    // The wallboxes are not expected to be there as soon as the gateway is added, so their number
    // is polled for up to 10 s. Only then is the map read once for the checks that need no further
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().count(), 4, 10000);
    const QHash<QString, QJsonObject> wallboxes = system.wallboxes();
    QSet<QString> classes;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(wallboxes.contains(it.key()), qPrintable(it.key()));
        const QJsonObject wallbox = wallboxes.value(it.key());
        // The parent link is what ties a wallbox to this gateway; the gateway itself is looked up
        // by the same normalized id.
        QCOMPARE(ThingClasses::normalized(wallbox.value("parentId").toString()), gatewayId);
        QCOMPARE(wallbox.value("name").toString(), it.key());
        QCOMPARE(system.paramValue(wallbox, "maxAllowedCurrent").toInt(), it.value());
        classes.insert(wallbox.value("className").toString());
    }
    // Which wallbox gets which class is left open. The set only demands that the four use the
    // first four slots, one each: two wallboxes sharing a class would leave three names and fail.
    QCOMPARE(classes, (QSet<QString>{"wallbox1", "wallbox2", "wallbox3", "wallbox4"}));

    // Every wallbox reports its allowed maximum as the current limit and its upper bound.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // wallboxes() is called anew on each try, because the map taken earlier is a snapshot in
        // which the status would never change.
        QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().value(it.key()).value("setupStatus").toString(),
                                  QStringLiteral("ThingSetupStatusComplete"), 10000);
        // Read again after the setup is complete, so that the states are not those from before it.
        // For WB-0002 both the value and its upper bound must then be 16.
        const QJsonObject wallbox = system.wallboxes().value(it.key());
        QCOMPARE(system.stateValue(wallbox, "maxChargingCurrent").toInt(), it.value());
        QCOMPARE(system.state(wallbox, "maxChargingCurrent").value("maxValue").toInt(), it.value());
    }
    // The first poll marks them connected with what the backend reports: no car, Available.
    const QString polled = system.wallboxThingId("WB-0003");
    // Setup completes before the wallbox has been polled, so "connected" needs its own wait. Once
    // it is true, "state" is read without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(system.stateValue(polled, "connected").toBool(), true, 10000);
    QCOMPARE(system.stateValue(polled, "state").toString(), QStringLiteral("Available"));
}

// nymead adds a thing only when its first setup succeeds: a backend that fails between the
// discovery and AddThing leaves nothing behind, and the next try adds the gateway.
void TestE2eDiscovery::failedFirstSetupAddsNoThing()
{
    E2eSystem system;
    QVERIFY(system.isValid());
    QVERIFY(system.startSim(2));
    QVERIFY(system.startDaemon());
    // The descriptor has to be fetched while the backend still works; with the fault already set,
    // the discovery would fail and there would be nothing to add.
    const QJsonArray descriptors = system.discover(system.sim()->url(), system.sim()->group(), system.sim()->secret())
            .value("thingDescriptors").toArray();
    QCOMPARE(descriptors.count(), 1);
    const QJsonObject descriptor = descriptors.first().toObject();

    // From here on every endpoint answers with status 500, so AddThing fails in the setup although
    // its descriptor is valid. The 201 confirms that the fault was created.
    QCOMPARE(system.sim()->admin("POST", "/sim/faults", {{"endpoint", "all"}, {"status", 500}}).status, 201);
    const QJsonObject failed = system.rpc()->call("Integrations.AddThing", {{"thingDescriptorId", descriptor.value("id")},
                                                                           {"name", descriptor.value("title")}});
    QCOMPARE(E2eSystem::thingError(failed), QStringLiteral("ThingErrorSetupFailed"));
    // The user must be told something; the wording is left open here.
    QVERIFY(!failed.value("params").toObject().value("displayMessage").toString().isEmpty());
    QVERIFY(system.things().isEmpty());

    // Removes the fault, so the second try meets a working backend in the same daemon and
    // simulator.
    QCOMPARE(system.sim()->admin("DELETE", "/sim/faults").status, 200);
    const QString gatewayId = system.addGateway();
    QVERIFY(!gatewayId.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(system.wallboxes().count(), 2, 10000);
    // The gateway and its two wallboxes make three. A fourth thing would be a leftover of the
    // failed try.
    QCOMPARE(system.things().count(), 3);
}

// Provides a main() with a QCoreApplication, so the test needs no display but still has the event
// loop its waits run on. The moc file is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestE2eDiscovery)
#include "tst_e2ediscovery.moc"
