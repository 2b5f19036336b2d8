// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON-RPC server over a real socket on 127.0.0.1 (port chosen by the system): every method,
// names or ids for params and actions, malformed input, two clients and the notifications.
#include "hosttestsupport.h"
#include "jsonrpcserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace HostTest;

namespace {
// A test client: sends lines, collects what comes back.
class Client
{
public:
    // Waits with qWaitFor because connectToHost returns at once and the connection completes only
    // while this thread's event loop runs. True means the client's end is connected. The server
    // may not have picked the connection up yet, so a test that depends on that waits for
    // clientCount() as well.
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    // Sends the bytes exactly as given: the caller supplies the closing newline, and m_id does not
    // move, so lastId() says nothing about such a line.
    void sendRaw(const QByteArray &line) { m_socket.write(line); }
    void send(const QString &method, const QJsonObject &params = QJsonObject())
    {
        // The id is raised before use, so the first request carries 1 and lastId() names the
        // latest one sent.
        const QJsonObject request{{"id", ++m_id}, {"method", method}, {"params", params}};
        // A message ends at its newline, so the JSON has to be compact: the indented form would be
        // cut into several broken messages.
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    }
    // The next message that is not a notification.
    QJsonObject reply(int timeoutMs = 5000)
    {
        // Takes the oldest waiting reply and leaves notifications in the list for notifications().
        // Ids are not compared, so a reply that nobody fetched would be handed to the next caller.
        // A timeout gives an empty object, and a line that does not parse gives the same, since it
        // has no "notification" key either.
        QJsonObject found;
        const bool arrived = QTest::qWaitFor([&] {
            read();
            for (int i = 0; i < m_messages.count(); ++i) {
                if (!m_messages.at(i).contains("notification")) {
                    found = m_messages.takeAt(i);
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return arrived ? found : QJsonObject();
    }
    // Meant for one request at a time: the reply is matched by arrival, not by id, so read earlier
    // replies before using it.
    QJsonObject call(const QString &method, const QJsonObject &params = QJsonObject())
    {
        send(method, params);
        return reply();
    }
    // Gives the params of the matching notifications in order of arrival. They stay in the list,
    // so repeated calls see a growing count, which is what lets QTRY_COMPARE poll for a total.
    QList<QJsonObject> notifications(const QString &name)
    {
        // This does not wait for data. A caller that expects something new has to let the event
        // loop run, as the QTRY macros do between tries.
        read();
        QList<QJsonObject> result;
        for (const QJsonObject &message : qAsConst(m_messages)) {
            if (message.value("notification").toString() == name)
                result.append(message.value("params").toObject());
        }
        return result;
    }
    int lastId() const { return m_id; }
    QTcpSocket &socket() { return m_socket; }

private:
    void read()
    {
        // TCP keeps no message borders, so one read may bring half a line or several. With
        // {"a":1}, a newline and {"b" in the buffer, the first object is stored and {"b" stays
        // until its newline arrives.
        m_buffer.append(m_socket.readAll());
        int newline;
        while ((newline = m_buffer.indexOf('\n')) >= 0) {
            m_messages.append(QJsonDocument::fromJson(m_buffer.left(newline)).object());
            // The extra 1 drops the newline too. Left in place, it would be found again at index 0
            // and the loop would never end.
            m_buffer.remove(0, newline + 1);
        }
    }
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QList<QJsonObject> m_messages;
    // Belongs to the client, not the connection, so it keeps counting when the same client
    // reconnects for the next test. Compare ids with lastId(), not with a fixed number.
    int m_id = 0;
};

// A reply without params, such as the empty object after a timeout, gives an empty object here, so
// a test fails in its comparison and needs no check first.
QJsonObject params(const QJsonObject &reply)
{
    return reply.value("params").toObject();
}
}

class TestHostRpc : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hello();
    void getPluginsAndClasses();
    void thingLifecycleWithNotifications();
    void actionsByIdAndName_data();
    void actionsByIdAndName();
    void badRequests_data();
    void badRequests();
    void clientLeavesMidRequest();
    void secretsStayOutOfLogs();

private:
    // Declared in the order they depend on each other. Members are destroyed in reverse, so the
    // server, which is given a raw pointer to the host, goes before the host, and the host before
    // its directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IntegrationHost> m_host;
    std::unique_ptr<JsonRpcServer> m_server;
    Client m_client;
};

// Runs before each test function and each data row, so all of them start with a new directory,
// host and server. A QVERIFY that fails here keeps the test function from running, which is why
// the tests use m_host unchecked.
void TestHostRpc::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_host = makeHost(m_dir->path(), 300);
    QVERIFY(m_host);
    m_host->start();
    m_server = std::make_unique<JsonRpcServer>(m_host.get());
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    QVERIFY(m_client.connectTo(m_server->serverPort()));
}

void TestHostRpc::cleanup()
{
    // abort() closes at once without waiting for unsent data and leaves the socket unconnected, as
    // connectToHost in the next init() requires.
    m_client.socket().abort();
    m_server.reset();
    m_host.reset();
    m_dir.reset();
}

void TestHostRpc::hello()
{
    const QJsonObject reply = m_client.call("JSONRPC.Hello");
    // The server has to echo the request's id, here the number that send() has just given out.
    QCOMPARE(reply.value("id").toInt(), m_client.lastId());
    QCOMPARE(reply.value("status").toString(), QStringLiteral("success"));
    QCOMPARE(params(reply).value("server").toString(), QStringLiteral("integration-host"));
    QCOMPARE(params(reply).value("apiVersion").toString(), QStringLiteral("7.4.0"));
    QVERIFY(!params(reply).value("version").toString().isEmpty());
}

void TestHostRpc::getPluginsAndClasses()
{
    const QJsonArray plugins = params(m_client.call("Integrations.GetPlugins")).value("plugins").toArray();
    QCOMPARE(plugins.count(), 1);
    QCOMPARE(plugins.first()["name"].toString(), QStringLiteral("test"));
    // Compares the end of the path, so the build directory does not matter.
    QVERIFY(plugins.first()["file"].toString().endsWith("libhosttestplugin.so"));
    QCOMPARE(plugins.first()["id"].toString(), m_host->plugins().first().metadata.pluginId().toString(QUuid::WithoutBraces));

    const QJsonArray classes = params(m_client.call("Integrations.GetThingClasses")).value("thingClasses").toArray();
    QCOMPARE(classes.count(), 2);
    const QJsonObject parent = classes.at(0).toObject();
    QCOMPARE(parent["name"].toString(), QStringLiteral("parent"));
    QCOMPARE(parent["createMethods"].toArray(), QJsonArray{"discovery"});
    QCOMPARE(parent["interfaces"].toArray(), QJsonArray{"gateway"});
    QCOMPARE(parent["discoveryParamTypes"].toArray().count(), 7);
    QCOMPARE(parent["paramTypes"].toArray().count(), 3);
    // Searched by name, so the position among the state types is free. If it is missing, level
    // stays empty and the type comparison below fails.
    QJsonObject level;
    for (const QJsonValue &state : parent["stateTypes"].toArray()) {
        if (state["name"] == "level")
            level = state.toObject();
    }
    QCOMPARE(level["type"].toString(), QStringLiteral("uint"));
    QCOMPARE(level["unit"].toString(), QStringLiteral("Ampere"));
    QCOMPARE(level["defaultValue"].toInt(), 16);
    QCOMPARE(level["minValue"].toInt(), 0);
    QCOMPARE(level["maxValue"].toInt(), 32);
    QCOMPARE(level["writable"].toBool(), true);
    QCOMPARE(level["cached"].toBool(), true);
    // QUuid's default text form has braces. The protocol leaves them out, and the tests compare
    // ids as plain strings.
    QVERIFY(!level["id"].toString().startsWith('{'));
}

void TestHostRpc::thingLifecycleWithNotifications()
{
    Client other;
    QVERIFY(other.connectTo(m_server->serverPort()));
    // Without this wait the thing could be added before the server knows the second client, which
    // would then miss the notifications.
    QTRY_COMPARE(m_server->clientCount(), 2);
    const QString classId = thingClass(m_host.get(), "parent").id.toString(QUuid::WithoutBraces);

    // Params by name and by id.
    const QJsonObject discovery = m_client.call("Integrations.DiscoverThings", {
        {"thingClassId", classId},
        {"discoveryParams", QJsonArray{QJsonObject{{"name", "children"}, {"value", 1}},
                                       QJsonObject{{"paramTypeId", discoveryParam(m_host.get(), "count").toString(QUuid::WithoutBraces)}, {"value", 2}}}}});
    QCOMPARE(discovery["status"].toString(), QStringLiteral("success"));
    QCOMPARE(params(discovery)["thingError"].toString(), QStringLiteral("ThingErrorNoError"));
    QCOMPARE(params(discovery)["thingErrorCode"].toInt(), 0);
    const QJsonArray descriptors = params(discovery)["thingDescriptors"].toArray();
    // Two descriptors because "count", passed by id, was 2. The "children" value of 1, passed by
    // name, shows later as the one auto child.
    QCOMPARE(descriptors.count(), 2);
    QCOMPARE(descriptors.first()["thingClassId"].toString(), classId);
    QCOMPARE(descriptors.first()["title"].toString(), QStringLiteral("Parent 0"));
    QCOMPARE(descriptors.first()["params"].toArray().count(), 3);

    // Only the descriptor's id and a name are sent: the params found by discovery are not
    // repeated, so the server side has to remember the result.
    const QJsonObject added = m_client.call("Integrations.AddThing", {{"thingDescriptorId", descriptors.first()["id"]}, {"name", "Box"}});
    QCOMPARE(params(added)["thingError"].toString(), QStringLiteral("ThingErrorNoError"));
    const QString thingId = params(added)["thingId"].toString();
    // QUuid turns text it cannot parse into a null id, so this catches a malformed thingId as well
    // as a missing one.
    QVERIFY(!QUuid(thingId).isNull());
    QVERIFY(!thingId.startsWith('{'));

    // Both clients hear of the thing and of its auto child.
    QTRY_COMPARE(other.notifications("Integrations.ThingAdded").count(), 2);
    // The parent is announced before its child, so the first entry must be the thing just added.
    QCOMPARE(other.notifications("Integrations.ThingAdded").first()["thing"].toObject()["id"].toString(), thingId);
    QTRY_COMPARE(m_client.notifications("Integrations.ThingAdded").count(), 2);

    const QJsonArray things = params(m_client.call("Integrations.GetThings")).value("things").toArray();
    QCOMPARE(things.count(), 2);
    const QJsonObject one = params(m_client.call("Integrations.GetThings", {{"thingId", thingId}})).value("things").toArray().first().toObject();
    QCOMPARE(one["name"].toString(), QStringLiteral("Box"));
    QCOMPARE(one["className"].toString(), QStringLiteral("parent"));
    QCOMPARE(one["setupStatus"].toString(), QStringLiteral("complete"));
    // The key must be there with a JSON null. Reading a missing key gives an undefined value, for
    // which isNull() is false.
    QVERIFY(one["parentId"].isNull());
    QCOMPARE(one["params"].toArray().count(), 3);
    QJsonObject levelState;
    for (const QJsonValue &state : one["states"].toArray()) {
        if (state["name"] == "level")
            levelState = state.toObject();
    }
    // No action has run yet, so the value is still the class's default of 16.
    QCOMPARE(levelState["value"].toInt(), 16);
    QCOMPARE(levelState["maxValue"].toInt(), 32);

    const QJsonObject action = m_client.call("Integrations.ExecuteAction", {
        {"thingId", thingId}, {"name", "level"}, {"params", QJsonArray{QJsonObject{{"name", "level"}, {"value", 20}}}}});
    QCOMPARE(params(action)["thingError"].toString(), QStringLiteral("ThingErrorNoError"));
    QJsonObject changed;
    // The lambda runs anew on each try. It filters by name because other states may change too,
    // and the last match wins.
    QTRY_VERIFY([&] {
        for (const QJsonObject &n : other.notifications("Integrations.StateChanged")) {
            if (n["name"] == "level")
                changed = n;
        }
        return !changed.isEmpty();
    }());
    QCOMPARE(changed["thingId"].toString(), thingId);
    QCOMPARE(changed["name"].toString(), QStringLiteral("level"));
    QCOMPARE(changed["value"].toInt(), 20);
    // A writable state and the action that sets it share one id, so the action type's id is the
    // expected stateTypeId.
    QCOMPARE(changed["stateTypeId"].toString(), actionType(m_host.get(), "level").toString(QUuid::WithoutBraces));

    const QJsonObject removed = m_client.call("Integrations.RemoveThing", {{"thingId", thingId}});
    QCOMPARE(params(removed)["thingError"].toString(), QStringLiteral("ThingErrorNoError"));
    // Removing the parent takes its child along, hence two notifications. The order is the reverse
    // of adding: the child goes first and the parent is last.
    QTRY_COMPARE(other.notifications("Integrations.ThingRemoved").count(), 2);
    QCOMPARE(other.notifications("Integrations.ThingRemoved").last()["thingId"].toString(), thingId);
    QCOMPARE(params(m_client.call("Integrations.GetThings")).value("things").toArray().count(), 0);

    const QJsonObject again = m_client.call("Integrations.RemoveThing", {{"thingId", thingId}});
    QCOMPARE(params(again)["thingError"].toString(), QStringLiteral("ThingErrorThingNotFound"));
    QCOMPARE(params(again)["thingErrorCode"].toInt(), int(Thing::ThingErrorThingNotFound));
}

void TestHostRpc::actionsByIdAndName_data()
{
    QTest::addColumn<QJsonObject>("request"); // without thingId
    QTest::addColumn<QString>("thingError");
    // A placeholder, since Qt Test calls the data function before init(), when there is no host to
    // ask for the real id. actionsByIdAndName() puts the id in.
    const QString levelId = QStringLiteral("LEVEL");
    QTest::newRow("by name") << QJsonObject{{"name", "level"}, {"params", QJsonArray{QJsonObject{{"name", "level"}, {"value", 8}}}}}
                             << "ThingErrorNoError";
    QTest::newRow("by id") << QJsonObject{{"actionTypeId", levelId}, {"params", QJsonArray{QJsonObject{{"paramTypeId", levelId}, {"value", 9}}}}}
                           << "ThingErrorNoError";
    // The maximum of level is 32, so 33 is the first whole number that must be refused.
    QTest::newRow("above maximum") << QJsonObject{{"name", "level"}, {"params", QJsonArray{QJsonObject{{"name", "level"}, {"value", 33}}}}}
                                   << "ThingErrorInvalidParameter";
    // Text is not converted to a bool, not even a word like "yes".
    QTest::newRow("text for bool") << QJsonObject{{"name", "power"}, {"params", QJsonArray{QJsonObject{{"name", "power"}, {"value", "yes"}}}}}
                                   << "ThingErrorInvalidParameter";
    QTest::newRow("no param") << QJsonObject{{"name", "level"}} << "ThingErrorMissingParameter";
    QTest::newRow("plugin fails") << QJsonObject{{"name", "command"}, {"params", QJsonArray{QJsonObject{{"name", "command"}, {"value", "fail"}}}}}
                                  << "ThingErrorHardwareFailure";
    QTest::newRow("unknown action id") << QJsonObject{{"actionTypeId", QUuid::createUuid().toString(QUuid::WithoutBraces)}}
                                       << "ThingErrorActionTypeNotFound";
}

void TestHostRpc::actionsByIdAndName()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, thingError);
    Thing *thing = addParent(m_host.get(), {});
    QVERIFY(thing);
    const QString levelId = actionType(m_host.get(), "level").toString(QUuid::WithoutBraces);
    // Replaces in the JSON text, which reaches the action id and the nested param id in one go.
    // The match is case-sensitive, so the name "level" stays as it is and rows without the
    // placeholder pass through unchanged.
    QByteArray text = QJsonDocument(request).toJson().replace("LEVEL", levelId.toUtf8());
    request = QJsonDocument::fromJson(text).object();
    request.insert("thingId", thing->id().toString(QUuid::WithoutBraces));
    const QJsonObject reply = m_client.call("Integrations.ExecuteAction", request);
    // Success even for rows whose action fails: the request itself was understood, and the outcome
    // is in thingError. The "error" status is what badRequests() expects.
    QCOMPARE(reply["status"].toString(), QStringLiteral("success"));
    QCOMPARE(params(reply)["thingError"].toString(), thingError);
    QVERIFY(params(reply).contains("displayMessage"));
}

void TestHostRpc::badRequests_data()
{
    QTest::addColumn<QByteArray>("line");
    // A fragment that the error text must contain, not the whole message.
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("{\"id\": 1, \"method\": \n") << "malformed JSON";
    QTest::newRow("not an object") << QByteArray("[1, 2]\n") << "JSON object";
    QTest::newRow("no method") << QByteArray("{\"id\": 1}\n") << "method";
    QTest::newRow("unknown method") << QByteArray("{\"id\": 1, \"method\": \"Integrations.Explode\"}\n") << "unknown method";
    QTest::newRow("params not an object") << QByteArray("{\"id\": 1, \"method\": \"JSONRPC.Hello\", \"params\": 3}\n") << "params";
    QTest::newRow("missing thingId") << QByteArray("{\"id\": 1, \"method\": \"Integrations.RemoveThing\", \"params\": {}}\n") << "thingId";
    QTest::newRow("thingId not a uuid") << QByteArray("{\"id\": 1, \"method\": \"Integrations.GetThings\", \"params\": {\"thingId\": \"x\"}}\n") << "thingId";
    // A well-formed id that no thing has, as opposed to the row above, where the text is no uuid
    // at all.
    QTest::newRow("unknown thing") << QByteArray("{\"id\": 1, \"method\": \"Integrations.GetThings\", \"params\": {\"thingId\": \"8f7e0f5e-3a52-4bd8-9d6e-0b3c7c1d0e11\"}}\n") << "no thing";
    QTest::newRow("discovery param unknown") << QByteArray("{\"id\": 1, \"method\": \"Integrations.DiscoverThings\", \"params\": {\"thingClassId\": \"CLASS\", \"discoveryParams\": [{\"name\": \"nope\", \"value\": 1}]}}\n") << "discoveryParams";
    QTest::newRow("discovery params not a list") << QByteArray("{\"id\": 1, \"method\": \"Integrations.DiscoverThings\", \"params\": {\"thingClassId\": \"CLASS\", \"discoveryParams\": 5}}\n") << "discoveryParams";
    QTest::newRow("descriptor id missing") << QByteArray("{\"id\": 1, \"method\": \"Integrations.AddThing\", \"params\": {}}\n") << "thingDescriptorId";
    // The thing does not exist either, but the expected error names actionTypeId, so the missing
    // key has to be reported ahead of the unknown thing.
    QTest::newRow("action without name") << QByteArray("{\"id\": 1, \"method\": \"Integrations.ExecuteAction\", \"params\": {\"thingId\": \"8f7e0f5e-3a52-4bd8-9d6e-0b3c7c1d0e11\"}}\n") << "actionTypeId";
}

void TestHostRpc::badRequests()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    // The class id comes from the running host, so the rows carry the word CLASS in its place.
    line.replace("CLASS", thingClass(m_host.get(), "parent").id.toString(QUuid::WithoutBraces).toLatin1());
    m_client.sendRaw(line);
    const QJsonObject reply = m_client.reply();
    QCOMPARE(reply["status"].toString(), QStringLiteral("error"));
    QVERIFY2(reply["error"].toString().contains(error), qPrintable(reply["error"].toString()));
    // The connection stays usable.
    QCOMPARE(m_client.call("JSONRPC.Hello")["status"].toString(), QStringLiteral("success"));
    QCOMPARE(m_server->clientCount(), 1);
}

void TestHostRpc::clientLeavesMidRequest()
{
    const QString classId = thingClass(m_host.get(), "parent").id.toString(QUuid::WithoutBraces);
    const QJsonObject hang{{"thingClassId", classId}, {"discoveryParams", QJsonArray{QJsonObject{{"name", "mode"}, {"value", "hang"}}}}};
    {
        Client leaving;
        QVERIFY(leaving.connectTo(m_server->serverPort()));
        leaving.send("Integrations.DiscoverThings", hang);
        // Waits until the plugin has been asked to discover. Aborting earlier could drop the
        // connection before the request was read, and nothing would be pending when the client
        // leaves.
        QTRY_COMPARE(events(m_host.get()).filter("discover:").count(), 1);
        leaving.socket().abort();
    }
    QTRY_COMPARE(m_server->clientCount(), 1);
    // This one times out after the first one did: the server answered nobody and kept going.
    const QJsonObject reply = m_client.call("Integrations.DiscoverThings", hang);
    // reply() gives up after 5000 ms, so the host's own discovery timeout has to be shorter than
    // that for this answer to arrive.
    QCOMPARE(params(reply)["thingError"].toString(), QStringLiteral("ThingErrorTimeout"));
    QCOMPARE(m_client.call("JSONRPC.Hello")["status"].toString(), QStringLiteral("success"));
}

namespace {
// A Qt message handler is a plain function and cannot capture a local list, so the test passes the
// list through this pointer. While it is null, messages are dropped.
QStringList *capturedLogs = nullptr;
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category goes in front of the text so that filter("Rpc") can find lines by the category
    // that logged them.
    if (capturedLogs)
        capturedLogs->append(QString::fromLatin1(context.category) + QLatin1Char(' ') + message);
}
}

void TestHostRpc::secretsStayOutOfLogs()
{
    QStringList logs;
    capturedLogs = &logs;
    // Debug output is switched on so that messages which are normally silent get checked too.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const QString secret = QStringLiteral("pw-7e1f-never-logged");
    const QString classId = thingClass(m_host.get(), "parent").id.toString(QUuid::WithoutBraces);
    const QJsonObject reply = m_client.call("Integrations.DiscoverThings", {
        {"thingClassId", classId}, {"discoveryParams", QJsonArray{QJsonObject{{"name", "password"}, {"value", secret}}}}});
    // The same secret as the value of a number param, to cover the path where a value is rejected
    // and might be quoted in a message.
    const QJsonObject wrong = m_client.call("Integrations.DiscoverThings", {
        {"thingClassId", classId}, {"discoveryParams", QJsonArray{QJsonObject{{"name", "count"}, {"value", secret}}}}});
    // The outer brace is never closed, so this line fails in the JSON parser, with the secret in
    // both the method name and the params.
    m_client.sendRaw(QStringLiteral("{\"id\": 7, \"method\": \"Bad.%1\", \"params\": {\"password\": \"%1\"}\n").arg(secret).toUtf8());
    m_client.reply();
    // Restored before the first check: a failing QCOMPARE returns at once, and the handler would
    // go on writing through a pointer to a list that is gone.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    capturedLogs = nullptr;
    QCOMPARE(params(reply)["thingError"].toString(), QStringLiteral("ThingErrorNoError"));
    QCOMPARE(params(wrong)["thingError"].toString(), QStringLiteral("ThingErrorInvalidParameter"));
    // Guards the next check, which would also pass if nothing had been captured.
    QVERIFY(logs.filter("Rpc").count() >= 2);
    QVERIFY2(logs.filter(secret).isEmpty(), qPrintable(logs.filter(secret).join('\n')));
}

QTEST_GUILESS_MAIN(TestHostRpc)
#include "tst_hostrpc.moc"
