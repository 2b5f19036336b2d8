// SPDX-License-Identifier: GPL-3.0-or-later
// Gateway discovery and the protected group secret, with the real plugin in the platform's thing
// manager against a scriptable backend on 127.0.0.1.
#include "extern-plugininfo.h"
#include "pluginharness.h"
#include "secretbox.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>

// Runs gateway discoveries through the plugin and checks what comes out: the error, the message,
// the descriptor, the request at the backend and the stored settings. A discovery test builds its
// own PluginHarness, prepares the backend's answer or the token before it calls discover, and
// waits for the job before it reads results. Parameters reach the storage only when a gateway is
// set up, so storeParameters adds one and removes it again to leave storage filled without a
// gateway. The last tests use SecretBox directly on a key in a temporary folder.
class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void parameters_data();
    void parameters();
    void emptyAnswerFails();
    void missingTokenFails_data();
    void missingTokenFails();
    void existingGateway_data();
    void existingGateway();
    void successOverwritesStorage();
    void unansweredDiscoveryEndsWithItsRequest();
    void secretIsStoredSealed();
    void secretRoundTrip_data();
    void secretRoundTrip();
    void unreadableSecret_data();
    void unreadableSecret();

private:
    static void storeParameters(PluginHarness &harness, const QString &url, const QString &group, const QString &secret);
};

// QtTest calls this before each test function and each data row. A token file path inherited from
// the shell is dropped here, so it cannot join in with the UBRA_API_TOKEN values that
// missingTokenFails sets.
void TestDiscovery::init()
{
    qunsetenv("UBRA_API_TOKEN_FILE");
}

// The parameters are stored when a gateway is set up with what a discovery found; the gateway
// is removed again, and the storage stays.
void TestDiscovery::storeParameters(PluginHarness &harness, const QString &url, const QString &group, const QString &secret)
{
    // A group without entries makes the discovery fail, as emptyAnswerFails shows, so one entry
    // has to be served before the discovery starts.
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    PluginHarnessJob *job = harness.discover(url, group, secret);
    QVERIFY(job->waitForFinished());
    QCOMPARE(job->thingError(), Thing::ThingErrorNoError);
    // Setting up the descriptor is the step that writes url, group and secret to the storage; the
    // finished discovery alone does not write them.
    PluginHarnessJob *add = harness.addThing(job->thingDescriptors().first().id());
    QVERIFY(add->waitForFinished());
    QCOMPARE(add->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(harness.removeThing(add->thingId()), Thing::ThingErrorNoError);
    // The next discovery in this harness must find no gateway, or its descriptor would carry a
    // thing id and parameters() would fail on its null check.
    QTRY_VERIFY(harness.things().isEmpty());
}

// An empty string means the field was not entered, and each field falls back to the storage
// independently of the others. In the row "group from storage" the path therefore ends in the
// stored "sg", while the secret stays the entered "s1" and not the stored "ss".
void TestDiscovery::parameters_data()
{
    QTest::addColumn<bool>("stored");       // an earlier gateway stored the test backend's URL, group "sg", secret "ss"
    QTest::addColumn<QString>("url");       // "SERVER" stands for the test backend's URL
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expectedPath");
    QTest::addColumn<QString>("expectedSecret");

    QTest::newRow("all entered, nothing stored") << false << "SERVER" << "g1" << "s1" << "/ubra/get_group_info/g1" << "s1";
    QTest::newRow("all entered, others stored") << true << "SERVER" << "g1" << "s1" << "/ubra/get_group_info/g1" << "s1";
    QTest::newRow("url from storage") << true << "" << "g1" << "s1" << "/ubra/get_group_info/g1" << "s1";
    QTest::newRow("group from storage") << true << "SERVER" << "" << "s1" << "/ubra/get_group_info/sg" << "s1";
    QTest::newRow("secret from storage") << true << "SERVER" << "g1" << "" << "/ubra/get_group_info/g1" << "ss";
    QTest::newRow("all from storage") << true << "" << "" << "" << "/ubra/get_group_info/sg" << "ss";
}

void TestDiscovery::parameters()
{
    QFETCH(bool, stored);
    QFETCH(QString, url);
    QFETCH(QString, group);
    QFETCH(QString, secret);
    QFETCH(QString, expectedPath);
    QFETCH(QString, expectedSecret);

    PluginHarness harness;
    // The URL is known only once the harness exists, which is after the data rows were built; that
    // is why they carry a placeholder.
    const QString serverUrl = harness.backend.url().toString();
    if (stored)
        storeParameters(harness, serverUrl, QStringLiteral("sg"), QStringLiteral("ss"));
    // storeParameters causes requests of its own, so the check below counts from here: the
    // discovery under test may add exactly one.
    const int before = harness.backend.requests().count();

    // In rows with nothing stored the helper did not run, so the backend has no answer until this
    // line gives it one.
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    PluginHarnessJob *job = harness.discover(url == QLatin1String("SERVER") ? serverUrl : url, group, secret);
    QVERIFY(job->waitForFinished(10000));
    QCOMPARE(job->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(job->thingDescriptors().count(), 1);

    QCOMPARE(harness.backend.requests().count(), before + 1);
    const TestHttpServer::Request request = harness.backend.requests().last();
    QCOMPARE(QString::fromUtf8(request.path), expectedPath);
    // The group travels in the path and the secret in the JSON body, so the two are checked in
    // different places of the same request.
    QCOMPARE(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("secret")).toString(), expectedSecret);

    const ThingDescriptor descriptor = job->thingDescriptors().first();
    QCOMPARE(descriptor.thingClassId(), ubraThingClassId);
    QCOMPARE(descriptor.title(), QStringLiteral("Hevelstrom UBRA"));
    // The description shows the URL that was really used, also when the entered one was empty and
    // the stored one stepped in.
    QCOMPARE(descriptor.description(), serverUrl);
    QVERIFY(descriptor.parentId().isNull());
    // A null thing id marks a new gateway. The one from storeParameters is gone by now;
    // existingGateway covers the case where one still runs.
    QVERIFY(descriptor.thingId().isNull());
    // The URL is the descriptor's only param, so group and secret do not become params of the
    // thing; they are kept in the plugin storage instead.
    QCOMPARE(descriptor.params().count(), 1);
    QCOMPARE(descriptor.params().paramValue(ubraThingBackendUrlParamTypeId).toString(), serverUrl);
    QVERIFY(harness.log.contains(QStringLiteral("D: discoverThings() - OCPP reached successfully.")));
}

// The backend does answer here, but with a group that has no entries, and the plugin reports that
// in the same way as a backend it cannot reach.
void TestDiscovery::emptyAnswerFails()
{
    PluginHarness harness;
    harness.serveGroup({});
    PluginHarnessJob *job = harness.discover(harness.backend.url().toString(), QStringLiteral("g1"), QStringLiteral("s1"));
    QVERIFY(job->waitForFinished(10000));
    QCOMPARE(int(job->thingError()), 11);
    QCOMPARE(job->displayMessage(), QStringLiteral("The OCPP Backend could not be reached!\nPlease check the entered URL."));
    QVERIFY(job->thingDescriptors().isEmpty());
    QVERIFY(harness.log.contains(QStringLiteral("W: discoverThings() - OCPP Backend could not be reached.")));
    // beginGroup and endGroup have to be paired, because an open group would prefix the keys of
    // later reads. No child keys means that the failed discovery left no parameters behind.
    harness.storage()->beginGroup(ubraThingClassId.toString());
    QVERIFY(harness.storage()->childKeys().isEmpty());
    harness.storage()->endGroup();
}

// Each row has one cause of failure: the first has a usable token but no parameters, the other two
// have all parameters but no usable token.
void TestDiscovery::missingTokenFails_data()
{
    QTest::addColumn<QString>("entered");   // which params are entered: "all" or "none"
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing entered, nothing stored") << "none" << QByteArray(PluginHarness::token)
                                                     << "Not all parameters are known. Please enter the discovery parameters.";
    QTest::newRow("no token") << "all" << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("malformed token") << "all" << QByteArray("not-a-token") << "UBRA_API_TOKEN";
}

void TestDiscovery::missingTokenFails()
{
    QFETCH(QString, entered);
    QFETCH(QByteArray, token);
    QFETCH(QString, message);
    PluginHarness harness;
    // An empty value in the row stands for a variable that is absent, not for one that is set to
    // an empty text.
    if (token.isEmpty())
        qunsetenv("UBRA_API_TOKEN");
    else
        qputenv("UBRA_API_TOKEN", token);
    const bool all = entered == QLatin1String("all");
    PluginHarnessJob *job = harness.discover(all ? harness.backend.url().toString() : QString(), all ? QStringLiteral("g1") : QString(),
                                     all ? QStringLiteral("s1") : QString());
    QVERIFY(job->waitForFinished(10000));
    QCOMPARE(int(job->thingError()), 11);
    // The token rows give only a part of the message, the variable's name, hence contains() and
    // not a full comparison. On failure the whole message is printed.
    QVERIFY2(job->displayMessage().contains(message), qPrintable(job->displayMessage()));
    // Missing parameters and a bad token are both found before anything is sent.
    QVERIFY(harness.backend.requests().isEmpty());
    if (!all)
        QVERIFY(harness.log.contains(QStringLiteral("W: discoverThings() - Discovery params not entered.")));
    // A rejected token must not be repeated in the log: "not-a-token" has to be absent from all
    // lines. The row that uses the harness's own token passes through the second operand.
    if (!token.isEmpty())
        QVERIFY(!harness.log.join(QLatin1Char('\n')).contains(QString::fromLatin1(token)) || token == PluginHarness::token);
    // A discovery talks through a client of its own: the gateway's is not made for it.
    QVERIFY(!harness.inspect().networkHandler());
    harness.storage()->beginGroup(ubraThingClassId.toString());
    QVERIFY(harness.storage()->childKeys().isEmpty());
    harness.storage()->endGroup();
}

void TestDiscovery::existingGateway_data()
{
    QTest::addColumn<int>("gateways");
    QTest::addColumn<bool>("sameBackend");   // the discovery is for the gateways' backend URL
    QTest::newRow("none") << 0 << true;
    QTest::newRow("one") << 1 << true;
    QTest::newRow("one, another backend") << 1 << false;
    QTest::newRow("two") << 2 << true;
}

void TestDiscovery::existingGateway()
{
    QFETCH(int, gateways);
    QFETCH(bool, sameBackend);
    PluginHarness harness;
    TestHttpServer otherBackend;
    QVERIFY(otherBackend.listen());
    // The second server needs a filled group of its own, so that the discovery succeeds there and
    // only the URL differs from the gateway's.
    otherBackend.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"x1": {"max_charging_current": 16}}})"));
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    const QString url = harness.backend.url().toString();
    // A default ThingId is null, which is the value expected for the row "none", where no gateway
    // is added.
    ThingId gatewayId;
    if (gateways > 0) {
        Thing *gateway = harness.addGateway();
        QVERIFY(gateway);
        gatewayId = gateway->id();
    }
    if (gateways == 2) {
        // A second gateway with the same URL, as an older configuration may hold: the one set
        // up first runs, the other one is refused.
        harness.restart([&](const QString &thingsFile) {
            // The copy goes into the things file during the restart, under a new id but with the
            // same params, so the platform loads two gateways with one URL.
            PluginHarness::copyThing(thingsFile, gatewayId, ThingId::createThingId());
        });
        QTRY_COMPARE(harness.things().filterByParam(ubraThingBackendUrlParamTypeId, url).count(), 2);
        QTRY_VERIFY(harness.inspect().gateway());
        // Which of the two runs is asked of the plugin and not assumed, since the result below
        // must name exactly that one.
        gatewayId = harness.inspect().gateway()->id();
    }

    // Messages from setting up the gateways must not count in the check for the warning at the
    // end.
    harness.log.clear();
    PluginHarnessJob *job = harness.discover(sameBackend ? url : otherBackend.url().toString(), PluginHarness::groupId,
                                             PluginHarness::groupSecret);
    QVERIFY(job->waitForFinished(10000));
    QCOMPARE(job->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(job->thingDescriptors().count(), 1);
    // While a gateway exists, the result names the one that runs, whatever its backend.
    QCOMPARE(job->thingDescriptors().first().thingId(), gatewayId);
    // The comparison demands the warning in one case and its absence in the others. For "one" it
    // gives true && true, so the line must be there; for "two" 2 == 1 is false, so it must be
    // missing although the URL is the same.
    QCOMPARE(harness.log.contains(QStringLiteral("W: This OCPP backend already exists")), gateways == 1 && sameBackend);
}

void TestDiscovery::successOverwritesStorage()
{
    PluginHarness harness;
    Thing *gateway = nullptr;
    harness.serveGroup({{QStringLiteral("wb1"), 16}});
    QVERIFY((gateway = harness.addGateway()));

    // Reads one stored value and leaves the group again, so that calls do not nest. The secret is
    // stored sealed and is opened with the harness's key file, which makes it comparable with
    // clear text.
    auto stored = [&harness](const QString &key) {
        harness.storage()->beginGroup(ubraThingClassId.toString());
        const QString value = harness.storage()->value(key).toString();
        harness.storage()->endGroup();
        return key == QLatin1String("groupSecret") ? SecretBox(harness.keyFile()).open(value) : value;
    };

    PluginHarnessJob *job = harness.discover(harness.backend.url().toString(), QStringLiteral("other-group"), QStringLiteral("other-secret"));
    QVERIFY(job->waitForFinished());
    // The descriptor carries the id of the running gateway, which links it to that thing when
    // reconfigureThing takes it below.
    QCOMPARE(job->thingDescriptors().first().thingId(), gateway->id());
    // A discovery that is not taken leaves what the running gateway reads alone.
    QCOMPARE(stored(QStringLiteral("groupId")), PluginHarness::groupId);
    QCOMPARE(stored(QStringLiteral("groupSecret")), PluginHarness::groupSecret);

    // Set up again with that discovery's result, the gateway stores its parameters.
    PluginHarnessJob *setup = harness.reconfigureThing(job->thingDescriptors().first().id());
    QVERIFY(setup->waitForFinished());
    QCOMPARE(setup->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(stored(QStringLiteral("url")), harness.backend.url().toString());
    QCOMPARE(stored(QStringLiteral("groupId")), QStringLiteral("other-group"));
    QCOMPARE(stored(QStringLiteral("groupSecret")), QStringLiteral("other-secret"));
    // The new group must also be in use and not just stored: the latest group request of the
    // gateway already asks for it.
    QCOMPARE(QString::fromUtf8(harness.requestsTo("/ubra/get_group_info/").last().path), QStringLiteral("/ubra/get_group_info/other-group"));
}

void TestDiscovery::unansweredDiscoveryEndsWithItsRequest()
{
    PluginHarness harness;
    // The delay of 800 ms keeps the request open while the discovery is ended below; an immediate
    // answer could finish the discovery first.
    harness.backend.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 16}}})").after(800));
    PluginHarnessJob *job = harness.discover(harness.backend.url().toString(), QStringLiteral("g1"), QStringLiteral("s1"));
    // The request has to be at the backend before the discovery expires, or there would be no open
    // connection whose end could be observed.
    QTRY_COMPARE(harness.requestsTo("/ubra/get_group_info/").count(), 1);
    // The platform ends a discovery the plugin leaves open after 40 s; here at once.
    QVERIFY(job->expire());
    QVERIFY(job->waitForFinished(10000));
    QCOMPARE(job->thingError(), Thing::ThingErrorTimeout);
    QVERIFY(job->thingDescriptors().isEmpty());
    // The discovery's own client goes with it and drops the request: the late answer has no
    // connection to arrive on, and nothing is stored.
    QTRY_COMPARE(harness.backend.connectionCount(), 0);
    // These lines would show that the late answer was still processed. They are looked for only
    // after the connection count has dropped to zero.
    QVERIFY(!harness.log.contains(QStringLiteral("D: getConnectedInfra() - Received information about connected infrastructure.")));
    QVERIFY(!harness.log.contains(QStringLiteral("D: discoverThings() - OCPP reached successfully.")));
    harness.storage()->beginGroup(ubraThingClassId.toString());
    QVERIFY(harness.storage()->childKeys().isEmpty());
    harness.storage()->endGroup();
}

void TestDiscovery::secretIsStoredSealed()
{
    PluginHarness harness;
    storeParameters(harness, harness.backend.url().toString(), QStringLiteral("g1"), PluginHarness::groupSecret);
    // The settings may hold written values in memory, so they are flushed before the file is read
    // directly.
    harness.storage()->sync();

    QFile file(harness.storage()->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Shows that the parameters really are in the file. Without this, the next check would also
    // pass on an empty file.
    QVERIFY(text.contains("url="));
    QVERIFY(!text.contains(PluginHarness::groupSecret.toUtf8()));
    // The group is named by the gateway class id with braces.
    QVERIFY(harness.storage()->childGroups().contains(ubraThingClassId.toString()));
    harness.storage()->beginGroup(ubraThingClassId.toString());
    QVERIFY(harness.storage()->value(QStringLiteral("groupSecret")).toString().startsWith(QStringLiteral("sb1:")));
    harness.storage()->endGroup();
    QVERIFY(!harness.log.join(QLatin1Char('\n')).contains(PluginHarness::groupSecret));

    // The keyword struct is needed because a function and a type share the name stat.
    struct stat keyStat = {};
    struct stat folderStat = {};
    QCOMPARE(::stat(QFile::encodeName(harness.keyFile()).constData(), &keyStat), 0);
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(harness.keyFile()).absolutePath()).constData(), &folderStat), 0);
    // The mask drops the file type bits of st_mode: a regular file with 0100600 gives 0600. Only
    // the owner may read and write the key, and only the owner may enter its folder.
    QCOMPARE(keyStat.st_mode & 0777, 0600u);
    QCOMPARE(folderStat.st_mode & 0777, 0700u);
}

void TestDiscovery::secretRoundTrip_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("plain") << "s3cr3t";
    QTest::newRow("empty") << "";
    QTest::newRow("unicode and spaces") << QStringLiteral(" grüße = \"quoted\" ; ключ ");
    QTest::newRow("long") << QString(4096, QLatin1Char('x'));
}

void TestDiscovery::secretRoundTrip()
{
    QFETCH(QString, secret);
    QTemporaryDir dir;
    // The folder "k" does not exist yet, so the box has to create both the folder and the key when
    // it first seals.
    SecretBox box(dir.path() + QStringLiteral("/k/secret.key"));
    const QString sealed = box.seal(secret);
    QVERIFY(sealed.startsWith(QStringLiteral("sb1:")));
    QCOMPARE(box.open(sealed), secret);
    // A random nonce: the same secret never seals to the same text.
    QVERIFY(box.seal(secret) != sealed);
    // Every string contains the empty string, so this check would fail for the row "empty" and is
    // skipped there.
    if (!secret.isEmpty())
        QVERIFY(!sealed.contains(secret));
}

void TestDiscovery::unreadableSecret_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("other key") << "other-key";
    QTest::newRow("damaged text") << "damaged";
    QTest::newRow("clear text") << "clear";
    QTest::newRow("key file gone") << "no-key";
}

void TestDiscovery::unreadableSecret()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString keyFile = dir.path() + QStringLiteral("/k/secret.key");
    QString sealed = SecretBox(keyFile).seal(QStringLiteral("the-secret"));
    if (damage == QLatin1String("other-key")) {
        QFile::remove(keyFile);
        // Sealing without a key file creates a new key. The text sealed above belongs to the
        // removed one and cannot be opened with it.
        SecretBox(keyFile).seal(QStringLiteral("makes a new key"));
    } else if (damage == QLatin1String("damaged")) {
        // The new character depends on the old one: 'A' becomes 'B' and anything else becomes 'A'.
        // A fixed replacement would leave the text undamaged whenever it already stood there.
        sealed[sealed.size() - 3] = sealed.at(sealed.size() - 3) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    } else if (damage == QLatin1String("clear")) {
        sealed = QStringLiteral("the-secret");
    } else {
        QFile::remove(keyFile);
    }
    QStringList warnings;
    // A message handler is a plain function pointer, so the lambda cannot capture the list; it
    // reaches it through this static pointer. The initializer runs once only, therefore the next
    // line sets the pointer anew for each row.
    static QStringList *sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtWarningMsg)
            sink->append(message);
    });
    const QString opened = SecretBox(keyFile).open(sealed);
    // The former handler is put back before the checks, so that their output takes the usual way
    // and nothing is appended to the local list after it is gone.
    qInstallMessageHandler(previous);
    QCOMPARE(opened, QString());
    // One warning, neither silence nor a series. The check also guards the call of first() below,
    // which needs a list that is not empty.
    QCOMPARE(warnings.count(), 1);
    QVERIFY(!warnings.first().contains(QStringLiteral("the-secret")));
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
