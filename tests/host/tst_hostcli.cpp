// SPDX-License-Identifier: GPL-3.0-or-later
// The integration-host executable as users run it: --help, inspect, and a daemon on an
// OS-chosen port on 127.0.0.1 driven by call and watch, stopped with SIGTERM.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The directory comes from the environment at run time, so UBRA_BIN_DIR must be set before the
// tests start. When it is unset the path becomes a relative one.
QString binary()
{
    return QDir(qEnvironmentVariable("UBRA_BIN_DIR")).filePath(QStringLiteral("integration-host"));
}

// TEST_PLUGIN_DIR is fixed at compile time, unlike the two environment variables used here.
// Callers pass "good" for the plugin that loads and "bad" for those the host must refuse.
QString testPlugins(const QString &folder)
{
    return QDir(QStringLiteral(TEST_PLUGIN_DIR)).filePath(folder);
}

// The library may not exist in a given build, so the tests that use this path check for it first
// and skip.
QString realPlugin()
{
    return QDir(qEnvironmentVariable("UBRA_PLUGIN_DIR")).filePath(QStringLiteral("libnymea_integrationpluginubra.so"));
}

// The exit code stays -1 unless the process ended normally, so a timeout or a crash cannot pass
// for one of the expected codes 0, 1 or 2.
struct Result
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the child ends, for 20 seconds at most. After a timeout the output fields stay
// empty and the exit code is -1.
Result run(const QStringList &arguments)
{
    QProcess process;
    process.start(binary(), arguments);
    Result result;
    // A program that could not be started ends up here too, because waitForFinished() then returns
    // false.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // QProcess::exitCode() means something only after a normal exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// A daemon child process; its port is read from its "Listening on" line.
class Daemon
{
public:
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real port
    // is then parsed from stderr. Returns false when the process ends early or prints no port
    // within 20 seconds.
    bool start(const QStringList &arguments)
    {
        m_process.start(binary(), QStringList{QStringLiteral("daemon"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + arguments);
        const QRegularExpression listening(QStringLiteral("Listening on 127\\.0\\.0\\.1:(\\d+)"));
        return QTest::qWaitFor([&] {
            // Reading drains the process buffer, so the text is collected in m_err. The search
            // covers all of it, and stderrText() can still return these first lines later.
            m_err += m_process.readAllStandardError();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_err));
            if (match.hasMatch())
                m_port = match.captured(1).toUShort();
            // A daemon that has already exited ends the wait at once instead of using up the 20
            // seconds; the check of m_port after the wait turns that case into a failure.
            return m_port != 0 || m_process.state() == QProcess::NotRunning;
        }, 20000) && m_port != 0;
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Runs a separate "call" process for one request and parses its stdout, so the command line
    // client is tested along with the daemon. Output that is not a JSON object gives an empty
    // object, which is why callers that care also pass exitCode.
    QJsonObject call(const QString &method, const QJsonObject &params = QJsonObject(), int *exitCode = nullptr)
    {
        const Result result = run({QStringLiteral("call"), QStringLiteral("--connect"), address(), method,
                                   QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact))});
        if (exitCode)
            *exitCode = result.exitCode;
        return QJsonDocument::fromJson(result.out).object();
    }
    // SIGTERM; true when it ended by itself with status 0.
    bool stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) {
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
        // Collects what the daemon logged while shutting down, so that stderrText() covers its
        // whole life.
        m_err += m_process.readAllStandardError();
        // A process killed by an unhandled SIGTERM counts as a crash exit, so true means the
        // daemon handled the signal and returned 0.
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QByteArray stderrText() { return m_err += m_process.readAllStandardError(); }
    // A failing QVERIFY returns from the test function early and skips stop(), so the daemon is
    // ended here. The wait keeps the QProcess from being destroyed while its child still runs.
    ~Daemon()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QByteArray m_err;
    // Zero means not known yet; a listening socket never reports port 0.
    quint16 m_port = 0;
};

// A reply without "params" gives an empty object, so a failed call shows up as a failed comparison
// in the caller.
QJsonObject params(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("params")).toObject();
}
}

// Tests that need a daemon start their own on a temporary data directory, so no things or settings
// carry over from one test to another.
class TestHostCli : public QObject
{
    Q_OBJECT
private slots:
    void help_data();
    void help();
    void inspect_data();
    void inspect();
    void inspectRealPlugin();
    void daemonCallWatchAndStop();
    void callExitCodes_data();
    void callExitCodes();
    void debugCategories();
    void daemonLoadsRealPlugin();
};

// The expected texts are looked for one by one in the help output; their order does not matter.
void TestHostCli::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("top level") << QStringList{"--help"} << QStringList{"daemon", "call", "watch", "inspect"};
    QTest::newRow("daemon") << QStringList{"daemon", "--help"} << QStringList{"--data", "--plugins", "--listen", "--debug"};
    QTest::newRow("call") << QStringList{"call", "--help"} << QStringList{"--connect", "METHOD", "JSON"};
    QTest::newRow("watch") << QStringList{"watch", "--help"} << QStringList{"--connect", "--table"};
    QTest::newRow("inspect") << QStringList{"inspect", "--help"} << QStringList{"PLUGIN-FILE"};
}

void TestHostCli::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    const Result result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    for (const QString &text : expected)
        QVERIFY2(result.out.contains(text.toUtf8()), qPrintable(text));
}

// Expected texts are searched in stdout for rows with exit code 0 and in stderr for the others.
void TestHostCli::inspect_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("test plugin") << testPlugins("good") + "/libhosttestplugin.so" << 0
                                 << QStringList{"Plugin: test (Test plugin)", "API version: 7.4.0", "Vendors: 1", "Thing classes: 2",
                                                "parent (Test parent)", "params: 3, discovery params: 7, states: 6, actions: 3"};
    // The empty name asks inspect() to write a garbage file and use that.
    QTest::newRow("not a plugin") << QString() << 1 << QStringList{"not a Qt plugin"};
    // This one is a genuine shared library, so it shows that being loadable is not enough to be
    // accepted as a plugin.
    QTest::newRow("shared library that is no plugin") << QDir(qEnvironmentVariable("UBRA_BIN_DIR") + "/../lib").filePath("libubra-platform.so")
                                                      << 1 << QStringList{"not a Qt plugin"};
    QTest::newRow("other major api version") << testPlugins("bad") + "/libhosttestplugin-badversion.so" << 1 << QStringList{"API version 8.0.0"};
    QTest::newRow("invalid metadata") << testPlugins("bad") + "/libhosttestplugin-badmetadata.so" << 1 << QStringList{"invalid metadata"};
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/libnothing.so") << 1 << QStringList{"does not exist"};
}

void TestHostCli::inspect()
{
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    if (file.isEmpty()) {
        file = dir.filePath("libnotaplugin.so");
        // The QFile goes out of scope before run(), which flushes and closes it, so the child sees
        // the full content.
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The bytes start like an ELF file but no valid header follows. The literal is split
        // because \x7f would otherwise take the E as another hex digit.
        garbage.write("\x7f" "ELF but not really\n");
    }
    const Result result = run({"inspect", file});
    QCOMPARE(result.exitCode, exitCode);
    const QByteArray text = exitCode == 0 ? result.out : result.err;
    for (const QString &line : expected)
        QVERIFY2(text.contains(line.toUtf8()), text.constData());
    // An error message has to name the file it is about.
    if (exitCode != 0)
        QVERIFY(text.contains(file.toUtf8()));
}

void TestHostCli::inspectRealPlugin()
{
    if (!QFile::exists(realPlugin()))
        QSKIP("The real plugin is not built in this build tree");
    const Result result = run({"inspect", realPlugin()});
    QCOMPARE(result.exitCode, 0);
    // The count must follow the plugin's metadata: adding or removing a thing class there changes
    // it here and in daemonLoadsRealPlugin().
    QVERIFY2(result.out.contains("Thing classes: 33"), result.out.constData());
    QVERIFY(result.out.contains("API version: 7.4.0"));
}

// Follows one thing through its life: two watchers connect, a parent with one child is added and
// acted on, the daemon stops, and a second daemon on the same data directory must know the thing
// again.
void TestHostCli::daemonCallWatchAndStop()
{
    QTemporaryDir data;
    Daemon daemon;
    QVERIFY(daemon.start({"--data", data.path(), "--plugins", testPlugins("good")}));

    int exitCode = -1;
    QCOMPARE(params(daemon.call("JSONRPC.Hello", {}, &exitCode))["server"].toString(), QStringLiteral("integration-host"));
    QCOMPARE(exitCode, 0);

    QProcess watch;
    watch.start(binary(), {"watch", "--connect", daemon.address()});
    QProcess table;
    table.start(binary(), {"watch", "--table", "--connect", daemon.address()});
    QVERIFY(watch.waitForStarted() && table.waitForStarted());
    QByteArray tableText;
    // Waiting for the empty table proves that this watcher is connected and has drawn before
    // anything is added. The macro evaluates its expression repeatedly, and += keeps the output of
    // earlier tries.
    QTRY_VERIFY((tableText += table.readAllStandardOutput()).contains("(no things)"));

    QString classId;
    for (const QJsonValue &c : params(daemon.call("Integrations.GetThingClasses"))["thingClasses"].toArray()) {
        if (c["name"] == "parent")
            classId = c["id"].toString();
    }
    // With "children" at 1 the parent announces one child after its setup. That child is the
    // "Child 0" in the table and the second group in things.conf below.
    const QJsonObject discovery = daemon.call("Integrations.DiscoverThings", {
        {"thingClassId", classId}, {"discoveryParams", QJsonArray{QJsonObject{{"name", "children"}, {"value", 1}}}}});
    const QString descriptorId = params(discovery)["thingDescriptors"].toArray().first()["id"].toString();
    const QJsonObject added = daemon.call("Integrations.AddThing", {{"thingDescriptorId", descriptorId}, {"name", "Box"}}, &exitCode);
    QCOMPARE(exitCode, 0);
    const QString thingId = params(added)["thingId"].toString();
    QVERIFY(!thingId.isEmpty());
    daemon.call("Integrations.ExecuteAction", {{"thingId", thingId}, {"name", "level"},
                                               {"params", QJsonArray{QJsonObject{{"name", "level"}, {"value", 7}}}}}, &exitCode);
    QCOMPARE(exitCode, 0);

    QByteArray watchText;
    // The level action sets the state of the same name, so its value 7 arrives as an event. Once
    // it is there, the earlier ThingAdded event can be checked without waiting.
    QTRY_VERIFY((watchText += watch.readAllStandardOutput()).contains("\"value\":7"));
    // The stream is one JSON object per line; the empty piece after the last line break is
    // skipped.
    for (const QByteArray &line : watchText.split('\n')) {
        if (!line.isEmpty())
            QVERIFY2(QJsonDocument::fromJson(line).isObject(), line.constData());
    }
    QVERIFY(watchText.contains("Integrations.ThingAdded"));
    QVERIFY(watchText.contains("Integrations.StateChanged"));
    // The table redraws in place and shows the new things.
    QTRY_VERIFY((tableText += table.readAllStandardOutput()).contains("Child 0"));
    // These are the terminal sequences for moving the cursor home and clearing the screen.
    QVERIFY(tableText.contains("\x1b[H\x1b[2J"));
    QVERIFY(tableText.contains("Box"));
    QVERIFY(tableText.contains("online")); // the heading of the "connected" state

    QVERIFY(daemon.stop());
    // A plain watch ends by itself with status 1 when the daemon goes away. The table watcher is
    // simply killed, as its exit is not checked.
    QTRY_COMPARE(watch.state(), QProcess::NotRunning);
    QCOMPARE(watch.exitCode(), 1);
    table.kill();
    table.waitForFinished();

    QSettings stored(data.filePath("things.conf"), QSettings::IniFormat);
    stored.beginGroup("Things");
    // Two groups: the parent named Box and its child.
    QCOMPARE(stored.childGroups().count(), 2);
    QVERIFY(stored.childGroups().contains(thingId));

    Daemon again;
    QVERIFY(again.start({"--data", data.path(), "--plugins", testPlugins("good")}));
    const QJsonArray things = params(again.call("Integrations.GetThings", {{"thingId", thingId}}))["things"].toArray();
    QCOMPARE(things.count(), 1);
    QCOMPARE(things.first()["name"].toString(), QStringLiteral("Box"));
    QVERIFY(again.stop());
}

// Status 0 is a successful reply, 1 an error reply or unusable params, and 2 means that no
// connection could be made.
void TestHostCli::callExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments"); // after --connect ADDRESS
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << QStringList{"JSONRPC.Hello"} << 0;
    QTest::newRow("unknown method") << QStringList{"Integrations.Nothing"} << 1;
    QTest::newRow("wrong params") << QStringList{"Integrations.RemoveThing", "{}"} << 1;
    QTest::newRow("params not JSON") << QStringList{"JSONRPC.Hello", "{oops"} << 1;
    QTest::newRow("cannot connect") << QStringList{"JSONRPC.Hello"} << 2;
}

void TestHostCli::callExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QTemporaryDir data;
    Daemon daemon;
    QString address;
    if (exitCode == 2) {
        // Listening briefly yields a port that was free. The server is destroyed at the end of
        // this block, so nothing listens there when the call is made.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    } else {
        QVERIFY(daemon.start({"--data", data.path(), "--plugins", testPlugins("good")}));
        address = daemon.address();
    }
    const Result result = run(QStringList{"call", "--connect", address} + arguments);
    QCOMPARE(result.exitCode, exitCode);
    // Rows whose last argument is JSON are left out, so of the three rows with status 1 only
    // "unknown method" is checked for an error reply on stdout.
    if (exitCode == 1 && !arguments.last().startsWith('{'))
        QCOMPARE(QJsonDocument::fromJson(result.out).object()["status"].toString(), QStringLiteral("error"));
}

void TestHostCli::debugCategories()
{
    QTemporaryDir data;
    // The shape of a log line: date, time with milliseconds, level, category and a colon.
    const QRegularExpression line(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (debug|info|warning|critical) \\S+: "));
    {
        Daemon quiet;
        QVERIFY(quiet.start({"--data", data.path(), "--plugins", testPlugins("good")}));
        QVERIFY(quiet.stop());
        const QString text = QString::fromUtf8(quiet.stderrText());
        QVERIFY(!text.contains(" debug "));
        // stderrText() reaches back to the start, so the format is checked from the first line to
        // the shutdown messages.
        for (const QString &l : text.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
    }
    Daemon verbose;
    QVERIFY(verbose.start({"--data", data.path(), "--plugins", testPlugins("good"), "--debug", "Host"}));
    QVERIFY(verbose.stop());
    const QString text = QString::fromUtf8(verbose.stderrText());
    QVERIFY2(text.contains(" debug Host: Loaded plugin test"), qPrintable(text));
    // Naming Host must switch on debug output for that category alone; Rpc stays silent although
    // the daemon serves RPC.
    QVERIFY(!text.contains(" debug Rpc:"));
}

void TestHostCli::daemonLoadsRealPlugin()
{
    if (!QFile::exists(realPlugin()))
        QSKIP("The real plugin is not built in this build tree");
    QTemporaryDir data;
    Daemon daemon;
    // Here --plugins gets the path of one library, where the other tests pass a folder.
    QVERIFY(daemon.start({"--data", data.path(), "--plugins", realPlugin()}));
    const QJsonArray plugins = params(daemon.call("Integrations.GetPlugins"))["plugins"].toArray();
    QCOMPARE(plugins.count(), 1);
    QCOMPARE(plugins.first()["file"].toString(), QFileInfo(realPlugin()).absoluteFilePath());
    const QJsonArray classes = params(daemon.call("Integrations.GetThingClasses"))["thingClasses"].toArray();
    QCOMPARE(classes.count(), 33);
    QCOMPARE(classes.first()["name"].toString(), QStringLiteral("ubra"));
    QVERIFY(daemon.stop());
}

// The guiless main provides a QCoreApplication, whose event loop the waits depend on, and needs no
// display. The moc include below is required because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestHostCli)
#include "tst_hostcli.moc"
