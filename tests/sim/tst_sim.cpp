// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of ubra-sim, the backend simulator: the real binary on 127.0.0.1 with an OS-chosen port,
// spoken to over real HTTP with QNetworkAccessManager. Most tests freeze the model clock
// (--speed 0) and move it with POST /sim/advance, so that every number is exact; one runs the
// clock faster with --speed instead.
#include "simprocess.h"
#include "testcertificates.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Has lower-case letters on purpose to be useful for the row that sends it in upper case and
// expects 401.
const QByteArray token = QByteArrayLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QString secret = QStringLiteral("s3cret-of-g1");
const QString group = QStringLiteral("g1");

QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The default car has room for 90000 Wh, about four hours at 32 A on three phases (22080 W). Tests
// that charge it for an hour therefore see full current and never a full battery. Pass a smaller
// capacity to reach the end of charging.
QJsonObject carJson(double maxCurrent = 32, int phases = 3, double capacityWh = 100000, double energyWh = 10000)
{
    return QJsonObject{{QStringLiteral("max_current"), maxCurrent}, {QStringLiteral("phases"), phases},
                       {QStringLiteral("capacity_wh"), capacityWh}, {QStringLiteral("energy_wh"), energyWh}};
}

// The "limits" member for one wallbox: its id is the key, for example {"WB-0001": {"value": 10,
// "unit": "A"}}.
QJsonObject limitJson(const QString &id, double ampere)
{
    return QJsonObject{{id, QJsonObject{{QStringLiteral("value"), ampere}, {QStringLiteral("unit"), QStringLiteral("A")}}}};
}

} // namespace

// Each test, and each data row of a test, starts its own simulator, so no wallbox, counter or
// fault carries over. Requests take two ways: backend() and what builds on it speak to the
// endpoints a client uses, with token and secret, while admin() drives the model under /sim. A
// typical test changes the model through admin(), moves the clock with advance() and reads the
// result back through valuesOf() or wallboxState().
class TestSim : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot after each test function and after each data row, also when the test
    // failed.
    void cleanup();

    void startupLines();
    void generatedTokenAndSecret();
    void tokenFromFile();
    void secretSources_data();
    void secretSources();
    void secretSourceRefused_data();
    void secretSourceRefused();
    void badCommandLine_data();
    void badCommandLine();
    void busyPortFails();

    void backendStatuses_data();
    void backendStatuses();
    void groupInfo();
    void valuesReply();
    void unknownIdLeftOut();

    void defaultCurrentBeforeAnyLimit();
    void limitIsDrawn_data();
    void limitIsDrawn();
    void lowLimitPauses_data();
    void lowLimitPauses();
    void fullCarSuspendsEV();
    void sessionLifecycleAndMeter();
    void meterInSteps();
    void outOfService_data();
    void outOfService();
    void reportedStatusAndPhases();
    void speedRunsTheClock();
    void randomCarsAreReproducible();

    void addAndRemoveWallboxes();
    void adminErrors_data();
    void adminErrors();
    void stateCountsRequests();

    void faults_data();
    void faults();
    void delayFault();
    void neverFaultHoldsUntilCleared();
    void neverFaultEndsWhenSimStops();

    void logLines();
    void https();

private:
    // Starts m_sim with the test defaults (fixed token, secret, group and seed, no random cars,
    // frozen clock, four wallboxes) followed by extra, which overrides them.
    bool startSim(const QStringList &extra = {});

    SimProcess::Reply backend(const QString &path, QJsonObject body);
    SimProcess::Reply values(const QStringList &ids);
    QJsonObject valuesOf(const QString &id);    // that wallbox's entry of a values reply
    SimProcess::Reply setLimits(const QJsonObject &limits);
    // An empty body object is sent as no body at all. Calls that need the text {} go through
    // SimProcess::request() instead.
    SimProcess::Reply admin(const QByteArray &method, const QString &path, const QJsonObject &body = {});
    QJsonObject wallboxState(const QString &id);
    QJsonObject simState();
    // Model seconds; false when the simulator did not answer 200.
    bool advance(double seconds);
    // Plugs the car in and goes on to the moment charging begins, 5 model seconds later.
    bool arriveAndCharge(const QString &id, const QJsonObject &car = carJson());

    // Null until a test starts a simulator, and it stays null in tests that use only
    // SimProcess::runToEnd().
    std::unique_ptr<SimProcess> m_sim;
};

void TestSim::cleanup()
{
    // The exit code is taken first and the object dropped before the comparison, because a failing
    // QCOMPARE returns from this function and would leave the old simulator for the next test. If
    // the test has already called stop(), the stored code comes back. A simulator that crashed on
    // the way yields -1 and fails the test here.
    if (m_sim) {
        const int exitCode = m_sim->stop();
        m_sim.reset();
        QCOMPARE(exitCode, 0);
    }
}

bool TestSim::startSim(const QStringList &extra)
{
    // Assigning destroys a simulator from an earlier call, and its destructor stops it. That is
    // what lets one test run several simulators one after the other.
    m_sim = std::make_unique<SimProcess>();
    // extra comes last because the last use of an option counts: with "--wallboxes 4 ...
    // --wallboxes 5" the simulator has five. This does not hold for the ways of giving a secret,
    // where two at once are refused, so tests of those build their own argument list.
    const QStringList arguments = QStringList{QStringLiteral("--token"), QString::fromLatin1(token),
                                              QStringLiteral("--secret"), secret,
                                              QStringLiteral("--group"), group,
                                              QStringLiteral("--seed"), QStringLiteral("7"),
                                              QStringLiteral("--cars"), QStringLiteral("off"),
                                              QStringLiteral("--speed"), QStringLiteral("0"),
                                              QStringLiteral("--wallboxes"), QStringLiteral("4")}
                                  + extra;
    if (!m_sim->start(arguments)) {
        qWarning("%s", qPrintable(m_sim->errorText()));
        return false;
    }
    return true;
}

SimProcess::Reply TestSim::backend(const QString &path, QJsonObject body)
{
    // body is a copy, so the caller's object stays without the secret. A "secret" already in it
    // would be replaced; tests that need a wrong one call SimProcess::request() themselves.
    body.insert(QStringLiteral("secret"), secret);
    // Indented, as the plugin's client sends it.
    return m_sim->request("POST", path, QJsonDocument(body).toJson(QJsonDocument::Indented),
                          {{QByteArrayLiteral("Authorization"), token}});
}

SimProcess::Reply TestSim::values(const QStringList &ids)
{
    return backend(QStringLiteral("/ubra/get_values/") + group,
                   QJsonObject{{QStringLiteral("evse_ids"), QJsonArray::fromStringList(ids)}});
}

// After a failed request, or for an id the reply leaves out, the result is an empty object, in
// which numbers read as 0 and the status as empty text. The warning tells such a 0 from a measured
// one in the test log.
QJsonObject TestSim::valuesOf(const QString &id)
{
    const SimProcess::Reply reply = values({id});
    if (reply.status != 200)
        qWarning("values request answered %d", reply.status);
    return reply.json.value(QStringLiteral("values")).toObject().value(id).toObject();
}

SimProcess::Reply TestSim::setLimits(const QJsonObject &limits)
{
    return backend(QStringLiteral("/ubra/set_limits/") + group, QJsonObject{{QStringLiteral("limits"), limits}});
}

// No Authorization header and no secret are sent: the calls under /sim work without them.
SimProcess::Reply TestSim::admin(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    return m_sim->request(method, path, body.isEmpty() ? QByteArray() : jsonText(body));
}

QJsonObject TestSim::wallboxState(const QString &id)
{
    return admin("GET", QStringLiteral("/sim/wallboxes/") + id).json;
}

QJsonObject TestSim::simState()
{
    return admin("GET", QStringLiteral("/sim/state")).json;
}

bool TestSim::advance(double seconds)
{
    return admin("POST", QStringLiteral("/sim/advance"), {{QStringLiteral("seconds"), seconds}}).status == 200;
}

// A car passes through Preparing for 5 model seconds before it charges. With the frozen clock the
// advance ends exactly where charging starts, so no energy has been delivered yet and meter checks
// that follow count from 0. The clock moves for the other wallboxes as well.
bool TestSim::arriveAndCharge(const QString &id, const QJsonObject &car)
{
    const SimProcess::Reply arrived = admin("POST", QStringLiteral("/sim/wallboxes/") + id, {{QStringLiteral("car"), car}});
    if (arrived.status != 200 || arrived.json.value(QStringLiteral("status")).toString() != QLatin1String("Preparing"))
        return false;
    return advance(5) && valuesOf(id).value(QStringLiteral("status")).toString() == QLatin1String("Charging");
}

// ---------------------------------------------------------------------------------------------
// Command line

void TestSim::startupLines()
{
    QVERIFY(startSim());
    // The lines as start() read them, ending with the one that lists the wallboxes. The first must
    // have the URL alone, since the base URL is taken from it.
    const QStringList lines = m_sim->startupLines();
    QVERIFY(QRegularExpression(QStringLiteral("^listening on http://127\\.0\\.0\\.1:\\d+$")).match(lines.first()).hasMatch());
    QVERIFY(m_sim->baseUrl().port() > 0);
    QCOMPARE(m_sim->startupValue(QStringLiteral("group")), group);
    QCOMPARE(m_sim->startupValue(QStringLiteral("seed")), QStringLiteral("7"));
    // Default ids count up from WB-0001, and the four here come from the "--wallboxes 4" in
    // startSim().
    QCOMPARE(m_sim->startupValue(QStringLiteral("wallboxes")), QStringLiteral("WB-0001 WB-0002 WB-0003 WB-0004"));
    // Given ones are not printed.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(secret));
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(QString::fromLatin1(token)));
}

void TestSim::generatedTokenAndSecret()
{
    // Started without startSim(), which would pass a token and a secret. What is not given must be
    // made up and printed, as a client could not log in otherwise.
    m_sim = std::make_unique<SimProcess>();
    QVERIFY2(m_sim->start({QStringLiteral("--cars"), QStringLiteral("off")}), qPrintable(m_sim->errorText()));
    const QString generatedToken = m_sim->startupValue(QStringLiteral("token"));
    const QString generatedSecret = m_sim->startupValue(QStringLiteral("secret"));
    // The shape of a UUID in lower case: 8, 4, 4, 4 and 12 hexadecimal digits.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                 .match(generatedToken).hasMatch(), qPrintable(generatedToken));
    QVERIFY(generatedSecret.size() >= 16);
    QCOMPARE(m_sim->startupValue(QStringLiteral("group")), QStringLiteral("group-1"));

    // Both requests carry this same body with the right secret. Only the token differs, so the 401
    // of the second is due to the token alone.
    const QByteArray body = jsonText({{QStringLiteral("secret"), generatedSecret}});
    QCOMPARE(m_sim->request("POST", QStringLiteral("/ubra/get_group_info/group-1"), body,
                            {{QByteArrayLiteral("Authorization"), generatedToken.toLatin1()}}).status, 200);
    QCOMPARE(m_sim->request("POST", QStringLiteral("/ubra/get_group_info/group-1"), body,
                            {{QByteArrayLiteral("Authorization"), token}}).status, 401);
}

void TestSim::tokenFromFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("token")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The line end is not part of the token: the request below sends the token without it and must
    // get 200.
    file.write(token + "\n");
    file.close();

    m_sim = std::make_unique<SimProcess>();
    QVERIFY2(m_sim->start({QStringLiteral("--token-file"), file.fileName(), QStringLiteral("--secret"), secret,
                           QStringLiteral("--group"), group, QStringLiteral("--cars"), QStringLiteral("off")}),
             qPrintable(m_sim->errorText()));
    // A token that was given, here through the file, is not printed, so the start-up lines have no
    // "token" entry.
    QVERIFY(m_sim->startupValue(QStringLiteral("token")).isEmpty());
    QCOMPARE(backend(QStringLiteral("/is_online"), {}).status, 200);
}

// Each row writes the same secret in another form, and the test expects the same secret from each.
// The line end, LF or CRLF, is cut off, and text after the first line is ignored.
void TestSim::secretSources_data()
{
    QTest::addColumn<QString>("option");        // "file": --secret-file with the text as its content
    QTest::addColumn<QByteArray>("text");       // the file's content or standard input

    QTest::newRow("file") << QStringLiteral("file") << (secret.toUtf8() + "\n");
    QTest::newRow("file without line end") << QStringLiteral("file") << secret.toUtf8();
    QTest::newRow("file, only the first line") << QStringLiteral("file") << (secret.toUtf8() + "\nsecond line\n");
    QTest::newRow("standard input") << QStringLiteral("-") << (secret.toUtf8() + "\n");
    QTest::newRow("standard input with CRLF") << QStringLiteral("-") << (secret.toUtf8() + "\r\n");
    QTest::newRow("argument") << QStringLiteral("argument") << QByteArray();
}

// Each way of giving the secret makes exactly that text the secret, without printing it.
void TestSim::secretSources()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // startSim() cannot be used here, because it already passes --secret and the simulator accepts
    // only one source for it.
    QStringList arguments{QStringLiteral("--token"), QString::fromLatin1(token), QStringLiteral("--group"), group,
                          QStringLiteral("--cars"), QStringLiteral("off")};
    // Stays null for the file and argument rows, so start() leaves the simulator's standard input
    // open for them.
    QByteArray standardInput;
    if (option == QLatin1String("file")) {
        QFile file(dir.filePath(QStringLiteral("secret")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes the buffered text to disk before the simulator opens the file.
        file.close();
        arguments << QStringLiteral("--secret-file") << file.fileName();
    } else if (option == QLatin1String("-")) {
        arguments << QStringLiteral("--secret") << QStringLiteral("-");
        standardInput = text;
    } else {
        arguments << QStringLiteral("--secret") << secret;
    }
    m_sim = std::make_unique<SimProcess>();
    QVERIFY2(m_sim->start(arguments, standardInput), qPrintable(m_sim->errorText()));
    QVERIFY(m_sim->startupValue(QStringLiteral("secret")).isEmpty());
    QVERIFY(!m_sim->startupLines().join(QLatin1Char('\n')).contains(secret));
    QCOMPARE(backend(QStringLiteral("/ubra/get_group_info/") + group, {}).status, 200);
    // The counterpart of the CRLF row. Had the CR stayed in the secret, this body would be the one
    // accepted and the plain secret above would get 403.
    const QByteArray withLineEnd = jsonText({{QStringLiteral("secret"), secret + QStringLiteral("\r")}});
    QCOMPARE(m_sim->request("POST", QStringLiteral("/ubra/get_group_info/") + group, withLineEnd,
                            {{QByteArrayLiteral("Authorization"), token}}).status, 403);
}

void TestSim::secretSourceRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("standardInput");
    QTest::addColumn<QByteArray>("message");

    const QString missing = QStringLiteral("/nonexistent/ubra-secret");
    // QByteArray("") is empty but not null, so runToEnd() closes standard input and the simulator
    // meets its end at once. The rows with QByteArray() leave the input open, which is enough
    // because they are refused before anything is read from it.
    QTest::newRow("empty standard input") << QStringList{QStringLiteral("--secret"), QStringLiteral("-")}
                                          << QByteArray("") << QByteArray("no group secret on standard input");
    // An empty first line is an error; the search does not go on to "later".
    QTest::newRow("empty first line") << QStringList{QStringLiteral("--secret"), QStringLiteral("-")}
                                      << QByteArray("\nlater\n") << QByteArray("no group secret on standard input");
    QTest::newRow("secret file missing") << QStringList{QStringLiteral("--secret-file"), missing}
                                         << QByteArray() << QByteArray("cannot read a group secret from");
    // The file does not exist, yet the message is about two sources being given. The conflict is
    // found before the file is opened.
    QTest::newRow("argument and file") << QStringList{QStringLiteral("--secret"), secret, QStringLiteral("--secret-file"), missing}
                                       << QByteArray() << QByteArray("give one of");
    // The option is written in two ways, as two arguments and with an equals sign, and giving "-"
    // twice counts as two sources too.
    QTest::newRow("standard input twice") << QStringList{QStringLiteral("--secret"), QStringLiteral("-"), QStringLiteral("--secret=-")}
                                          << QByteArray() << QByteArray("give one of");
    // The equals form is the way to hand over an empty value here; it is refused as a value and
    // not looked up as a file.
    QTest::newRow("empty file name") << QStringList{QStringLiteral("--secret-file="), QStringLiteral("--cars"), QStringLiteral("off")}
                                     << QByteArray() << QByteArray("bad value for --secret-file");
}

// A secret that cannot be read ends the simulator before it listens, and says why without the secret.
void TestSim::secretSourceRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, standardInput);
    QFETCH(QByteArray, message);
    QByteArray out;
    QByteArray err;
    // Port 0 rules out a busy port as the reason for the failure. The exit code must be 2, the one
    // for a wrong command line.
    QCOMPARE(SimProcess::runToEnd(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + arguments,
                                  &out, &err, standardInput), 2);
    QVERIFY(!out.contains("listening on"));
    QVERIFY2(err.contains(message), err.constData());
    QVERIFY(!err.contains(secret.toUtf8()));
}

void TestSim::badCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    // Exit code 2 stands for a command line that cannot be used, including a token file that
    // cannot be read. A certificate file that cannot be read gives 1, and --help gives 0.
    QTest::newRow("unknown argument") << QStringList{QStringLiteral("--bogus")} << 2;
    QTest::newRow("value missing") << QStringList{QStringLiteral("--group")} << 2;
    QTest::newRow("token and token file")
        << QStringList{QStringLiteral("--token"), QStringLiteral("t"), QStringLiteral("--token-file"), QStringLiteral("f")} << 2;
    // The missing --tls-key is what counts: the result is 2, whereas naming both options with
    // files that do not exist gives 1 in a later row.
    QTest::newRow("certificate without key") << QStringList{QStringLiteral("--tls-cert"), QStringLiteral("c.pem")} << 2;
    QTest::newRow("listen without port") << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1")} << 2;
    QTest::newRow("negative speed") << QStringList{QStringLiteral("--speed"), QStringLiteral("-1")} << 2;
    QTest::newRow("cars neither auto nor off") << QStringList{QStringLiteral("--cars"), QStringLiteral("maybe")} << 2;
    QTest::newRow("wallboxes not a number") << QStringList{QStringLiteral("--wallboxes"), QStringLiteral("many")} << 2;
    QTest::newRow("negative meter interval") << QStringList{QStringLiteral("--meter-interval"), QStringLiteral("-1")} << 2;
    // The upper end of the range: 3601 is one second more than the hour that the row name speaks
    // of.
    QTest::newRow("meter interval over an hour") << QStringList{QStringLiteral("--meter-interval"), QStringLiteral("3601")} << 2;
    QTest::newRow("token file missing")
        << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--token-file"),
                       QStringLiteral("/nonexistent/ubra-token")} << 2;
    QTest::newRow("certificate file missing")
        << QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--tls-cert"),
                       QStringLiteral("/nonexistent/c.pem"), QStringLiteral("--tls-key"), QStringLiteral("/nonexistent/k.pem")} << 1;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0;
}

void TestSim::badCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QByteArray out;
    QByteArray err;
    // A program that wrongly accepted its arguments would keep running. runToEnd() then kills it
    // after its time limit and returns -1, which matches no row.
    QCOMPARE(SimProcess::runToEnd(arguments, &out, &err), exitCode);
    QVERIFY(!out.contains("listening on"));
    // Help is a successful result and goes to standard output, while errors go to standard error
    // with the program's name in front.
    if (exitCode == 0)
        QVERIFY(out.startsWith("usage: ubra-sim"));
    else
        QVERIFY2(err.startsWith("ubra-sim: "), err.constData());
}

void TestSim::busyPortFails()
{
    QVERIFY(startSim());
    QByteArray out;
    QByteArray err;
    // The first simulator keeps this port for the whole test, so the second cannot bind it. The
    // result is 1 and not 2: the command line itself is fine.
    const QString taken = QStringLiteral("127.0.0.1:%1").arg(m_sim->baseUrl().port());
    QCOMPARE(SimProcess::runToEnd({QStringLiteral("--listen"), taken, QStringLiteral("--cars"), QStringLiteral("off")},
                                  &out, &err), 1);
    QVERIFY(err.contains("cannot listen on"));
}

// ---------------------------------------------------------------------------------------------
// Backend endpoints

void TestSim::backendStatuses_data()
{
    // The rows also fix which error wins when a request has several. A wrong token (401) comes
    // before an unknown group (404), that before a malformed body (400), and that before a wrong
    // secret (403). A change to the order of the checks in the simulator shows up in the rows that
    // combine two mistakes.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sendAuthorization");
    QTest::addColumn<QByteArray>("authorization");  // $TOKEN stands for the token
    QTest::addColumn<QByteArray>("body");           // $SECRET stands for the secret
    QTest::addColumn<int>("status");

    const QString info = QStringLiteral("/ubra/get_group_info/g1");
    const QString vals = QStringLiteral("/ubra/get_values/g1");
    const QString lims = QStringLiteral("/ubra/set_limits/g1");
    const QByteArray ok = R"({"secret": "$SECRET"})";
    const QByteArray okValues = R"({"secret": "$SECRET", "evse_ids": ["WB-0001"]})";
    const QByteArray okLimits = R"({"secret": "$SECRET", "limits": {"WB-0001": {"value": 10, "unit": "A"}}})";

    QTest::newRow("is_online") << QByteArray("POST") << QStringLiteral("/is_online") << true << QByteArray("$TOKEN") << ok << 200;
    QTest::newRow("group info") << QByteArray("POST") << info << true << QByteArray("$TOKEN") << ok << 200;
    QTest::newRow("values") << QByteArray("POST") << vals << true << QByteArray("$TOKEN") << okValues << 200;
    // Asking for no wallbox at all is a valid request and not a missing list.
    QTest::newRow("values for no wallbox") << QByteArray("POST") << vals << true << QByteArray("$TOKEN")
                                           << QByteArray(R"({"secret": "$SECRET", "evse_ids": []})") << 200;
    QTest::newRow("limits") << QByteArray("POST") << lims << true << QByteArray("$TOKEN") << okLimits << 200;
    // The value is the JSON integer 0. Zero is the lowest limit accepted; -1 gets 400 further
    // down.
    QTest::newRow("limits integer zero") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                         << QByteArray(R"({"secret": "$SECRET", "limits": {"WB-0001": {"value": 0, "unit": "A"}}})") << 200;
    // An id the simulator does not know is passed over without an error, both here and when values
    // are asked for.
    QTest::newRow("limits for an unknown wallbox") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                                   << QByteArray(R"({"secret": "$SECRET", "limits": {"WB-9999": {"value": 10, "unit": "A"}}})") << 200;
    QTest::newRow("extra members") << QByteArray("POST") << info << true << QByteArray("$TOKEN")
                                   << QByteArray(R"({"secret": "$SECRET", "note": 1})") << 200;

    // Here the header is not sent at all, while the next row asks for one with an empty value.
    QTest::newRow("no authorization header") << QByteArray("POST") << info << false << QByteArray() << ok << 401;
    QTest::newRow("empty authorization") << QByteArray("POST") << info << true << QByteArray("") << ok << 401;
    // The header must be the bare token. A scheme word in front makes it another text, even with
    // the right token behind it.
    QTest::newRow("bearer scheme word") << QByteArray("POST") << info << true << QByteArray("Bearer $TOKEN") << ok << 401;
    QTest::newRow("basic scheme word") << QByteArray("POST") << vals << true << QByteArray("Basic $TOKEN") << okValues << 401;
    QTest::newRow("token in upper case") << QByteArray("POST") << info << true << token.toUpper() << ok << 401;
    // After the replacement this is the token followed by "a", so comparing only as many
    // characters as the real token has would let it through.
    QTest::newRow("token with one more character") << QByteArray("POST") << info << true << QByteArray("$TOKENa") << ok << 401;
    QTest::newRow("wrong token on is_online") << QByteArray("POST") << QStringLiteral("/is_online") << true
                                              << QByteArray("nope") << ok << 401;
    // Two mistakes at once: the token is judged first, so an unauthorized client does not learn
    // which groups exist.
    QTest::newRow("wrong token and unknown group") << QByteArray("POST") << QStringLiteral("/ubra/get_group_info/other")
                                                   << true << QByteArray("nope") << ok << 401;

    QTest::newRow("unknown group, group info") << QByteArray("POST") << QStringLiteral("/ubra/get_group_info/other")
                                               << true << QByteArray("$TOKEN") << ok << 404;
    QTest::newRow("unknown group, values") << QByteArray("POST") << QStringLiteral("/ubra/get_values/other")
                                           << true << QByteArray("$TOKEN") << okValues << 404;
    QTest::newRow("unknown group, limits") << QByteArray("POST") << QStringLiteral("/ubra/set_limits/other")
                                           << true << QByteArray("$TOKEN") << okLimits << 404;
    // The path ends right after the slash, so the group name is empty.
    QTest::newRow("empty group") << QByteArray("POST") << QStringLiteral("/ubra/get_group_info/") << true
                                 << QByteArray("$TOKEN") << ok << 404;
    QTest::newRow("group in other letter case") << QByteArray("POST") << QStringLiteral("/ubra/get_group_info/G1")
                                                << true << QByteArray("$TOKEN") << ok << 404;
    // The group is looked up before the secret is compared, so this is 404 and not 403.
    QTest::newRow("unknown group and wrong secret") << QByteArray("POST") << QStringLiteral("/ubra/get_group_info/other")
                                                    << true << QByteArray("$TOKEN") << QByteArray(R"({"secret": "x"})") << 404;
    QTest::newRow("unknown path") << QByteArray("POST") << QStringLiteral("/ubra/get_nothing/g1") << true
                                  << QByteArray("$TOKEN") << ok << 404;
    QTest::newRow("path below is_online") << QByteArray("POST") << QStringLiteral("/is_online/g1") << true
                                          << QByteArray("$TOKEN") << ok << 404;
    // send() passes no body on for GET. The method alone decides here.
    QTest::newRow("GET on an endpoint") << QByteArray("GET") << info << true << QByteArray("$TOKEN") << QByteArray() << 405;

    QTest::newRow("wrong secret, is_online") << QByteArray("POST") << QStringLiteral("/is_online") << true
                                             << QByteArray("$TOKEN") << QByteArray(R"({"secret": "x"})") << 403;
    QTest::newRow("wrong secret, group info") << QByteArray("POST") << info << true << QByteArray("$TOKEN")
                                              << QByteArray(R"({"secret": "x"})") << 403;
    // The empty list is well-formed, so the wrong secret is the only thing to object to.
    QTest::newRow("wrong secret, values") << QByteArray("POST") << vals << true << QByteArray("$TOKEN")
                                          << QByteArray(R"({"secret": "x", "evse_ids": []})") << 403;
    QTest::newRow("wrong secret, limits") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                          << QByteArray(R"({"secret": "x", "limits": {}})") << 403;
    QTest::newRow("empty secret") << QByteArray("POST") << info << true << QByteArray("$TOKEN")
                                  << QByteArray(R"({"secret": ""})") << 403;
    QTest::newRow("secret with other letter case") << QByteArray("POST") << info << true << QByteArray("$TOKEN")
                                                   << QByteArray(R"({"secret": "S3CRET-OF-G1"})") << 403;

    // A secret that is absent or not a string makes the body malformed and gives 400. An empty
    // string is a string, merely the wrong one, and gives 403 above.
    QTest::newRow("secret missing") << QByteArray("POST") << info << true << QByteArray("$TOKEN") << QByteArray("{}") << 400;
    QTest::newRow("secret is a number") << QByteArray("POST") << info << true << QByteArray("$TOKEN")
                                        << QByteArray(R"({"secret": 5})") << 400;
    QTest::newRow("body not JSON") << QByteArray("POST") << info << true << QByteArray("$TOKEN")
                                   << QByteArray("secret=$SECRET") << 400;
    QTest::newRow("body is an array") << QByteArray("POST") << info << true << QByteArray("$TOKEN")
                                      << QByteArray(R"(["$SECRET"])") << 400;
    QTest::newRow("empty body") << QByteArray("POST") << QStringLiteral("/is_online") << true << QByteArray("$TOKEN")
                                << QByteArray() << 400;
    // "evse_ids" is a string where a list belongs, and the secret is wrong as well. The whole body
    // is checked for its form before the secret is compared, hence 400.
    QTest::newRow("malformed body and wrong secret") << QByteArray("POST") << vals << true << QByteArray("$TOKEN")
                                                     << QByteArray(R"({"secret": "x", "evse_ids": "WB-0001"})") << 400;
    QTest::newRow("evse_ids missing") << QByteArray("POST") << vals << true << QByteArray("$TOKEN") << ok << 400;
    QTest::newRow("evse_ids is an object") << QByteArray("POST") << vals << true << QByteArray("$TOKEN")
                                           << QByteArray(R"({"secret": "$SECRET", "evse_ids": {"WB-0001": 1}})") << 400;
    // One entry of the wrong type spoils the request, although the other id is valid.
    QTest::newRow("evse_ids holds a number") << QByteArray("POST") << vals << true << QByteArray("$TOKEN")
                                             << QByteArray(R"({"secret": "$SECRET", "evse_ids": ["WB-0001", 2]})") << 400;
    QTest::newRow("limits missing") << QByteArray("POST") << lims << true << QByteArray("$TOKEN") << ok << 400;
    QTest::newRow("limits is an array") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                        << QByteArray(R"({"secret": "$SECRET", "limits": []})") << 400;
    QTest::newRow("limit is a number") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                       << QByteArray(R"({"secret": "$SECRET", "limits": {"WB-0001": 10}})") << 400;
    QTest::newRow("limit value is a string") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                             << QByteArray(R"({"secret": "$SECRET", "limits": {"WB-0001": {"value": "10", "unit": "A"}}})") << 400;
    // Limits are accepted in ampere only; the unit may be neither another one nor left out.
    QTest::newRow("limit unit is W") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                     << QByteArray(R"({"secret": "$SECRET", "limits": {"WB-0001": {"value": 10, "unit": "W"}}})") << 400;
    QTest::newRow("limit without unit") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                        << QByteArray(R"({"secret": "$SECRET", "limits": {"WB-0001": {"value": 10}}})") << 400;
    QTest::newRow("limit is negative") << QByteArray("POST") << lims << true << QByteArray("$TOKEN")
                                       << QByteArray(R"({"secret": "$SECRET", "limits": {"WB-0001": {"value": -1, "unit": "A"}}})") << 400;
}

void TestSim::backendStatuses()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, sendAuthorization);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    QVERIFY(startSim());
    QHash<QByteArray, QByteArray> headers;
    if (sendAuthorization)
        headers.insert(QByteArrayLiteral("Authorization"), authorization.replace("$TOKEN", token));
    // Done on the fetched copy, just before sending. Rows without the placeholder go out
    // unchanged.
    body.replace("$SECRET", secret.toUtf8());
    const SimProcess::Reply reply = m_sim->request(method, path, body, headers);
    QVERIFY(reply.finished);
    QCOMPARE(reply.status, status);
    // The group-info reply has no "success" member; every other reply has one.
    QCOMPARE(reply.json.value(QStringLiteral("success")).toBool(), status == 200 && !path.contains(QLatin1String("group_info")));
    // Qt reports a 200 as no error. An error reply must explain itself in its "error" member.
    if (status == 200)
        QVERIFY(reply.error == QNetworkReply::NoError);
    else
        QVERIFY(!reply.json.value(QStringLiteral("error")).toString().isEmpty());
    // Checked for each row, so no error text may quote the credentials it was given or the ones it
    // expected.
    QVERIFY(!reply.body.contains(secret.toUtf8()));
    QVERIFY(!reply.body.contains(token));
}

void TestSim::groupInfo()
{
    QVERIFY(startSim({QStringLiteral("--wallboxes"), QStringLiteral("5")}));
    const SimProcess::Reply reply = backend(QStringLiteral("/ubra/get_group_info/g1"), {});
    QCOMPARE(reply.status, 200);
    // The reply has this one member and, unlike the other endpoints, no "success".
    QCOMPARE(reply.json.keys(), QStringList{QStringLiteral("evse_ids")});
    const QJsonObject ids = reply.json.value(QStringLiteral("evse_ids")).toObject();
    QCOMPARE(ids.keys(), (QStringList{QStringLiteral("WB-0001"), QStringLiteral("WB-0002"), QStringLiteral("WB-0003"),
                                      QStringLiteral("WB-0004"), QStringLiteral("WB-0005")}));
    // The default maxima alternate between 32 A and 16 A. QJsonObject keeps its keys sorted, so
    // the position in keys() is the wallbox number less one.
    const QList<int> expected{32, 16, 32, 16, 32};
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonValue max = ids.value(ids.keys().at(i)).toObject().value(QStringLiteral("max_charging_current"));
        QVERIFY(max.isDouble());
        // Integral in the JSON text too: the client reads 16.5 as 0.
        QCOMPARE(max.toDouble(), double(expected.at(i)));
    }
    // Looks at the text itself, because after parsing 32 and 32.0 are the same double.
    QVERIFY(reply.body.contains("\"max_charging_current\":32}"));
}

void TestSim::valuesReply()
{
    QVERIFY(startSim());
    // The bounds are a second wider on both sides, so that rounding in the timestamp or a small
    // clock step does not fail the test.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const SimProcess::Reply reply = values({QStringLiteral("WB-0001"), QStringLiteral("WB-0002")});
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json.value(QStringLiteral("success")), QJsonValue(true));
    const QJsonObject all = reply.json.value(QStringLiteral("values")).toObject();
    QCOMPARE(all.keys(), (QStringList{QStringLiteral("WB-0001"), QStringLiteral("WB-0002")}));

    const QJsonObject entry = all.value(QStringLiteral("WB-0001")).toObject();
    // keys() is sorted, so the order in the reply does not matter, but an extra or a missing
    // member does.
    QCOMPARE(entry.keys(), (QStringList{QStringLiteral("meter_value"), QStringLiteral("phase_1"), QStringLiteral("phase_2"),
                                        QStringLiteral("phase_3"), QStringLiteral("status"), QStringLiteral("timestamp")}));
    const QString timestamp = entry.value(QStringLiteral("timestamp")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$")).match(timestamp).hasMatch(),
             qPrintable(timestamp));
    // The text ends in Z and is therefore parsed as UTC, the same as the two bounds.
    const QDateTime parsed = QDateTime::fromString(timestamp, Qt::ISODateWithMs);
    QVERIFY(parsed >= before && parsed <= after);
    for (const QString &key : {QStringLiteral("phase_1"), QStringLiteral("phase_2"), QStringLiteral("phase_3"),
                               QStringLiteral("meter_value")})
        QVERIFY(entry.value(key).isDouble());
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("Available"));
}

void TestSim::unknownIdLeftOut()
{
    QVERIFY(startSim());
    // One known id, one unknown, one that differs in letter case and the known one again. Ids are
    // case-sensitive and a repeated id gives one entry, so a single key is left.
    const SimProcess::Reply reply = values({QStringLiteral("WB-0001"), QStringLiteral("WB-9999"), QStringLiteral("wb-0001"),
                                            QStringLiteral("WB-0001")});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json.value(QStringLiteral("success")), QJsonValue(true));
    QCOMPARE(reply.json.value(QStringLiteral("values")).toObject().keys(), QStringList{QStringLiteral("WB-0001")});

    const SimProcess::Reply none = values({QStringLiteral("WB-9999")});
    QCOMPARE(none.status, 200);
    // With nothing to report "values" must still be there as an empty object; toObject() alone
    // could not tell that from a missing member.
    QVERIFY(none.json.value(QStringLiteral("values")).isObject());
    QVERIFY(none.json.value(QStringLiteral("values")).toObject().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Wallbox and car model

void TestSim::defaultCurrentBeforeAnyLimit()
{
    QVERIFY(startSim());
    // WB-0002: 16 A, three phases; the car could take 32 A.
    QVERIFY(arriveAndCharge(QStringLiteral("WB-0002")));
    // The smaller of the wallbox's 16 A and the car's 32 A flows as soon as charging starts,
    // without waiting for a limit.
    const QJsonObject entry = valuesOf(QStringLiteral("WB-0002"));
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 16.0);
    QCOMPARE(entry.value(QStringLiteral("phase_2")).toDouble(), 16.0);
    QCOMPARE(entry.value(QStringLiteral("phase_3")).toDouble(), 16.0);
    QVERIFY(wallboxState(QStringLiteral("WB-0002")).value(QStringLiteral("limit")).isNull());
}

void TestSim::limitIsDrawn_data()
{
    QTest::addColumn<QString>("wallbox");
    QTest::addColumn<QJsonObject>("car");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QList<double>>("phases");

    // WB-0001: 32 A three-phase; WB-0002: 16 A three-phase; WB-0004: 16 A single-phase.
    QTest::newRow("within range") << QStringLiteral("WB-0001") << carJson() << 10.0 << QList<double>{10, 10, 10};
    // The phase current expected is the smallest of limit, wallbox maximum and car maximum, and it
    // flows on the phases that both wallbox and car have. Limits are not rounded to whole amperes.
    QTest::newRow("fraction of an ampere") << QStringLiteral("WB-0001") << carJson() << 7.5 << QList<double>{7.5, 7.5, 7.5};
    QTest::newRow("exactly the OCPP minimum") << QStringLiteral("WB-0001") << carJson() << 6.0 << QList<double>{6, 6, 6};
    // min(25, 16, 32) = 16: the wallbox maximum wins.
    QTest::newRow("above the wallbox maximum") << QStringLiteral("WB-0002") << carJson() << 25.0 << QList<double>{16, 16, 16};
    // min(20, 32, 13) = 13: the car's own maximum wins.
    QTest::newRow("above the car maximum") << QStringLiteral("WB-0001") << carJson(13) << 20.0 << QList<double>{13, 13, 13};
    QTest::newRow("single-phase wallbox") << QStringLiteral("WB-0004") << carJson() << 10.0 << QList<double>{10, 0, 0};
    QTest::newRow("two-phase car") << QStringLiteral("WB-0001") << carJson(32, 2) << 12.0 << QList<double>{12, 12, 0};
    // min(20, 32, 16) = 16 A, on the first phase only because the car has just one.
    QTest::newRow("single-phase car") << QStringLiteral("WB-0001") << carJson(16, 1) << 20.0 << QList<double>{16, 0, 0};
}

void TestSim::limitIsDrawn()
{
    QFETCH(QString, wallbox);
    QFETCH(QJsonObject, car);
    QFETCH(double, limit);
    QFETCH(QList<double>, phases);

    QVERIFY(startSim());
    // The limit is sent after charging has begun, so the test sees a running session change its
    // current.
    QVERIFY(arriveAndCharge(wallbox, car));
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QCOMPARE(setLimits(limitJson(wallbox, limit)).status, 200);

    // No advance() in between: a limit takes effect at once, even with the clock standing still.
    const QJsonObject entry = valuesOf(wallbox);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("Charging"));
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), phases.at(0));
    QCOMPARE(entry.value(QStringLiteral("phase_2")).toDouble(), phases.at(1));
    QCOMPARE(entry.value(QStringLiteral("phase_3")).toDouble(), phases.at(2));

    // The state keeps the limit as it was received and not the current drawn. For the 25 A row it
    // shows 25 while the phases show 16.
    const QJsonObject state = wallboxState(wallbox);
    const QJsonObject received = state.value(QStringLiteral("limit")).toObject();
    QCOMPARE(received.value(QStringLiteral("value")).toDouble(), limit);
    QCOMPARE(received.value(QStringLiteral("unit")).toString(), QStringLiteral("A"));
    QVERIFY(QDateTime::fromString(received.value(QStringLiteral("received")).toString(), Qt::ISODateWithMs) >= before);
    QCOMPARE(state.value(QStringLiteral("limits_received")).toInt(), 1);
}

void TestSim::lowLimitPauses_data()
{
    // The limits are all below 6 A, the smallest current that a charging session can be set to.
    // 5.9 makes sure that a value is not rounded up to it.
    QTest::addColumn<double>("limit");

    QTest::newRow("zero") << 0.0;
    QTest::newRow("one ampere") << 1.0;
    QTest::newRow("three amperes") << 3.0;
    QTest::newRow("just below six") << 5.9;
}

void TestSim::lowLimitPauses()
{
    QFETCH(double, limit);
    const QString id = QStringLiteral("WB-0001");

    QVERIFY(startSim());
    QVERIFY(arriveAndCharge(id));
    QCOMPARE(setLimits(limitJson(id, limit)).status, 200);
    // SuspendedEVSE means that the wallbox side holds the session back; the car is still plugged
    // in and ready.
    QJsonObject entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("SuspendedEVSE"));
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 0.0);
    QCOMPARE(entry.value(QStringLiteral("phase_2")).toDouble(), 0.0);
    QCOMPARE(entry.value(QStringLiteral("phase_3")).toDouble(), 0.0);

    // Paused means no energy.
    const double meter = entry.value(QStringLiteral("meter_value")).toDouble();
    // Ten minutes at as little as 6 A on three phases would add 690 Wh (4140 W for a sixth of an
    // hour), so a session that wrongly went on would show clearly.
    QVERIFY(advance(600));
    QCOMPARE(valuesOf(id).value(QStringLiteral("meter_value")).toDouble(), meter);

    // A limit of 6 A or more resumes.
    QCOMPARE(setLimits(limitJson(id, 16)).status, 200);
    // Charging resumes at once, without another 5 seconds of Preparing.
    entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("Charging"));
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 16.0);
}

void TestSim::fullCarSuspendsEV()
{
    const QString id = QStringLiteral("WB-0001");
    QVERIFY(startSim());
    // 100 Wh short of full: the battery tapers and then the car stops taking current.
    QVERIFY(arriveAndCharge(id, carJson(32, 3, 10000, 9900)));
    // At 99 % charge the car already takes less than the 32 A on offer, but still more than 6 A.
    const QJsonObject tapering = valuesOf(id);
    QVERIFY(tapering.value(QStringLiteral("phase_1")).toDouble() < 32.0);
    QVERIFY(tapering.value(QStringLiteral("phase_1")).toDouble() > 6.0);

    // The 100 Wh that fit in would take about 87 s at 6 A on three phases, so ten minutes leave
    // ample time for the taper.
    QVERIFY(advance(600));
    const QJsonObject full = valuesOf(id);
    QCOMPARE(full.value(QStringLiteral("status")).toString(), QStringLiteral("SuspendedEV"));
    QCOMPARE(full.value(QStringLiteral("phase_1")).toDouble(), 0.0);
    // The meter shows exactly the 9900 Wh to 10000 Wh that were missing: charging must not run
    // past the capacity within one long step of the clock.
    QCOMPARE(full.value(QStringLiteral("meter_value")).toDouble(), 100.0);
    QCOMPARE(wallboxState(id).value(QStringLiteral("car")).toObject().value(QStringLiteral("soc")).toDouble(), 1.0);

    // A full car stays SuspendedEV whatever limit comes, until the limit drops below 6 A.
    QCOMPARE(setLimits(limitJson(id, 16)).status, 200);
    // SuspendedEV puts the pause on the car's side. A low limit then takes precedence in the
    // status, as the next lines show.
    QCOMPARE(valuesOf(id).value(QStringLiteral("status")).toString(), QStringLiteral("SuspendedEV"));
    QCOMPARE(setLimits(limitJson(id, 0)).status, 200);
    QCOMPARE(valuesOf(id).value(QStringLiteral("status")).toString(), QStringLiteral("SuspendedEVSE"));
}

void TestSim::sessionLifecycleAndMeter()
{
    const QString id = QStringLiteral("WB-0001");
    const QString path = QStringLiteral("/sim/wallboxes/") + id;
    QVERIFY(startSim());

    QCOMPARE(valuesOf(id).value(QStringLiteral("status")).toString(), QStringLiteral("Available"));
    QCOMPARE(admin("POST", path, {{QStringLiteral("car"), carJson()}}).status, 200);
    // Without an advance the clock has not moved since the arrival, so the session is still
    // Preparing and the meter at 0.
    QJsonObject entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("Preparing"));
    QCOMPARE(entry.value(QStringLiteral("meter_value")).toDouble(), 0.0);
    // A second car cannot plug into a busy connector.
    QCOMPARE(admin("POST", path, {{QStringLiteral("car"), QStringLiteral("arrive")}}).status, 409);

    QVERIFY(advance(5));
    QCOMPARE(valuesOf(id).value(QStringLiteral("status")).toString(), QStringLiteral("Charging"));
    // One hour at 32 A on three phases of 230 V.
    QVERIFY(advance(3600));
    entry = valuesOf(id);
    // 32 A x 3 phases x 230 V = 22080 W, which makes 22080 Wh in the hour. The 5 seconds of
    // Preparing before it add nothing.
    QCOMPARE(entry.value(QStringLiteral("meter_value")).toDouble(), 22080.0);

    // Leaving ends the current at once, but the final meter value stays readable while the status
    // is Finishing.
    QCOMPARE(admin("POST", path, {{QStringLiteral("car"), QStringLiteral("leave")}}).status, 200);
    entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("Finishing"));
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 0.0);
    QCOMPARE(entry.value(QStringLiteral("meter_value")).toDouble(), 22080.0);

    // Finishing lasts 15 model seconds. After that the connector is free and the session's meter
    // is back at 0.
    QVERIFY(advance(15));
    entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("Available"));
    QCOMPARE(entry.value(QStringLiteral("meter_value")).toDouble(), 0.0);

    // The next session's meter starts at 0 again.
    QCOMPARE(admin("POST", path, {{QStringLiteral("car"), carJson()}}).status, 200);
    QCOMPARE(valuesOf(id).value(QStringLiteral("meter_value")).toDouble(), 0.0);
    // 5 s of Preparing and half an hour of charging in a single step: 22080 W for 1800 s is 11040
    // Wh. A step that crosses a change of status must be split there, or the first 5 s would be
    // counted as well.
    QVERIFY(advance(5 + 1800));
    QCOMPARE(valuesOf(id).value(QStringLiteral("meter_value")).toDouble(), 11040.0);
    // The total runs on across sessions: 22080 + 11040 = 33120 Wh.
    QCOMPARE(wallboxState(id).value(QStringLiteral("meter_total")).toDouble(), 33120.0);

    // Unplugged before the session started: straight back to Available.
    QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes/WB-0003"), {{QStringLiteral("car"), carJson()}}).status, 200);
    // A null car unplugs it. As no energy flowed and no session began, there is no Finishing and
    // no advance is needed.
    QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes/WB-0003"), {{QStringLiteral("car"), QJsonValue()}}).status, 200);
    QCOMPARE(valuesOf(QStringLiteral("WB-0003")).value(QStringLiteral("status")).toString(), QStringLiteral("Available"));
}

void TestSim::meterInSteps()
{
    const QString id = QStringLiteral("WB-0001");
    QVERIFY(startSim({QStringLiteral("--meter-interval"), QStringLiteral("60")}));
    // Makes sure that the option arrived before the numbers below rely on it.
    QCOMPARE(simState().value(QStringLiteral("meter_interval_s")).toDouble(), 60.0);
    // Charging at 32 A on three phases, 22080 W, from 5 s after the arrival at 0.
    QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes/") + id, {{QStringLiteral("car"), carJson()}}).status, 200);
    // One point on the time line: what to do, then the energy values that must be read at that
    // moment, in whole Wh.
    struct Step {
        double advance;     // model seconds
        const char *car;    // an admin change of the car first, or null
        double meter;       // "meter_value" of the values answer and of the state, Wh
        double total;       // "meter_total", the energy delivered
        double reported;    // "meter_total_reported"
    };
    // 22080 W is 6.133 Wh per second. At 30 s the car has charged for 25 s, which is 153 Wh; at 60
    // s for 55 s, 337 Wh; at 119 s for 114 s, 699 Wh; at 120 s for 115 s, 705 Wh. Reports fall on
    // 60 s and 120 s after the arrival, not on multiples counted from the start of charging at 5
    // s.
    const Step steps[] = {
        {30, nullptr, 0, 153, 0},       // the session's first report is its start
        {30, nullptr, 337, 337, 337},   // 55 s of charging
        {59, nullptr, 337, 699, 337},
        {1, nullptr, 705, 705, 705},
        {30, "leave", 889, 889, 889},   // its last report is its end
        {15, nullptr, 0, 889, 889},     // Available
    };
    double time = 0;
    for (const Step &step : steps) {
        QVERIFY(advance(step.advance));
        time += step.advance;
        // The change follows the advance, so the car leaves at 150 s, after 145 s of charging: 889
        // Wh. That is no multiple of 60 s, yet the end of the session brings a report of its own.
        if (step.car)
            QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes/") + id, {{QStringLiteral("car"), QString::fromLatin1(step.car)}}).status, 200);
        const QJsonObject state = wallboxState(id);
        // QVERIFY2 with this text says at which step a value was wrong, which a comparison in a
        // loop would not.
        const QString at = QStringLiteral("at %1 s").arg(time);
        QVERIFY2(valuesOf(id).value(QStringLiteral("meter_value")).toDouble() == step.meter, qPrintable(at));
        // The admin state must show the same stepped meter as the backend reply; the energy really
        // delivered is visible in "meter_total" alone.
        QVERIFY2(state.value(QStringLiteral("meter_value")).toDouble() == step.meter, qPrintable(at));
        QVERIFY2(state.value(QStringLiteral("meter_total")).toDouble() == step.total, qPrintable(at));
        QVERIFY2(state.value(QStringLiteral("meter_total_reported")).toDouble() == step.reported, qPrintable(at));
    }
}

void TestSim::outOfService_data()
{
    QTest::addColumn<QString>("status");

    // The statuses that can be forced from outside. They name a condition of the wallbox and do
    // not follow from the car.
    QTest::newRow("Faulted") << QStringLiteral("Faulted");
    QTest::newRow("Unavailable") << QStringLiteral("Unavailable");
    QTest::newRow("Reserved") << QStringLiteral("Reserved");
}

void TestSim::outOfService()
{
    QFETCH(QString, status);
    const QString id = QStringLiteral("WB-0001");
    QVERIFY(startSim());
    // The status is forced during a running session, the case in which current and meter have
    // something to lose.
    QVERIFY(arriveAndCharge(id));

    QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes/") + id, {{QStringLiteral("status"), status}}).status, 200);
    QJsonObject entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), status);
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 0.0);
    const double meter = entry.value(QStringLiteral("meter_value")).toDouble();
    // A minute at the full 22080 W would add 368 Wh, so a meter that kept running is noticed.
    QVERIFY(advance(60));
    QCOMPARE(valuesOf(id).value(QStringLiteral("meter_value")).toDouble(), meter);

    // "auto" hands the status back to the model. The car stayed plugged in, so its session goes on
    // without a new Preparing, again at the wallbox maximum of 32 A.
    QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes/") + id, {{QStringLiteral("status"), QStringLiteral("auto")}}).status, 200);
    entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("Charging"));
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 32.0);
}

void TestSim::reportedStatusAndPhases()
{
    const QString id = QStringLiteral("WB-0001");
    const QString path = QStringLiteral("/sim/wallboxes/") + id;
    QVERIFY(startSim());
    QVERIFY(arriveAndCharge(id));

    // Any text, for testing how a client maps statuses it does not know.
    QCOMPARE(admin("POST", path, {{QStringLiteral("report_status"), QStringLiteral("charging")}}).status, 200);
    // Only the text that is reported changes. The current of 32 A shows that the session behind it
    // goes on.
    QJsonObject entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("charging"));
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 32.0);
    QCOMPARE(admin("POST", path, {{QStringLiteral("report_status"), QJsonValue()}}).status, 200);
    QCOMPARE(valuesOf(id).value(QStringLiteral("status")).toString(), QStringLiteral("Charging"));

    // Both properties change in the middle of the session: min(20, 32) = 20 A, on one phase
    // instead of three.
    QCOMPARE(admin("POST", path, {{QStringLiteral("phases"), 1}, {QStringLiteral("max_charging_current"), 20}}).status, 200);
    entry = valuesOf(id);
    QCOMPARE(entry.value(QStringLiteral("phase_1")).toDouble(), 20.0);
    QCOMPARE(entry.value(QStringLiteral("phase_2")).toDouble(), 0.0);
    QCOMPARE(entry.value(QStringLiteral("phase_3")).toDouble(), 0.0);
    // The new maximum must reach clients through the group info as well, not just the current
    // drawn.
    const QJsonObject info = backend(QStringLiteral("/ubra/get_group_info/g1"), {}).json;
    QCOMPARE(info.value(QStringLiteral("evse_ids")).toObject().value(id).toObject()
                 .value(QStringLiteral("max_charging_current")).toInt(), 20);

    // Forgetting the last limit returns to the default, the wallbox maximum.
    QCOMPARE(setLimits(limitJson(id, 8)).status, 200);
    QCOMPARE(valuesOf(id).value(QStringLiteral("phase_1")).toDouble(), 8.0);
    QCOMPARE(admin("POST", path, {{QStringLiteral("limit"), QJsonValue()}}).status, 200);
    // Forgetting goes back to the maximum set above, 20 A, and not to the 32 A the wallbox started
    // with.
    QCOMPARE(valuesOf(id).value(QStringLiteral("phase_1")).toDouble(), 20.0);

    // The car's own maximum can change while it is plugged in.
    QCOMPARE(admin("POST", path, {{QStringLiteral("car"), QJsonObject{{QStringLiteral("max_current"), 10}}}}).status, 200);
    // min(20, 10) = 10 A. A car object with one member adjusts the car that is there, whereas
    // "arrive" at a busy connector is refused with 409.
    QCOMPARE(valuesOf(id).value(QStringLiteral("phase_1")).toDouble(), 10.0);
}

void TestSim::speedRunsTheClock()
{
    const QString id = QStringLiteral("WB-0001");
    // 200 model seconds pass in one real second. The checks below are therefore lower bounds that
    // are polled and not exact numbers; each poll sends a new request.
    QVERIFY(startSim({QStringLiteral("--speed"), QStringLiteral("200")}));
    QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes/") + id, {{QStringLiteral("car"), carJson()}}).status, 200);
    // Preparing lasts 5 model seconds: 25 ms here.
    QTRY_COMPARE_WITH_TIMEOUT(valuesOf(id).value(QStringLiteral("status")).toString(), QStringLiteral("Charging"), 10000);
    // 100 Wh at 22080 W take about 16 model seconds, some 80 ms here. The 10 s allow for a slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(valuesOf(id).value(QStringLiteral("meter_value")).toDouble() > 100.0, 10000);
    // Ten more model seconds are due after 50 ms; this shows that the clock keeps running by
    // itself, with no call to /sim/advance.
    const double modelTime = simState().value(QStringLiteral("model_time_s")).toDouble();
    QTRY_VERIFY_WITH_TIMEOUT(simState().value(QStringLiteral("model_time_s")).toDouble() > modelTime + 10.0, 10000);
}

void TestSim::randomCarsAreReproducible()
{
    const QStringList ids{QStringLiteral("WB-0001"), QStringLiteral("WB-0002"), QStringLiteral("WB-0003"),
                          QStringLiteral("WB-0004"), QStringLiteral("WB-0005"), QStringLiteral("WB-0006")};
    // A day in steps of 10 minutes, the statuses and meters of all wallboxes at each step.
    const auto story = [&](const QString &seed) {
        // A failure anywhere returns a list that is too short, so the size checks below catch it.
        // This matters because two runs that both failed would otherwise compare equal.
        QStringList lines;
        if (!startSim({QStringLiteral("--cars"), QStringLiteral("auto"), QStringLiteral("--seed"), seed,
                       QStringLiteral("--wallboxes"), QStringLiteral("6")}))
            return lines;
        // 144 steps of 600 s are 86400 s, one model day. The clock stays at speed 0, so it moves
        // only by these steps and real time cannot influence the story.
        for (int step = 0; step < 144; ++step) {
            const QJsonObject all = values(ids).json.value(QStringLiteral("values")).toObject();
            QStringList line;
            for (const QString &id : ids) {
                const QJsonObject entry = all.value(id).toObject();
                // Status and meter alternate, so a line reads like "Charging 1234 Available 0" and
                // so on, in the order of ids.
                line << entry.value(QStringLiteral("status")).toString()
                     << QString::number(entry.value(QStringLiteral("meter_value")).toDouble());
            }
            lines << line.join(QLatin1Char(' '));
            if (!advance(600))
                return QStringList();
        }
        // Stopping here checks the exit code of each run. The next startSim() replaces the object,
        // and cleanup() sees only the last one.
        if (m_sim->stop() != 0)
            return QStringList();
        return lines;
    };

    const QStringList first = story(QStringLiteral("42"));
    QCOMPARE(first.size(), 144);
    // The same seed in a new process must give the same day, down to the meter values.
    const QStringList second = story(QStringLiteral("42"));
    QCOMPARE(second, first);
    const QStringList other = story(QStringLiteral("43"));
    QCOMPARE(other.size(), 144);
    // Without this check, a simulator that ignored the seed would pass as well.
    QVERIFY(other != first);

    const QString all = first.join(QLatin1Char('\n'));
    QVERIFY(all.contains(QStringLiteral("Charging")));
    QVERIFY(all.contains(QStringLiteral("Available")));
    // "SuspendedEV" is also the beginning of "SuspendedEVSE", so the space that follows a status
    // in a line is part of the search. It guards against counting a paused wallbox as a full car.
    QVERIFY(all.contains(QStringLiteral("SuspendedEV ")) || all.endsWith(QStringLiteral("SuspendedEV")));
}

// ---------------------------------------------------------------------------------------------
// Admin API

void TestSim::addAndRemoveWallboxes()
{
    QVERIFY(startSim());
    // Asks again on each call, so each check sees the group as a client would at that moment.
    const auto groupIds = [this] {
        return backend(QStringLiteral("/ubra/get_group_info/g1"), {}).json.value(QStringLiteral("evse_ids")).toObject();
    };

    SimProcess::Reply added = admin("POST", QStringLiteral("/sim/wallboxes"),
                                    {{QStringLiteral("id"), QStringLiteral("WB-0100")},
                                     {QStringLiteral("max_charging_current"), 16}, {QStringLiteral("phases"), 1}});
    QCOMPARE(added.status, 201);
    QCOMPARE(added.json.value(QStringLiteral("id")).toString(), QStringLiteral("WB-0100"));
    QCOMPARE(added.json.value(QStringLiteral("status")).toString(), QStringLiteral("Available"));
    QCOMPARE(added.json.value(QStringLiteral("phases")).toInt(), 1);
    QCOMPARE(groupIds().value(QStringLiteral("WB-0100")).toObject().value(QStringLiteral("max_charging_current")).toInt(), 16);
    // The id is taken, so the request conflicts with the present state: 409, not 400.
    QCOMPARE(admin("POST", QStringLiteral("/sim/wallboxes"), {{QStringLiteral("id"), QStringLiteral("WB-0100")}}).status, 409);

    // Without an id, the next free default one; without a maximum, 32 A on three phases.
    added = admin("POST", QStringLiteral("/sim/wallboxes"));
    QCOMPARE(added.status, 201);
    // WB-0100 was the fifth wallbox; the next default id is WB-0006, not WB-0005 and not one after
    // WB-0100.
    QCOMPARE(added.json.value(QStringLiteral("id")).toString(), QStringLiteral("WB-0006"));
    QCOMPARE(added.json.value(QStringLiteral("max_charging_current")).toInt(), 32);
    // The four from the start and the two added here.
    QCOMPARE(groupIds().size(), 6);

    // An added wallbox is a full part of the model: it takes a car and limits it to its own 16 A.
    QVERIFY(arriveAndCharge(QStringLiteral("WB-0100")));
    QCOMPARE(valuesOf(QStringLiteral("WB-0100")).value(QStringLiteral("phase_1")).toDouble(), 16.0);

    // The wallbox is removed while its car is charging; that is no obstacle.
    QCOMPARE(admin("DELETE", QStringLiteral("/sim/wallboxes/WB-0100")).status, 200);
    QVERIFY(!groupIds().contains(QStringLiteral("WB-0100")));
    QVERIFY(values({QStringLiteral("WB-0100")}).json.value(QStringLiteral("values")).toObject().isEmpty());
    // For the backend a removed wallbox is like one it never knew: left out of values, and limits
    // for it are accepted without effect. The admin calls below do report it with 404.
    QCOMPARE(setLimits(limitJson(QStringLiteral("WB-0100"), 10)).status, 200);
    QCOMPARE(admin("DELETE", QStringLiteral("/sim/wallboxes/WB-0100")).status, 404);
    QCOMPARE(admin("GET", QStringLiteral("/sim/wallboxes/WB-0100")).status, 404);
    QVERIFY(!simState().value(QStringLiteral("wallboxes")).toObject().contains(QStringLiteral("WB-0100")));
}

void TestSim::adminErrors_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    const QString add = QStringLiteral("/sim/wallboxes");
    const QString wb1 = QStringLiteral("/sim/wallboxes/WB-0001");
    const QString faults = QStringLiteral("/sim/faults");

    // A known admin path with the wrong method is 405; a path that does not exist, as in the next
    // row, is 404.
    QTest::newRow("state by POST") << QByteArray("POST") << QStringLiteral("/sim/state") << QByteArray() << 405;
    QTest::newRow("unknown admin call") << QByteArray("GET") << QStringLiteral("/sim/nothing") << QByteArray() << 404;
    QTest::newRow("add, not JSON") << QByteArray("POST") << add << QByteArray("id=WB-1") << 400;
    QTest::newRow("add, four phases") << QByteArray("POST") << add << QByteArray(R"({"phases": 4})") << 400;
    QTest::newRow("add, maximum 0") << QByteArray("POST") << add << QByteArray(R"({"max_charging_current": 0})") << 400;
    // The maximum must be a whole number of amperes from 1 on, so both 0 and 16.5 are refused.
    QTest::newRow("add, maximum 16.5") << QByteArray("POST") << add << QByteArray(R"({"max_charging_current": 16.5})") << 400;
    QTest::newRow("add, empty id") << QByteArray("POST") << add << QByteArray(R"({"id": ""})") << 400;
    // Unknown members are errors here, which catches a misspelt name in a test. The backend
    // endpoints let them pass.
    QTest::newRow("add, unknown member") << QByteArray("POST") << add << QByteArray(R"({"max": 16})") << 400;
    QTest::newRow("update unknown wallbox") << QByteArray("POST") << QStringLiteral("/sim/wallboxes/WB-9999")
                                            << QByteArray("{}") << 404;
    // Charging is a result of the model. To make a client see any other text there is
    // "report_status".
    QTest::newRow("update, status not settable") << QByteArray("POST") << wb1 << QByteArray(R"({"status": "Charging"})") << 400;
    // Through the admin API a limit can only be forgotten, with null; setting one is left to the
    // set_limits endpoint.
    QTest::newRow("update, limit other than null") << QByteArray("POST") << wb1 << QByteArray(R"({"limit": 10})") << 400;
    QTest::newRow("update, car is a number") << QByteArray("POST") << wb1 << QByteArray(R"({"car": 1})") << 400;
    // The request is well-formed but there is no car that could leave, hence 409. A car of the
    // wrong type in the row above is 400.
    QTest::newRow("update, car leaves without a car") << QByteArray("POST") << wb1 << QByteArray(R"({"car": "leave"})") << 409;
    QTest::newRow("update, car fuller than its battery") << QByteArray("POST") << wb1
                                                         << QByteArray(R"({"car": {"capacity_wh": 1000, "energy_wh": 2000}})") << 400;
    QTest::newRow("update, car with unknown member") << QByteArray("POST") << wb1 << QByteArray(R"({"car": {"soc": 0.5}})") << 400;
    QTest::newRow("fault, unknown endpoint") << QByteArray("POST") << faults
                                             << QByteArray(R"({"endpoint": "nope", "status": 500})") << 400;
    // Names an endpoint but neither a status, a body, a delay nor "never", so it would have no
    // effect.
    QTest::newRow("fault that does nothing") << QByteArray("POST") << faults << QByteArray(R"({"endpoint": "get_values"})") << 400;
    QTest::newRow("fault, count 0") << QByteArray("POST") << faults
                                    << QByteArray(R"({"endpoint": "get_values", "status": 500, "count": 0})") << 400;
    QTest::newRow("fault, status as text") << QByteArray("POST") << faults
                                           << QByteArray(R"({"endpoint": "get_values", "status": "500"})") << 400;
    // "never" must be a JSON bool; the number 1 is not taken for true.
    QTest::newRow("fault, never not a bool") << QByteArray("POST") << faults
                                             << QByteArray(R"({"endpoint": "get_values", "never": 1})") << 400;
    QTest::newRow("clear faults of an unknown endpoint") << QByteArray("DELETE") << QStringLiteral("/sim/faults?endpoint=nope")
                                                         << QByteArray() << 400;
    // The model clock only goes forward.
    QTest::newRow("advance backwards") << QByteArray("POST") << QStringLiteral("/sim/advance") << QByteArray(R"({"seconds": -1})") << 400;
    QTest::newRow("advance without seconds") << QByteArray("POST") << QStringLiteral("/sim/advance") << QByteArray("{}") << 400;
}

void TestSim::adminErrors()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    QVERIFY(startSim());
    // The bytes go out as the row gives them, because some are not JSON and admin() could not send
    // those.
    const SimProcess::Reply reply = m_sim->request(method, path, body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.json.value(QStringLiteral("error")).toString().isEmpty());
    // Nothing changed.
    QCOMPARE(simState().value(QStringLiteral("wallboxes")).toObject().size(), 4);
    // A refused request must leave no trace: still the four wallboxes from the start, and no fault
    // half set up.
    QVERIFY(simState().value(QStringLiteral("faults")).toObject().value(QStringLiteral("active")).toArray().isEmpty());
}

void TestSim::stateCountsRequests()
{
    QVERIFY(startSim());
    QCOMPARE(values({QStringLiteral("WB-0001")}).status, 200);
    QCOMPARE(values({QStringLiteral("WB-0002")}).status, 200);
    QCOMPARE(m_sim->request("POST", QStringLiteral("/ubra/get_values/g1"), R"({"secret": "x", "evse_ids": []})",
                            {{QByteArrayLiteral("Authorization"), token}}).status, 403);
    // Neither token nor body is sent, and the answer is 405 and not 401: the method is judged
    // before the token.
    QCOMPARE(m_sim->request("GET", QStringLiteral("/ubra/get_values/g1")).status, 405);
    QCOMPARE(m_sim->request("POST", QStringLiteral("/is_online"), R"({"secret": "x"})").status, 401);
    QCOMPARE(backend(QStringLiteral("/ubra/get_group_info/g1"), {}).status, 200);
    QCOMPARE(setLimits(limitJson(QStringLiteral("WB-0003"), 12)).status, 200);
    // The path is unknown, so it is 404 even without a token.
    QCOMPARE(m_sim->request("POST", QStringLiteral("/nothing"), QByteArray("{}")).status, 404);

    const QJsonObject state = simState();
    QCOMPARE(state.value(QStringLiteral("group")).toString(), group);
    QCOMPARE(state.value(QStringLiteral("speed")).toDouble(), 0.0);
    QCOMPARE(state.value(QStringLiteral("cars")).toString(), QStringLiteral("off"));
    const QJsonObject requests = state.value(QStringLiteral("requests")).toObject();
    // Two values replies, the 403, the 405, the 401, the group info, the limits and the 404 make
    // eight. The request for /sim/state itself is not among them.
    QCOMPARE(requests.value(QStringLiteral("total")).toInt(), 8);
    QCOMPARE(requests.value(QStringLiteral("by_status")).toObject(),
             (QJsonObject{{QStringLiteral("200"), 4}, {QStringLiteral("401"), 1}, {QStringLiteral("403"), 1},
                          {QStringLiteral("404"), 1}, {QStringLiteral("405"), 1}}));
    const QJsonObject endpoints = requests.value(QStringLiteral("by_endpoint")).toObject();
    const QJsonObject valuesCounts = endpoints.value(QStringLiteral("get_values")).toObject();
    // Refused requests count for the endpoint they were sent to: two with 200, one 403 and the GET
    // with 405.
    QCOMPARE(valuesCounts.value(QStringLiteral("total")).toInt(), 4);
    QCOMPARE(valuesCounts.value(QStringLiteral("by_status")).toObject(),
             (QJsonObject{{QStringLiteral("200"), 2}, {QStringLiteral("403"), 1}, {QStringLiteral("405"), 1}}));
    QCOMPARE(endpoints.value(QStringLiteral("is_online")).toObject().value(QStringLiteral("by_status")).toObject(),
             (QJsonObject{{QStringLiteral("401"), 1}}));
    QCOMPARE(endpoints.value(QStringLiteral("get_group_info")).toObject().value(QStringLiteral("total")).toInt(), 1);
    QCOMPARE(endpoints.value(QStringLiteral("set_limits")).toObject().value(QStringLiteral("total")).toInt(), 1);
    // The request to /nothing belongs to no endpoint and is counted as "other".
    QCOMPARE(endpoints.value(QStringLiteral("other")).toObject().value(QStringLiteral("total")).toInt(), 1);

    const QJsonObject wallboxes = state.value(QStringLiteral("wallboxes")).toObject();
    QCOMPARE(wallboxes.keys().size(), 4);
    const QJsonObject wb3 = wallboxes.value(QStringLiteral("WB-0003")).toObject();
    // The state repeats the members a client gets and adds those of the model; a name that is
    // missing is shown by the message.
    for (const QString &key : {QStringLiteral("id"), QStringLiteral("max_charging_current"), QStringLiteral("status"),
                               QStringLiteral("phases"), QStringLiteral("phase_1"), QStringLiteral("phase_2"),
                               QStringLiteral("phase_3"), QStringLiteral("meter_value"), QStringLiteral("limit")})
        QVERIFY2(wb3.contains(key), qPrintable(key));
    QCOMPARE(wb3.value(QStringLiteral("limit")).toObject().value(QStringLiteral("value")).toDouble(), 12.0);
    // A wallbox that has had no limit shows null, not 0, which would be a real limit.
    QVERIFY(wallboxes.value(QStringLiteral("WB-0001")).toObject().value(QStringLiteral("limit")).isNull());
    // The admin API does not give the secret away.
    QVERIFY(!jsonText(state).contains(secret.toUtf8()));
}

// ---------------------------------------------------------------------------------------------
// Faults

void TestSim::faults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("endpoint");      // the endpoint the requests go to
    QTest::addColumn<int>("faultedRequests");   // -1: until cleared (three are tried)
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<QByteArray>("faultBody");  // empty: not compared

    // "count" says how many requests a fault hits before it is used up; without it the fault stays
    // until it is deleted.
    QTest::newRow("status 500 once") << QByteArray(R"({"endpoint": "get_values", "status": 500, "count": 1})")
                                     << QStringLiteral("get_values") << 1 << 500 << QByteArray();
    QTest::newRow("status 418 twice on group info") << QByteArray(R"({"endpoint": "get_group_info", "status": 418, "count": 2})")
                                                    << QStringLiteral("get_group_info") << 2 << 418 << QByteArray();
    QTest::newRow("status 400 on limits") << QByteArray(R"({"endpoint": "set_limits", "status": 400, "count": 1})")
                                          << QStringLiteral("set_limits") << 1 << 400 << QByteArray();
    // The body is a JSON string whose content is cut-off JSON, and it must arrive byte for byte.
    // Without a "status" the fault answers 200, so a client meets a success that it cannot parse.
    QTest::newRow("broken body") << QByteArray(R"({"endpoint": "get_values", "body": "{\"values\": {", "count": 1})")
                                 << QStringLiteral("get_values") << 1 << 200 << QByteArray("{\"values\": {");
    // A body given as an object is sent as compact JSON text, hence the expected bytes without
    // spaces.
    QTest::newRow("JSON body") << QByteArray(R"({"endpoint": "get_group_info", "body": {"evse_ids": []}, "count": 1})")
                               << QStringLiteral("get_group_info") << 1 << 200 << QByteArray(R"({"evse_ids":[]})");
    QTest::newRow("status and body") << QByteArray(R"({"endpoint": "is_online", "status": 502, "body": "bad gateway", "count": 1})")
                                     << QStringLiteral("is_online") << 1 << 502 << QByteArray("bad gateway");
    QTest::newRow("every endpoint") << QByteArray(R"({"endpoint": "all", "status": 503, "count": 1})")
                                    << QStringLiteral("is_online") << 1 << 503 << QByteArray();
    QTest::newRow("until cleared") << QByteArray(R"({"endpoint": "set_limits", "status": 500})")
                                   << QStringLiteral("set_limits") << -1 << 500 << QByteArray();
    // The fault sits on another endpoint, so none of the requests sent meets it. With 0 tries the
    // loop in faults() does not run, and the fault is still active at the end.
    QTest::newRow("other endpoint untouched") << QByteArray(R"({"endpoint": "get_values", "status": 500})")
                                              << QStringLiteral("is_online") << 0 << 200 << QByteArray();
}

void TestSim::faults()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, endpoint);
    QFETCH(int, faultedRequests);
    QFETCH(int, faultStatus);
    QFETCH(QByteArray, faultBody);

    QVERIFY(startSim());
    // A request that would succeed without a fault, so any other status comes from the fault.
    const auto send = [&] {
        if (endpoint == QLatin1String("is_online"))
            return backend(QStringLiteral("/is_online"), {});
        if (endpoint == QLatin1String("get_group_info"))
            return backend(QStringLiteral("/ubra/get_group_info/g1"), {});
        if (endpoint == QLatin1String("get_values"))
            return values({QStringLiteral("WB-0001")});
        return setLimits(limitJson(QStringLiteral("WB-0001"), 10));
    };

    const SimProcess::Reply added = m_sim->request("POST", QStringLiteral("/sim/faults"), fault);
    QCOMPARE(added.status, 201);
    QVERIFY(added.json.value(QStringLiteral("id")).toInt() > 0);

    // -1 in the data means that the fault has no count. Three requests show that it lasts, and
    // then it has to be deleted.
    const int tries = faultedRequests < 0 ? 3 : faultedRequests;
    for (int i = 0; i < tries; ++i) {
        const SimProcess::Reply reply = send();
        QCOMPARE(reply.status, faultStatus);
        if (!faultBody.isEmpty())
            QCOMPARE(reply.body, faultBody);
    }
    if (faultedRequests < 0) {
        const SimProcess::Reply cleared = m_sim->request("DELETE", QStringLiteral("/sim/faults"));
        QCOMPARE(cleared.status, 200);
        // One fault was set up, so one must be reported as removed.
        QCOMPARE(cleared.json.value(QStringLiteral("removed")).toInt(), 1);
    }

    // Afterwards the normal answer, and a limit that got through was applied.
    const SimProcess::Reply normal = send();
    QCOMPARE(normal.status, 200);
    // Group info has no "success" member, so it reads as false there even in a normal answer.
    QCOMPARE(normal.json.value(QStringLiteral("success")).toBool(), endpoint != QLatin1String("get_group_info"));
    if (endpoint == QLatin1String("set_limits"))
        QCOMPARE(wallboxState(QStringLiteral("WB-0001")).value(QStringLiteral("limits_received")).toInt(), 1);

    const QJsonObject faultState = simState().value(QStringLiteral("faults")).toObject();
    // A fault that has used up its count is gone from the list, as is a deleted one. Only the row
    // with 0 requests leaves its fault in place.
    QCOMPARE(faultState.value(QStringLiteral("active")).toArray().size(), faultedRequests == 0 ? 1 : 0);
    // Counts the requests that were hit, not the faults: 3 for the row that is cleared, 0 for the
    // untouched endpoint.
    QCOMPARE(faultState.value(QStringLiteral("applied")).toInt(), tries);
}

void TestSim::delayFault()
{
    QVERIFY(startSim());
    // Two faults on the same endpoint, each for one request. They are used in the order added, one
    // per request: first 400 ms with the normal answer, then 300 ms with status 500.
    QCOMPARE(m_sim->request("POST", QStringLiteral("/sim/faults"),
                            QByteArray(R"({"endpoint": "get_values", "delay_ms": 400, "count": 1})")).status, 201);
    QCOMPARE(m_sim->request("POST", QStringLiteral("/sim/faults"),
                            QByteArray(R"({"endpoint": "get_values", "delay_ms": 300, "status": 500, "count": 1})")).status, 201);

    QElapsedTimer timer;
    timer.start();
    SimProcess::Reply reply = values({QStringLiteral("WB-0001")});
    // Only a lower bound, because a busy machine may add any amount of time. The status 200 below
    // shows that the second fault was not applied as well.
    QVERIFY2(timer.elapsed() >= 400, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.json.value(QStringLiteral("values")).toObject().contains(QStringLiteral("WB-0001")));

    timer.restart();
    reply = values({QStringLiteral("WB-0001")});
    QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(reply.status, 500);

    // Both counts are used up, so the third request is answered normally.
    QCOMPARE(values({QStringLiteral("WB-0001")}).status, 200);
    QVERIFY(simState().value(QStringLiteral("faults")).toObject().value(QStringLiteral("active")).toArray().isEmpty());
}

void TestSim::neverFaultHoldsUntilCleared()
{
    QVERIFY(startSim());
    // The number of requests that the simulator is holding back at the moment.
    const auto held = [this] {
        return simState().value(QStringLiteral("faults")).toObject().value(QStringLiteral("held")).toInt();
    };
    QCOMPARE(m_sim->request("POST", QStringLiteral("/sim/faults"), QByteArray(R"({"endpoint": "get_values", "never": true})")).status, 201);

    const QByteArray body = jsonText({{QStringLiteral("secret"), secret},
                                      {QStringLiteral("evse_ids"), QJsonArray{QStringLiteral("WB-0001")}}});
    // Sent without waiting, so all three are open together. QNetworkAccessManager uses up to six
    // connections to a host, which leaves room for the requests sent meanwhile; more held requests
    // could block those in the client.
    QList<QNetworkReply *> pending;
    for (int i = 0; i < 3; ++i)
        pending << m_sim->send("POST", QStringLiteral("/ubra/get_values/g1"), body, {{QByteArrayLiteral("Authorization"), token}});
    // Waits until the simulator has them all. Otherwise the check below that none has finished
    // could pass merely because they had not arrived yet.
    QTRY_COMPARE_WITH_TIMEOUT(held(), 3, 10000);

    // Everything else goes on meanwhile.
    QCOMPARE(backend(QStringLiteral("/is_online"), {}).status, 200);
    QCOMPARE(setLimits(limitJson(QStringLiteral("WB-0001"), 10)).status, 200);
    QVERIFY(advance(1));
    for (QNetworkReply *reply : pending)
        QVERIFY(!reply->isFinished());

    // Deleting the fault also releases what it holds, and the requests then get their normal
    // answer instead of an error.
    QCOMPARE(m_sim->request("DELETE", QStringLiteral("/sim/faults?endpoint=get_values")).status, 200);
    for (QNetworkReply *reply : pending) {
        // wait() schedules the reply for deletion, so the pointers in pending must not be used
        // after this loop.
        const SimProcess::Reply released = SimProcess::wait(reply);
        QVERIFY(released.finished);
        QCOMPARE(released.status, 200);
        QVERIFY(released.json.value(QStringLiteral("values")).toObject().contains(QStringLiteral("WB-0001")));
    }
    QCOMPARE(held(), 0);

    // A "never" fault with a count holds only that many; the next request is answered.
    QCOMPARE(m_sim->request("POST", QStringLiteral("/sim/faults"),
                            QByteArray(R"({"endpoint": "get_values", "never": true, "count": 1})")).status, 201);
    QNetworkReply *first = m_sim->send("POST", QStringLiteral("/ubra/get_values/g1"), body,
                                       {{QByteArrayLiteral("Authorization"), token}});
    // The first request must have used up the count before the next one is sent, or the wrong one
    // of the two would be held.
    QTRY_COMPARE_WITH_TIMEOUT(held(), 1, 10000);
    QCOMPARE(values({QStringLiteral("WB-0001")}).status, 200);
    QVERIFY(!first->isFinished());
    QCOMPARE(m_sim->request("DELETE", QStringLiteral("/sim/faults")).status, 200);
    QCOMPARE(SimProcess::wait(first).status, 200);
}

void TestSim::neverFaultEndsWhenSimStops()
{
    QVERIFY(startSim());
    // "all" covers the backend endpoints. The calls under /sim are still answered, and the test
    // needs them to see that its request is held.
    QCOMPARE(m_sim->request("POST", QStringLiteral("/sim/faults"), QByteArray(R"({"endpoint": "all", "never": true})")).status, 201);
    // A client of its own: stop() drops the connections of the sim's client.
    QNetworkAccessManager client;
    QUrl url = m_sim->baseUrl();
    url.setPath(QStringLiteral("/is_online"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", token);
    QNetworkReply *reply = client.post(request, jsonText({{QStringLiteral("secret"), secret}}));
    // The request must be held before the stop, as that is the situation under test.
    QTRY_COMPARE_WITH_TIMEOUT(simState().value(QStringLiteral("faults")).toObject().value(QStringLiteral("held")).toInt(), 1, 10000);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(m_sim->stop(), 0);
    // Shorter than the 15 s that SimProcess grants for stopping: a held request must not delay the
    // end.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    const SimProcess::Reply ended = SimProcess::wait(reply);
    // The client must notice the end of the connection by itself and not run into the timeout of
    // wait(). Whatever it gets must not look like success.
    QVERIFY(ended.finished);
    QVERIFY(ended.status != 200);
}

// ---------------------------------------------------------------------------------------------
// Logging and HTTPS

void TestSim::logLines()
{
    QVERIFY(startSim());
    // Four requests with different outcomes. They are sent one after the other, so their log lines
    // come in this order.
    QCOMPARE(values({QStringLiteral("WB-0001")}).status, 200);
    QCOMPARE(m_sim->request("POST", QStringLiteral("/is_online"), R"({"secret": "wrong-secret-value"})",
                            {{QByteArrayLiteral("Authorization"), token}}).status, 403);
    // The right token behind a wrong scheme word: it is refused, and the log must still not show
    // it.
    QCOMPARE(m_sim->request("POST", QStringLiteral("/is_online"), jsonText({{QStringLiteral("secret"), secret}}),
                            {{QByteArrayLiteral("Authorization"), "Bearer " + token}}).status, 401);
    QCOMPARE(admin("GET", QStringLiteral("/sim/state")).status, 200);
    // Stopping first makes the log complete, since stop() collects the rest of standard error
    // after the process has ended.
    QCOMPARE(m_sim->stop(), 0);

    const QString log = QString::fromUtf8(m_sim->standardError());
    QVERIFY(!log.contains(secret));
    QVERIFY(!log.contains(QString::fromLatin1(token)));
    // A wrong secret must not be logged either; it may be a real one with a typing mistake.
    QVERIFY(!log.contains(QStringLiteral("wrong-secret-value")));

    const QString time = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
    const QStringList expected{QStringLiteral("POST /ubra/get_values/g1 200"), QStringLiteral("POST /is_online 403"),
                               QStringLiteral("POST /is_online 401"), QStringLiteral("GET /sim/state 200")};
    QStringList requestLines;
    // The program's own messages start with its name. What remains are the request lines.
    for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("ubra-sim:")))
            requestLines << line;
    }
    // Also keeps the index in the loop below within range.
    QCOMPARE(requestLines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // Time, method, path, status and duration with one decimal, for example "... POST
        // /is_online 403 1.2 ms". The anchors make sure that nothing else is on the line.
        const QRegularExpression shape(QStringLiteral("^%1 %2 \\d+\\.\\d ms$").arg(time, QRegularExpression::escape(expected.at(i))));
        QVERIFY2(shape.match(requestLines.at(i)).hasMatch(), qPrintable(requestLines.at(i)));
    }
}

void TestSim::https()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    TestCertificates certificates;
    QVERIFY2(certificates.create(), qPrintable(certificates.errorText()));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile cert(dir.filePath(QStringLiteral("server.pem")));
    QFile key(dir.filePath(QStringLiteral("server.key")));
    QVERIFY(cert.open(QIODevice::WriteOnly) && key.open(QIODevice::WriteOnly));
    cert.write(certificates.serverCertificate().toPem());
    key.write(certificates.serverKey().toPem());
    // Both files must be completely on disk before the simulator reads them at its start.
    cert.close();
    key.close();

    QVERIFY(startSim({QStringLiteral("--tls-cert"), cert.fileName(), QStringLiteral("--tls-key"), key.fileName()}));
    // The start-up line announces https, and SimProcess takes its base URL from there, so its
    // requests would use TLS as well.
    QCOMPARE(m_sim->baseUrl().scheme(), QStringLiteral("https"));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the system's certificate authorities with the test CA, for this request alone.
    tls.setCaCertificates(QSslCertificate::fromPath(certificates.caFile()));
    QUrl url = m_sim->baseUrl();
    url.setPath(QStringLiteral("/ubra/get_group_info/g1"));
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", token);
    // Uses the sim's client directly, because send() has no way to pass a TLS configuration.
    const SimProcess::Reply reply = SimProcess::wait(
        m_sim->network()->post(request, jsonText({{QStringLiteral("secret"), secret}})));
    QVERIFY2(reply.error == QNetworkReply::NoError, qPrintable(QString::number(reply.error)));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json.value(QStringLiteral("evse_ids")).toObject().size(), 4);

    // Without the test CA the certificate is refused, as the plugin would. A client of its own,
    // so that no encrypted connection is reused.
    QNetworkAccessManager client;
    // No configuration is set, so Qt's default authorities apply, and the test CA is not one of
    // them.
    QNetworkRequest untrusted(url);
    untrusted.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    untrusted.setRawHeader("Authorization", token);
    const SimProcess::Reply refused = SimProcess::wait(client.post(untrusted, jsonText({{QStringLiteral("secret"), secret}})));
    // The handshake fails before any HTTP is exchanged, so there is no status at all, and the
    // reason is in the error.
    QCOMPARE(refused.status, 0);
    QVERIFY(refused.error != QNetworkReply::NoError);
}

// Runs with a QCoreApplication: the network code needs an event loop, but no display.
QTEST_GUILESS_MAIN(TestSim)
#include "tst_sim.moc"
