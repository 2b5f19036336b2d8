// SPDX-License-Identifier: GPL-3.0-or-later
// ubractl as people and scripts run it, against the real nymead 1.8.4 with the real plugin and
// ubra-sim, all inside the loopback-only namespace that ctest runs this test in. ubractl runs in a
// session of its own (setsid), without a controlling terminal, as in a script or CI; its config
// folder is a temporary one. Signing in is tried on a fresh nymead per case, since nymead locks
// all connections down for 3 s after a failed sign-in.
#include "fingerprintstore.h"
#include "nymeadprocess.h"
#include "simprocess.h"
#include "tokenstore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A fresh nymead has no users, so the first ubractl run with these credentials creates this one.
// The password has to pass ubractl's strength check, which refuses "weak" in firstUser().
const QString user = QStringLiteral("tester");
const QString password = QStringLiteral("Known-pass1");
// Goes into the simulator's secret file and to add-gateway, and is then searched for in the output
// of both programs. It has to be text that would not turn up there by chance.
const QByteArray groupSecret = QByteArrayLiteral("g1-Secret-of-the-test");

// Result of one finished ubractl. An exitCode of -1 means that it did not start, ran into the
// timeout or crashed; in the first two cases out and err stay empty.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// An empty member leaves its environment variable unset, which is how the cases without a user
// name or password are made.
struct Credentials
{
    QString user;
    QString password;
};

// Masking a file's permissions with this must leave nothing, as for 0600 on a file or 0700 on a
// folder. The owner's own bits are not looked at.
const QFileDevice::Permissions groupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The last whole frame of `watch --table`: from a cursor-home to the clear-to-end after it.
QString lastFrame(const QByteArray &output)
{
    // Searching backwards for the clear-to-end first skips a frame that has only partly arrived:
    // for home, A, clear, home, B the result is A. The home is then searched backwards from that
    // point, so that it belongs to the same frame.
    const int end = output.lastIndexOf("\x1b[J");
    const int start = end < 0 ? -1 : output.lastIndexOf("\x1b[H", end);
    if (start < 0)
        return QString();
    // The home sequence is 3 bytes long, hence start + 3 and the same 3 off the length. The
    // erase-line sequences go too, so that callers can compare plain text and measure line
    // lengths.
    return QString::fromUtf8(output.mid(start + 3, end - start - 3)).remove(QStringLiteral("\x1b[K"));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, and the cases that share
// m_nymead depend on it: addGatewayRefusals() expects no wallboxes, addGatewayThenAgain() adds the
// gateway, and watchTableFollowsTheWallboxes() uses its four wallboxes. Cases that need a nymead
// without users, or that stop it, start one of their own.
class TestClient : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots; if a check in it fails, none of the test
    // cases runs.
    void initTestCase();

    void firstUser_data();
    void firstUser();
    void signIn_data();
    void signIn();

    void callExitStatus_data();
    void callExitStatus();
    void callHidesTokens();
    void addGatewayRefusals_data();
    void addGatewayRefusals();
    void addGatewayThenAgain();
    void watchTableFollowsTheWallboxes();
    void watchPrintsNotifications();
    void watchEndsWhenNymeadGoes();

    void tls_data();
    void tls();

private:
    std::unique_ptr<NymeadProcess> startNymead();
    // ubractl with a config folder (the test's own unless given), only the credentials given.
    Run ubractl(const QStringList &arguments, const Credentials &credentials = {}, const QByteArray &input = QByteArray(),
                const QString &configFolder = QString());
    // For commands that run until they are stopped. The process belongs to the test object, and
    // the caller reads its output and ends it.
    QProcess *startUbractl(const QStringList &arguments, const Credentials &credentials);
    int wallboxCount();
    QString tokenFile(const QString &configFolder, const QString &address) const;

    // Declared before the processes so that it is destroyed after them: members go in reverse
    // order, and the simulator and nymead are given files in this folder.
    QTemporaryDir m_folder;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<NymeadProcess> m_nymead;   // the one with the gateway; user and password above
    std::unique_ptr<NymeadProcess> m_tlsNymead; // with TLS on its interface; user and password above
    QString m_apiTokenFile;
    QString m_secretFile;
    // Counts up with each nymead started, so that several can run side by side without sharing a
    // port.
    quint16 m_nextPort = 22000;
    // ubractl() appends to it after a run has finished, and addGatewayThenAgain() searches it for
    // the group secret.
    QByteArray m_ubractlOutput;                // everything every ubractl printed, for the secret check
};

void TestClient::initTestCase()
{
    QProcess check;
    // The launcher itself tells whether this process is inside the namespace. Asking first gives
    // one clear message instead of a failed start of nymead in each case.
    check.start(QDir(qEnvironmentVariable("UBRA_SOURCE_DIR")).filePath(QStringLiteral("tools/nymea-ns")), {QStringLiteral("check")});
    QVERIFY2(check.waitForFinished(10000) && check.exitCode() == 0,
             "run this test through tools/nymea-ns run (ctest does): nymead may only run with nothing but loopback");
    QVERIFY(m_folder.isValid());

    m_apiTokenFile = m_folder.filePath(QStringLiteral("api-token"));
    m_secretFile = m_folder.filePath(QStringLiteral("group-secret"));
    QFile token(m_apiTokenFile);
    QVERIFY(token.open(QIODevice::WriteOnly));
    // A new random token for each test run. The simulator and nymead are given the same file, so
    // the two agree on it without the token being on a command line.
    token.write(QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '\n');
    token.close();
    QFile secret(m_secretFile);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(groupSecret + '\n');
    // Closing flushes the file, which has to be complete before the simulator starts below.
    secret.close();

    m_sim = std::make_unique<SimProcess>();
    // Without cars of its own the simulator leaves the wallboxes as they are until
    // watchTableFollowsTheWallboxes() plugs one in and advances the model by request. The four
    // wallboxes are the number the later cases wait for.
    QVERIFY2(m_sim->start({QStringLiteral("--token-file"), m_apiTokenFile, QStringLiteral("--secret-file"), m_secretFile,
                           QStringLiteral("--cars"), QStringLiteral("off"), QStringLiteral("--speed"), QStringLiteral("0"),
                           QStringLiteral("--wallboxes"), QStringLiteral("4")}),
             qPrintable(m_sim->errorText()));
    m_nymead = startNymead();
    QVERIFY(m_nymead);
    // This run creates the user that the later cases sign in with, and shows before any of them
    // that nymead and ubractl work together.
    const Run first = ubractl({QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("things")}, {user, password});
    QCOMPARE(first.exitCode, 0);
}

// Returns null on failure and leaves the check to the caller: QVERIFY returns without a value, so
// it cannot be used in a function that returns one.
std::unique_ptr<NymeadProcess> TestClient::startNymead()
{
    auto nymead = std::make_unique<NymeadProcess>();
    if (!nymead->start(m_nextPort++, m_apiTokenFile)) {
        // The reason is logged here because the object that holds it is destroyed on return.
        qWarning("%s", qPrintable(nymead->errorText()));
        return nullptr;
    }
    return nymead;
}

// Runs ubractl to its end and collects what it printed. It makes no check itself: a caller sees a
// failed start or a timeout as exit code -1, which no case expects.
Run TestClient::ubractl(const QStringList &arguments, const Credentials &credentials, const QByteArray &input,
                        const QString &configFolder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the developer's shell would sign in where a case means to have no
    // credentials, so they go before the given ones are set.
    environment.remove(QStringLiteral("UBRACTL_USER"));
    environment.remove(QStringLiteral("UBRACTL_PASSWORD"));
    if (!credentials.user.isEmpty())
        environment.insert(QStringLiteral("UBRACTL_USER"), credentials.user);
    if (!credentials.password.isEmpty())
        environment.insert(QStringLiteral("UBRACTL_PASSWORD"), credentials.password);
    // Runs without a folder of their own share one, so a token kept by one of them is there for
    // the next. A case that depends on which token is stored passes its own folder.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder.isEmpty() ? m_folder.filePath(QStringLiteral("config")) : configFolder);
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    process.setProcessEnvironment(environment);
    // setsid forks only when it leads a process group, which a child of QProcess does not. It
    // therefore turns into ubractl, and the exit code read below is ubractl's.
    process.start(QStringLiteral("setsid"), QStringList{QDir(qEnvironmentVariable("UBRA_BIN_DIR")).filePath(QStringLiteral("ubractl"))} + arguments);
    Run run;
    if (!process.waitForStarted(10000))
        return run;
    if (!input.isNull())
        process.write(input);
    // Closing standard input gives ubractl an end of input. Without it a command that reads the
    // secret could wait for more until the timeout; the row with no secret at all relies on this.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    m_ubractlOutput += run.out + run.err;
    return run;
}

QProcess *TestClient::startUbractl(const QStringList &arguments, const Credentials &credentials)
{
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UBRACTL_USER"), credentials.user);
    environment.insert(QStringLiteral("UBRACTL_PASSWORD"), credentials.password);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder.filePath(QStringLiteral("config")));
    // A width inherited from the caller's terminal could change the table, whose lines are checked
    // against 80 columns.
    environment.remove(QStringLiteral("COLUMNS"));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral("setsid"), QStringList{QDir(qEnvironmentVariable("UBRA_BIN_DIR")).filePath(QStringLiteral("ubractl"))} + arguments);
    process->closeWriteChannel();
    return process;
}

QString TestClient::tokenFile(const QString &configFolder, const QString &address) const
{
    // TokenStore itself names the file, so the test does not repeat its naming rule. The folder is
    // "ubractl" below the config folder, as ubractl() passes it in XDG_CONFIG_HOME.
    return TokenStore(address, QDir(configFolder).filePath(QStringLiteral("ubractl"))).filePath();
}

int TestClient::wallboxCount()
{
    // Counts the rows of things that start with a WB- number and have a wallbox class and the
    // setup status "complete"; the header, the gateway and wallboxes still being set up do not
    // match. Each call is a whole ubractl run, so a QTRY macro around it starts a new one for each
    // attempt. A run that fails to start counts as 0.
    const Run run = ubractl({QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("things")}, {user, password});
    return int(QString::fromUtf8(run.out).split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^WB-\\d+ +wallbox\\d+ +complete "))).size());
}

// ---------------------------------------------------------------------------------------------
// Signing in

void TestClient::firstUser_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("envPassword");
    QTest::addColumn<int>("exitCode");
    // A %1 in the text stands for the port, which is known only once the case has started its
    // nymead. The text is a part of the message, so it may stop where a generated password would
    // follow.
    QTest::addColumn<QString>("message");

    QTest::newRow("generated, not shown") << QStringList() << QString() << 0 << "created the first user \"admin\" of nymead at 127.0.0.1:%1 with a generated password (not shown";
    QTest::newRow("generated, shown on request") << QStringList{"--show-password"} << QString() << 0 << "created the first user \"admin\" of nymead at 127.0.0.1:%1; its password: ";
    QTest::newRow("from UBRACTL_PASSWORD") << QStringList() << password << 0 << "created the first user \"admin\" of nymead at 127.0.0.1:%1 with the password of UBRACTL_PASSWORD";
    // The one row that fails: ubractl has to refuse the password, and firstUser() then expects no
    // token file.
    QTest::newRow("too weak a password") << QStringList() << QStringLiteral("weak") << 1 << "UBRACTL_PASSWORD is too weak";
}

// A nymead without users: ubractl creates the first one, keeps a token in a 0600 file and shows
// no password unless asked; the password it names works for signing in elsewhere.
void TestClient::firstUser()
{
    QFETCH(QStringList, options);
    QFETCH(QString, envPassword);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const std::unique_ptr<NymeadProcess> nymead = startNymead();
    QVERIFY(nymead);
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString expected = message.contains(QLatin1String("%1")) ? message.arg(nymead->address().section(QLatin1Char(':'), 1)) : message;

    // No user name is given, so the first user gets the name "admin", which the expected messages
    // and the sign-in at the end use. The config folder is new, so no stored token can interfere.
    const Run run = ubractl(QStringList{QStringLiteral("--connect"), nymead->address()} + options + QStringList{QStringLiteral("things")},
                            {QString(), envPassword}, QByteArray(), config.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(expected.toUtf8()), run.err.constData());
    const QString file = tokenFile(config.path(), nymead->address());
    if (exitCode != 0) {
        // A refused password must not leave a token behind.
        QVERIFY(!QFile::exists(file));
        return;
    }
    // Standard output has the table alone, and a fresh nymead has no things. The message about the
    // new user goes to standard error, so a script can read the table undisturbed.
    QCOMPARE(run.out, QByteArray("name  class  setup  id\n(no things)\n"));
    QVERIFY(QFile::exists(file));
    QCOMPARE(QFile::permissions(file) & groupAndOthers, QFileDevice::Permissions());
    // The folder is checked as well as the file: it must not be open to other users either.
    QCOMPARE(QFile::permissions(QFileInfo(file).path()) & groupAndOthers, QFileDevice::Permissions());
    // Read back through the store, to be sure that a token was kept and to search both outputs for
    // it.
    const QByteArray token = TokenStore(nymead->address(), QFileInfo(file).path()).load();
    QVERIFY(!token.isEmpty());
    QVERIFY(!run.out.contains(token) && !run.err.contains(token));

    QString shownPassword = envPassword;
    const QRegularExpressionMatch shown = QRegularExpression(QStringLiteral("its password: (\\S+)")).match(QString::fromUtf8(run.err));
    // The password appears exactly when --show-password was given. Showing it without being asked
    // fails this as much as leaving it out when asked.
    QCOMPARE(shown.hasMatch(), options.contains(QStringLiteral("--show-password")));
    if (shown.hasMatch())
        shownPassword = shown.captured(1);

    // The token alone signs in next time.
    const Run again = ubractl({QStringLiteral("--connect"), nymead->address(), QStringLiteral("things")}, {}, QByteArray(), config.path());
    QCOMPARE(again.exitCode, 0);
    // With a valid token there is nothing to report, so even a harmless message would fail here.
    QCOMPARE(again.err, QByteArray());

    // Empty when the password was generated and not shown: nobody can know it then, and this step
    // is left out.
    if (!shownPassword.isEmpty()) {
        // A second, empty config folder has no token, so this sign-in depends on the password
        // alone.
        QTemporaryDir elsewhere;
        const Run other = ubractl({QStringLiteral("--connect"), nymead->address(), QStringLiteral("things")},
                                  {QStringLiteral("admin"), shownPassword}, QByteArray(), elsewhere.path());
        QCOMPARE(other.exitCode, 0);
    }
}

void TestClient::signIn_data()
{
    // What the config folder holds before the run. Together with tokenAfter it tells which way in
    // ubractl took, which the exit code alone would not show.
    QTest::addColumn<QString>("stored");       // none, valid, stale
    QTest::addColumn<QString>("envUser");
    QTest::addColumn<QString>("envPassword");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tokenAfter");   // new, kept, none

    QTest::newRow("credentials from the environment") << "none" << user << password << 0 << "" << "new";
    QTest::newRow("wrong password") << "none" << user << "Wrong-pass1" << 1 << "did not accept user \"tester\"" << "none";
    QTest::newRow("no credentials, no terminal") << "none" << "" << "" << 1 << "UBRACTL_USER and UBRACTL_PASSWORD" << "none";
    QTest::newRow("a user name only, no terminal") << "none" << user << "" << 1 << "run ubractl on a terminal" << "none";
    // The wrong password makes the row meaningful: the run can succeed only if the stored token is
    // tried and the environment is not used.
    QTest::newRow("the stored token comes first") << "valid" << user << "Wrong-pass1" << 0 << "" << "kept";
    QTest::newRow("a stale token, signing in again") << "stale" << user << password << 0 << "no longer knows the stored token" << "new";
    // The token that nymead refused has to be gone afterwards, although no new one could replace
    // it.
    QTest::newRow("a stale token, no credentials") << "stale" << "" << "" << 1 << "UBRACTL_USER" << "none";
}

// A nymead that has a user: the stored token, else the user and password of the environment.
void TestClient::signIn()
{
    QFETCH(QString, stored);
    QFETCH(QString, envUser);
    QFETCH(QString, envPassword);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, tokenAfter);
    const std::unique_ptr<NymeadProcess> nymead = startNymead();
    QVERIFY(nymead);
    QTemporaryDir setup;
    QTemporaryDir config;
    const QStringList things{QStringLiteral("--connect"), nymead->address(), QStringLiteral("things")};
    // Creates the user on the fresh nymead. It uses a folder of its own so that its token does not
    // end up in config, where the rows without a stored token need none.
    QCOMPARE(ubractl(things, {user, password}, QByteArray(), setup.path()).exitCode, 0);

    const QString folder = QDir(config.path()).filePath(QStringLiteral("ubractl"));
    const TokenStore store(nymead->address(), folder);
    QByteArray before;
    if (stored == QLatin1String("valid")) {
        // A real sign-in in the folder under test is the way to get a token that this nymead
        // accepts.
        QCOMPARE(ubractl(things, {user, password}, QByteArray(), config.path()).exitCode, 0);
        before = store.load();
        QVERIFY(!before.isEmpty());
    } else if (stored == QLatin1String("stale")) {
        QString error;
        // A fixed text that this nymead did not issue, saved through the store so that ubractl
        // finds it like a token of its own.
        before = QByteArrayLiteral("c3RhbGUtdG9rZW4tb2YtYW5vdGhlci1ueW1lYWQ=");
        QVERIFY2(store.save(before, &error), qPrintable(error));
    }

    const Run run = ubractl(things, {envUser, envPassword}, QByteArray(), config.path());
    QCOMPARE(run.exitCode, exitCode);
    // An empty message means that standard error must be empty, not that anything goes.
    if (message.isEmpty())
        QCOMPARE(run.err, QByteArray());
    else
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    const QByteArray after = store.load();
    // load() gives an empty array when there is no token. For "new" the token must also differ
    // from the one before, or a stale token left in place would pass; without a stored token,
    // before is empty and any token will do.
    if (tokenAfter == QLatin1String("none"))
        QVERIFY(after.isEmpty());
    else if (tokenAfter == QLatin1String("kept"))
        QCOMPARE(after, before);
    else
        QVERIFY(!after.isEmpty() && after != before);
    // A password must not be repeated in a message, not even a wrong one. An empty one is exempt
    // because each text contains the empty text.
    QVERIFY(!run.err.contains(envPassword.toUtf8()) || envPassword.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Commands

void TestClient::callExitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");   // after --connect <the nymead>
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");         // in the JSON on standard output, or the message

    // The platform series differ here: nymea 1.8 speaks JSON-RPC 8.0, nymea 1.15 speaks 9.0.
    const QString protocol = qEnvironmentVariable("UBRA_PLATFORM") == QLatin1String("1.15.2") ? QStringLiteral("9.0") : QStringLiteral("8.0");
    // The status is 0 for an answer without an error, 1 for a refusal by nymead or a bad command
    // line, and 2 when there is no connection.
    QTest::newRow("success") << QStringList{"call", "JSONRPC.Version"} << 0 << QStringLiteral("\"protocol version\": \"%1\"").arg(protocol);
    QTest::newRow("params") << QStringList{"call", "Integrations.GetThingClasses", "{\"vendorId\": \"{00000000-0000-0000-0000-000000000001}\"}"}
                            << 0 << "\"thingClasses\": [";
    // The method exists and answers, and the error is inside the answer. ubractl has to look there
    // to return 1.
    QTest::newRow("thing error") << QStringList{"call", "Integrations.GetThings", "{\"thingId\": \"{00000000-0000-0000-0000-000000000001}\"}"}
                                 << 1 << "\"thingError\": \"ThingErrorThingNotFound\"";
    QTest::newRow("no such method") << QStringList{"call", "Integrations.NoSuchMethod"} << 1 << "\"error\": \"No such method\"";
    QTest::newRow("invalid params") << QStringList{"call", "Integrations.GetThings", "{\"thingId\": 5}"} << 1 << "Invalid params";
    // A lone brace is not a complete JSON object, so the error is ubractl's own message and not an
    // answer from nymead.
    QTest::newRow("bad command line") << QStringList{"call", "Integrations.GetThings", "{"} << 1 << "ubractl: the params must be one JSON object";
    // callExitStatus() already puts a --connect in front; this second one has to win for the row
    // to reach port 1.
    QTest::newRow("nothing listens") << QStringList{"--connect", "127.0.0.1:1", "things"} << 2 << "ubractl: cannot connect to nymead at 127.0.0.1:1";
}

void TestClient::callExitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    const Run run = ubractl(QStringList{QStringLiteral("--connect"), m_nymead->address()} + arguments, {user, password});
    QCOMPARE(run.exitCode, exitCode);
    // Both outputs are searched together, since a row may expect a part of the JSON or a message
    // on standard error.
    QVERIFY2((run.out + run.err).contains(printed.toUtf8()), (run.out + run.err).constData());
    // Both protocols are ubractl's own: no warning about the one nymead speaks.
    QVERIFY2(!run.err.contains("ubractl knows"), run.err.constData());
    // Rows with an answer from nymead must print valid JSON even when the answer is an error, so
    // that scripts can parse it. Where the message is ubractl's own there is no answer to parse.
    if (arguments.first() == QLatin1String("call") && !printed.startsWith(QLatin1String("ubractl:")))
        QVERIFY(QJsonDocument::fromJson(run.out).isObject());
}

void TestClient::callHidesTokens()
{
    // arg() with two values fills both places in one pass, so a percent sign in the user name
    // could not be taken for a place of the password.
    const QString params = QStringLiteral(R"({"username": "%1", "password": "%2", "deviceName": "test"})").arg(user, password);
    const Run run = ubractl({QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("call"),
                             QStringLiteral("JSONRPC.Authenticate"), params}, {user, password});
    QCOMPARE(run.exitCode, 0);
    // ubractl prints the whole reply, so the result of the method is inside its "params" object.
    const QJsonObject result = QJsonDocument::fromJson(run.out).object().value(QStringLiteral("params")).toObject();
    QCOMPARE(result.value(QStringLiteral("success")).toBool(), true);
    // The call succeeds, so nymead did issue a token. The field stays in the output with its value
    // replaced, which keeps the shape of the answer.
    QCOMPARE(result.value(QStringLiteral("token")).toString(), QStringLiteral("(hidden)"));
}

void TestClient::addGatewayRefusals_data()
{
    QTest::addColumn<QString>("url");            // empty: the simulator's
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    // No input at all and an empty line are different cases: here the input ends before a line, in
    // the next row there is a line with nothing in it.
    QTest::newRow("no secret on standard input") << QString() << QByteArray("") << "no group secret: the input ended before a line";
    QTest::newRow("an empty secret") << QString() << QByteArray("\n") << "the group secret is empty";
    QTest::newRow("a wrong secret") << QString() << QByteArray("not-the-secret\n") << "Integrations.DiscoverThings: ThingErrorSetupFailed";
    // The secret is the right one here, so the failure comes from the address, where nothing
    // listens.
    QTest::newRow("no backend there") << QStringLiteral("http://127.0.0.1:1") << (groupSecret + '\n') << "ThingErrorSetupFailed";
}

// Nothing is added, the exit status is 1 and the secret that was given is not shown.
void TestClient::addGatewayRefusals()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    const Run run = ubractl({QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("add-gateway"), QStringLiteral("--url"),
                             url.isEmpty() ? m_sim->baseUrl().toString() : url, QStringLiteral("--group"), QStringLiteral("group-1")},
                            {user, password}, input);
    QCOMPARE(run.exitCode, 1);
    // Standard output is for the id of the new gateway; a script that reads it must get nothing
    // after a failure.
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // Without the line break, which would keep the search from finding the secret in the middle of
    // a line. The rows that give no secret have nothing to search for.
    const QByteArray given = input.trimmed();
    QVERIFY(given.isEmpty() || !run.err.contains(given));
    // Holds only as long as the gateway has not been added, so addGatewayThenAgain() has to stay
    // behind this case.
    QCOMPARE(wallboxCount(), 0);
}

// The secret through a pipe; the gateway's thing id on standard output; the wallboxes follow.
// Adding the same backend again reconfigures that gateway instead of adding a second one.
void TestClient::addGatewayThenAgain()
{
    // One list for both runs, so that the second names the very same backend and group.
    const QStringList add{QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("add-gateway"), QStringLiteral("--url"),
                          m_sim->baseUrl().toString(), QStringLiteral("--group"), QStringLiteral("group-1")};
    const Run run = ubractl(add, {user, password}, groupSecret + '\n');
    QCOMPARE(run.exitCode, 0);
    // One line with one thing id, with or without braces, and nothing else: the output can go
    // straight into a variable of a script.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\{?[0-9a-f-]{36}\\}?\\n$")).match(QString::fromUtf8(run.out)).hasMatch(), run.out.constData());
    QCOMPARE(run.err, QByteArray());
    // ubractl returns once the gateway is added, and the wallboxes appear after that, so their
    // number is polled for up to a minute.
    QTRY_COMPARE_WITH_TIMEOUT(wallboxCount(), 4, 60000);

    // This time the secret has no line break at its end, as from printf, and must be accepted all
    // the same.
    const Run again = ubractl(add, {user, password}, groupSecret);
    QCOMPARE(again.exitCode, 0);
    // The same id shows that the existing gateway was kept.
    QCOMPARE(again.out, run.out);
    QVERIFY2(again.err.contains("nymead had a gateway for"), again.err.constData());
    // Still four: the second run must neither lose wallboxes nor add them again.
    QTRY_COMPARE_WITH_TIMEOUT(wallboxCount(), 4, 60000);
    const Run things = ubractl({QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("things")}, {user, password});
    QCOMPARE(QString::fromUtf8(things.out).split(QLatin1Char('\n')).filter(QStringLiteral(" ubra ")).size(), 1);

    // The secret went through both programs twice by now, so this is the point to check that
    // neither printed it.
    QVERIFY(!m_nymead->output().contains(groupSecret));
    QVERIFY(!m_ubractlOutput.contains(groupSecret));
}

// The wallboxes with their values from the simulator, redrawn in place as they change.
void TestClient::watchTableFollowsTheWallboxes()
{
    // Uses the gateway of addGatewayThenAgain() and waits for its wallboxes to be complete before
    // the table is opened.
    QTRY_COMPARE_WITH_TIMEOUT(wallboxCount(), 4, 60000);
    QProcess *watch = startUbractl({QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("watch"), QStringLiteral("--table")},
                                   {user, password});
    QByteArray output;
    // Output arrives in pieces of any size, so it is collected and the last whole frame is
    // searched for anew. Each attempt of a QTRY macro calls this again and so sees the newest
    // frame.
    auto frame = [&] {
        output += watch->readAllStandardOutput();
        return lastFrame(output);
    };
    QTRY_VERIFY_WITH_TIMEOUT(frame().contains(QStringLiteral("WB-0004 Available")), 30000);
    QVERIFY2(frame().startsWith(QStringLiteral("Hevelstrom UBRA (ubra): complete, online\n")), qPrintable(frame()));

    // The car goes to the simulator, not to nymead, so a change in the table has come the whole
    // way through the plugin.
    QCOMPARE(m_sim->request("POST", QStringLiteral("/sim/wallboxes/WB-0002"),
                            QJsonObject{{QStringLiteral("car"), QJsonObject{{QStringLiteral("max_current"), 16}, {QStringLiteral("phases"), 3}}}}).status, 200);
    // Preparing lasts 5 s of model time (SimWallbox::preparingSeconds), so this step takes the
    // wallbox into its session. At 230 V, three phases with 16 A each give 11040 W, which the
    // table rounds to 11.0.
    QCOMPARE(m_sim->request("POST", QStringLiteral("/sim/advance"), QJsonObject{{QStringLiteral("seconds"), 5}}).status, 200);
    // 16 A on three phases is 11.0 kW.
    QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(QStringLiteral("\\nWB-0002 Charging +yes yes +yes .* 11\\.0 16\\.0 16\\.0 16\\.0  3 "))
                                 .match(frame()).hasMatch(), 20000);
    // There is no terminal to ask for its width and COLUMNS is unset, so the table has to fit into
    // 80 columns.
    for (const QString &line : frame().split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    // More than one cursor-home means that the table was redrawn in place and not printed once.
    QVERIFY(output.count("\x1b[H") > 1);
    watch->kill();
    watch->waitForFinished();
    // Takes the car away again, so that the wallbox does not go on charging during the cases that
    // follow.
    m_sim->request("POST", QStringLiteral("/sim/wallboxes/WB-0002"), QJsonObject{{QStringLiteral("car"), QStringLiteral("leave")}});
}

void TestClient::watchPrintsNotifications()
{
    QProcess *watch = startUbractl({QStringLiteral("--connect"), m_nymead->address(), QStringLiteral("watch")}, {user, password});
    QList<QJsonObject> notifications;
    auto stateChanged = [&] {
        // Only whole lines are taken; the start of a line stays in the buffer until the rest has
        // arrived, since half an object would not parse.
        while (watch->canReadLine()) {
            const QJsonDocument line = QJsonDocument::fromJson(watch->readLine());
            if (!line.isObject())
                return false;   // every line is one JSON object
            notifications.append(line.object());
        }
        // Other notifications may come first, so the whole list is searched and not just the
        // latest entry.
        return std::any_of(notifications.cbegin(), notifications.cend(), [](const QJsonObject &notification) {
            return notification.value(QStringLiteral("notification")).toString() == QLatin1String("Integrations.StateChanged");
        });
    };
    // The wallboxes' timestamp state changes with every poll, every 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(stateChanged(), 20000);
    // watch has no end of its own while nymead runs, so it is killed, and waited for so that no
    // process is left behind.
    watch->kill();
    watch->waitForFinished();
}

void TestClient::watchEndsWhenNymeadGoes()
{
    // A nymead of its own, because it is stopped in the middle and m_nymead is shared with other
    // cases.
    std::unique_ptr<NymeadProcess> nymead = startNymead();
    QVERIFY(nymead);
    QCOMPARE(ubractl({QStringLiteral("--connect"), nymead->address(), QStringLiteral("things")}, {user, password}).exitCode, 0);
    QProcess *watch = startUbractl({QStringLiteral("--connect"), nymead->address(), QStringLiteral("watch"), QStringLiteral("--table")},
                                   {user, password});
    QByteArray output;
    // The first table proves that watch is connected and signed in. Stopping nymead earlier would
    // test a failed connection and not a lost one.
    QTRY_VERIFY_WITH_TIMEOUT((output += watch->readAllStandardOutput()).contains("(no things)"), 30000);
    QVERIFY(nymead->stop());
    QVERIFY(watch->waitForFinished(20000));
    // The same status as when nothing listens, so a script can tell a lost nymead from a refused
    // command, which gives 1.
    QCOMPARE(watch->exitCode(), 2);
    QVERIFY(watch->readAllStandardError().contains("closed the connection"));
}

// ---------------------------------------------------------------------------------------------
// TLS

void TestClient::tls_data()
{
    QTest::addColumn<QStringList>("options");
    // Where "another" is kept, the run has to fail although nymead and the credentials are in
    // order.
    QTest::addColumn<QString>("kept");        // the fingerprint kept before: none, nymead's, another
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");     // on standard error; empty: nothing

    // tls() puts the port in place of %1 and the fingerprint in place of %2. It uses replace(),
    // which leaves a message without one of them unchanged.
    QTest::newRow("first use: the fingerprint shown and kept") << QStringList() << "none" << 0
        << "nymead at 127.0.0.1:%1 shows a TLS certificate with the SHA-256 fingerprint %2; it is trusted for this address from now on";
    QTest::newRow("the kept certificate: nothing to say") << QStringList() << "nymead's" << 0 << "";
    QTest::newRow("a changed certificate is refused") << QStringList() << "another" << 2
        << "the TLS certificate of nymead at 127.0.0.1:%1 has changed: its SHA-256 fingerprint is %2, the one trusted is ";
    // ubractl speaks in clear here while nymead waits for TLS, so the connection ends without an
    // answer and the message has to point to the option.
    QTest::newRow("--plain to an interface with TLS") << QStringList{"--plain"} << "none" << 2
        << "nymead at 127.0.0.1:%1 closed the connection before it answered (if its interface has TLS, leave out --plain)";
}

// nymead with TLS on its interface (sslEnabled) and its own self-signed certificate: ubractl
// finds the TLS on loopback by itself, trusts the certificate on first use and keeps its
// fingerprint, and signs in over TLS only with that certificate; nothing is sent in clear but
// the first request, a Hello without token.
void TestClient::tls()
{
    QFETCH(QStringList, options);
    QFETCH(QString, kept);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // The rows share one nymead, since starting it is slow and each row has a config folder of its
    // own. The first row starts it.
    if (!m_tlsNymead) {
        m_tlsNymead = std::make_unique<NymeadProcess>();
        QVERIFY2(m_tlsNymead->start(m_nextPort++, m_apiTokenFile, true), qPrintable(m_tlsNymead->errorText()));
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(m_tlsNymead->certificateFile());
    // Exactly one: an empty list would mean that the file was missing or unreadable, and first()
    // below needs an entry.
    QCOMPARE(certificates.size(), 1);
    // As openssl shows it, so that a person can compare it with the server's file.
    const QByteArray fingerprint = FingerprintStore::fingerprintOf(certificates.first());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), m_tlsNymead->certificateFile(),
                                              QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
    QVERIFY(openssl.waitForFinished(10000));
    // openssl prints a label, an equals sign and the fingerprint; the section after the sign is
    // compared byte for byte, so upper case and colons have to agree too.
    QCOMPARE(QString::fromLatin1(openssl.readAllStandardOutput().trimmed()).section(QLatin1Char('='), 1).toLatin1(), fingerprint);

    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString address = m_tlsNymead->address();
    // Points to the folder that ubractl will use, so the test can put a fingerprint there before
    // the run and read the one kept after it.
    const FingerprintStore fingerprints(address, QDir(config.path()).filePath(QStringLiteral("ubractl")));
    QString error;
    // The other fingerprint is 31 times "AB:" and a final "CD", which makes 32 pairs like a real
    // SHA-256 one. ubractl must therefore refuse it for its value and not for its form.
    if (kept == QLatin1String("nymead's"))
        QVERIFY2(fingerprints.save(fingerprint, &error), qPrintable(error));
    else if (kept == QLatin1String("another"))
        QVERIFY2(fingerprints.save(QByteArray("AB:").repeated(31) + "CD", &error), qPrintable(error));
    // Empty for the rows that keep none. A failed run has to leave exactly this behind.
    const QByteArray keptBefore = fingerprints.load();

    const Run run = ubractl(QStringList{QStringLiteral("--connect"), address} + options + QStringList{QStringLiteral("things")},
                            {user, password}, QByteArray(), config.path());
    QCOMPARE(run.exitCode, exitCode);
    // The first run on this nymead creates its first user; that message is not the point here.
    const QString expected = QString(message).replace(QLatin1String("%1"), address.section(QLatin1Char(':'), 1))
                                 .replace(QLatin1String("%2"), QString::fromLatin1(fingerprint));
    // Splits standard error into its lines and drops the one about the first user, which appears
    // only in the row that happens to sign in first. What remains must be a single line, or none
    // where no message is expected.
    const QStringList lines = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                  .filter(QRegularExpression(QStringLiteral("^(?!ubractl: created the first user )")));
    if (message.isEmpty())
        QVERIFY2(lines.isEmpty(), run.err.constData());
    else
        QVERIFY2(lines.size() == 1 && lines.first().startsWith(QStringLiteral("ubractl: ") + expected), run.err.constData());

    // A token is stored after signing in, so its file shows whether the run got that far. With a
    // changed certificate or --plain it must not exist.
    const bool signedIn = QFile::exists(tokenFile(config.path(), address));
    QCOMPARE(signedIn, exitCode == 0);
    if (exitCode == 0) {
        QCOMPARE(run.out, QByteArray("name  class  setup  id\n(no things)\n"));
        // Holds for a first use, where ubractl saved it, and for the row that had it from the
        // start.
        QCOMPARE(fingerprints.load(), fingerprint);
        QCOMPARE(QFile::permissions(fingerprints.filePath()) & groupAndOthers, QFileDevice::Permissions());
    } else {
        // A refused certificate stays refused: the one trusted is kept, not replaced.
        QCOMPARE(fingerprints.load(), keptBefore);
    }
}

// Needs no display: this main() sets up a QCoreApplication, which is enough for QProcess and for
// the waiting of the QTRY macros.
QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
