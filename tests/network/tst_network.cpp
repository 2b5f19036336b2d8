// SPDX-License-Identifier: GPL-3.0-or-later
// NetworkHandler against a real HTTP(S) server on 127.0.0.1: the requests it forms, every
// outcome of every endpoint with its exact log lines and signals, the failure causes, the API
// token, the deadline and the size cap against answers that never end, answers that cannot be
// used, bounded debug lines, answers that overtake each other, replies under way, connections
// kept or closed after an answer, proxy variables, and TLS.
// JsonAnswer, the reader of the answers, has its own table. cleanup() checks after every test
// that no log line shows the group secret, the API token or a URL password.
#include "apitoken.h"
#include "floodserver.h"
#include "jsonanswer.h"
#include "networkhandler.h"
#include "streamingserver.h"
#include "testcertificates.h"
#include "testhttpserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives NetworkHandler through its public calls against small local servers and compares log
// lines, signals and bytes on the wire with expected texts. The data functions give the rows; the
// test functions start a server, point a handler at it, run an operation and let the event loop
// turn until the answer has been handled. Two lists carry the results: s_log, filled by the
// message handler that initTestCase() installs, and m_events, filled by recordSignals(). init()
// empties both before a row, and many tests clear s_log again once the request is sent, so that
// only the answer's lines are compared.
Q_DECLARE_METATYPE(TestHttpServer::Response)
Q_DECLARE_METATYPE(ApiToken::Status)

namespace {

// Lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 with hyphens between them. The rows
// of apiToken_data() show that this form is demanded: the same digits in upper case, without
// hyphens or with a hyphen moved count as malformed.
const QByteArray token = "0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0";
// cleanup() searches the log for this text and for the token and the password. They must stay
// texts that no ordinary log line would contain by chance, or the search would report a leak that
// is none.
const QString secret = QStringLiteral("Gr0up-S3cret-7731");
const QString password = QStringLiteral("Pa55-w0rd-9a");

// Ubra lines as "D text" or "W text"; everything else goes on to Qt's handler.
QStringList s_log;
// Set by initTestCase() from what qInstallMessageHandler() returns. captureMessage() calls it
// without a null check, so it has to be set before a message of another category arrives.
QtMessageHandler s_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Compares the text of the category, not the pointer, since each place that logs may hold its
    // own copy. A debug message becomes "D "; a message of any other type, a critical one too,
    // becomes "W ".
    if (qstrcmp(context.category, "Ubra") == 0) {
        s_log.append((type == QtDebugMsg ? QStringLiteral("D ") : QStringLiteral("W ")) + message);
        return;
    }
    // Qt Test prints through the handler that was there before, so passing the rest on keeps its
    // own output and messages such as the qInfo() line of repeatedKeysDoNotLeak().
    s_previousHandler(type, context, message);
}

// The failure warning of a reply handler, for the expected rows.
QString failure(const char *firstText, const char *error, int code, const QString &errorString)
{
    // The two blanks after "Error:" and the blank before each line break are part of the text:
    // QDebug puts a blank between the items it writes. The error string is filled in last, so that
    // a percent sign followed by a digit in it is not taken for a place that a later arg() fills.
    return QStringLiteral("W %1 Error:  QNetworkReply::%2 \n Error code:  %3 \n Error reply:  \"%4\"")
        .arg(QString::fromLatin1(firstText), QString::fromLatin1(error))
        .arg(code)
        .arg(errorString);
}

// The failure warning for an answer that arrived but cannot be used.
QString unusable(const char *firstText, int code, const QString &problem)
{
    // QDebug writes a QString in quotes and escapes the quotes inside it, so the problem text is
    // escaped here: it has no "evse_ids" object is expected as it has no \"evse_ids\" object.
    // failure() does not escape, so a row that calls it directly with a quote in the text must
    // bring the backslash itself, as the brotli row does.
    return failure(firstText, "ProtocolFailure", code,
                   QStringLiteral("The answer cannot be used: %1").arg(QString(problem).replace("\"", "\\\"")));
}

// The first text of each operation's failure warning. The line break at the end belongs to it:
// failure() puts " Error:" after it, which therefore starts the second line of the message.
const char isOnlineFailed[] = "isOnline() - OCPP Daemon is not online.\n";
const char groupInfoFailed[] = "getConnectedInfra() - Could not get info about connected devices.\n";
const char valuesFailed[] = "getEvseValues() - Could not get info about EVSE values.\n";
const char limitsFailed[] = "setProfileChargePowerLimit() - Could not set profile power limit.\n";

// Events of the new failure signals, as recordSignals() writes them.
QString infraFailed(const char *failure)
{
    // Builds the text that recordSignals() itself appends, so an expectation and a recorded event
    // cannot differ in spelling. infraFailed("BadAnswer") gives infraInfoFailed(BadAnswer).
    return QStringLiteral("infraInfoFailed(%1)").arg(QString::fromLatin1(failure));
}
const QString valuesFailedEvent = QStringLiteral("valuesFailed()");
// start() sends these limits.
const QString limitsFailedEvent = QStringLiteral(R"(chargeLimitsFailed({"wb1":{"unit":"A","value":16}}))");

QString compact(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, whatever order they were written in: {"value": 16,
    // "unit": "A"} comes out as {"unit":"A","value":16}. Expected events have to be written in
    // sorted order and without blanks.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject parse(const QByteArray &json)
{
    // A text that is not valid JSON, or whose outermost value is not an object, gives an empty
    // object and no error. A typing mistake in a literal passed to it therefore shows up as
    // missing members, not as a failed parse.
    return QJsonDocument::fromJson(json).object();
}

// Status line with status 0, then less body than announced. HTTP has no status 0: this is no
// HTTP answer at all, whatever the rest says.
const QByteArray statusZeroCutShort = "HTTP/1.1 0 Zero\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 100\r\n\r\n{\"succ";
// The same with status 200: an answer whose head arrived, and whose body did not.
const QByteArray cutShort = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Content-Length: 100\r\n\r\n{\"succ";

// The largest values answer a real group gives: 32 wallboxes with ids of 255 characters and
// every member at its longest, indented as a pretty-printing backend would.
QByteArray largestValuesAnswer()
{
    QJsonObject values;
    for (int i = 0; i < 32; ++i) {
        // Pads the number on the left to 255 characters: 7 becomes 254 times "w" and then "7", and
        // 31 becomes 253 times "w" and then "31". The ids stay distinct, so the object really
        // holds 32 entries.
        const QString id = QStringLiteral("%1").arg(i, 255, 10, QLatin1Char('w'));
        values.insert(id, QJsonObject{{"timestamp", "2024-12-31T23:59:59.999+14:00"},
                                      {"phase_1", -1.7976931348623157e308},
                                      {"phase_2", -1.7976931348623157e308},
                                      {"phase_3", -1.7976931348623157e308},
                                      {"meter_value", -1.7976931348623157e308},
                                      {"status", "SuspendedEVSE"}});
    }
    return QJsonDocument(QJsonObject{{"success", true}, {"values", values}}).toJson(QJsonDocument::Indented);
}

// A values answer that repeats one object-valued key, the answer that leaked in Qt's parser.
QByteArray repeatedKeyAnswer(int repeats)
{
    // The opening takes 29 bytes, the first entry 64 and the comma with its blank 2, so the second
    // "wb1" starts at byte 95. repeatedKeysDoNotLeak() expects that number in the warning; a
    // change to the text here moves it.
    QByteArray answer = "{\"success\": true, \"values\": {";
    for (int i = 0; i < repeats; ++i)
        answer += QByteArray(i ? ", " : "") + "\"wb1\": {\"status\": \"Charging\", \"phase_1\": 16.0, \"meter_value\": 1}";
    return answer + "}}";
}

// {"values": {"wb1": {}}} as gzip writes it (gzip -n).
QByteArray gzippedValues()
{
    // The length is given because the data has zero bytes in it: without it QByteArray would stop
    // at the first one. The row in outcomes_data() that sends this announces the same 40 bytes as
    // its Content-Length.
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x4b\xcc\x29\x4d\x2d\x56\xb2\x52\xa8"
                      "\x56\x2a\x4f\x32\x04\xd1\xb5\xb5\xb5\x00\xfa\x39\x6c\xc1\x17\x00\x00\x00",
                      40);
}

// As a debug line shows it: "QJsonObject({...})".
QString debugForm(const QJsonObject &object)
{
    QString text;
    // The temporary QDebug flushes into text when it is destroyed at the end of this statement, so
    // text is complete before it is returned. nospace() keeps QDebug from adding separators of its
    // own.
    QDebug(&text).nospace() << object;
    return text;
}

qint64 residentBytes()
{
    // Reads the line "VmRSS:  12345 kB": the first 6 characters are cut off, the number is taken
    // up to the blank and multiplied by 1024, here 12,641,280 bytes. Where the system has no such
    // file the result is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The whole file is read at once because files under /proc report a size of 0, which makes a
    // loop on atEnd() stop before the first line.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

// Qt Test runs each private slot as a test, calling the slot of the same name with _data first to
// fill the table and then the test once per row. init() runs before a row and cleanup() after it,
// so state in m_events, s_log and the environment does not reach the next row. A new test needs
// its declaration here as a private slot, or it is not run.
class TestNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestUrl_data();
    void requestUrl();
    void request_data();
    void request();
    void callerObjectsUnchanged();
    void sendRequestPostSetsSecret();
    void serverInfoReplaced();

    void outcomes_data();
    void outcomes();
    void requestBeforeServerInfo_data();
    void requestBeforeServerInfo();
    void failureText_data();
    void failureText();

    void deadline_data();
    void deadline();
    void sizeCap_data();
    void sizeCap();
    void endlessAnswer_data();
    void endlessAnswer();
    void floodTakenBounded_data();
    void floodTakenBounded();

    void jsonAnswer_data();
    void jsonAnswer();
    void repeatedKeysDoNotLeak();
    void debugLinesBounded_data();
    void debugLinesBounded();

    void apiToken_data();
    void apiToken();
    void noValidToken_data();
    void noValidToken();
    void setApiToken();

    void overtakenValues_data();
    void overtakenValues();
    void deleteWithRequestUnderWay_data();
    void deleteWithRequestUnderWay();
    void connectionAfterAnswer_data();
    void connectionAfterAnswer();
    void proxyEnvironmentIgnored();

    void passwordNotLogged();
    void https_data();
    void https();

private:
    // The default is the deadline that production code gets; tests of the deadline pass a shorter
    // one, in milliseconds. The handler is owned by the test, so it goes when the test function
    // returns, and on an early return from a failed check as well.
    std::unique_ptr<NetworkHandler> newHandler(int deadline = NetworkHandler::DefaultDeadline);
    void recordSignals(NetworkHandler *handler);
    void start(NetworkHandler *handler, const QString &operation);
    void clearTokenEnvironment();

    // Made once for the whole run in initTestCase() and used only by https(). It lives as long as
    // the test object, so the path from caFile() stays valid in each row.
    TestCertificates m_certificates;
    // One list for the signals of all kinds, so that their order is compared too: for a refused
    // connection ocppDaemonStatus(false) has to come before infraInfoFailed(Unreachable).
    QStringList m_events;
};

void TestNetwork::initTestCase()
{
    // Installed before the first NetworkHandler exists, so that lines from its constructor are
    // caught as well; https() compares those.
    s_previousHandler = qInstallMessageHandler(captureMessage);
    // Debug output of a category can be switched off by the environment or by its default. Without
    // this rule the "D" lines might be missing and the exact comparisons of s_log would fail.
    QLoggingCategory::setFilterRules(QStringLiteral("Ubra.debug=true"));
    // A failed QVERIFY in initTestCase() makes Qt Test skip the test functions, so https() does
    // not run without its certificates.
    QVERIFY2(m_certificates.create(), qPrintable(m_certificates.errorText()));
    // Variables set in the shell of whoever runs the tests must not decide the outcome:
    // NetworkHandler's default constructor and ApiToken::fromEnvironment() take their values from
    // them.
    clearTokenEnvironment();
    qunsetenv("UBRA_CA_FILE");
}

void TestNetwork::init()
{
    // Needed because s_log is a global and m_events a member of the one test object: both outlive
    // a row.
    s_log.clear();
    m_events.clear();
}

void TestNetwork::cleanup()
{
    // Looks at the lines logged since the list was last cleared. qAsConst() keeps the range-for
    // loop from detaching the shared list, which would copy it. The failing line is printed, so a
    // leak can be traced to the place that logs it.
    for (const QString &line : qAsConst(s_log)) {
        QVERIFY2(!line.contains(secret), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(token)), qPrintable(line));
        QVERIFY2(!line.contains(password), qPrintable(line));
    }
    // The tests set these with qputenv(), which changes the whole process. Unset here, they are
    // gone before the next row even when the test function returned early from a failed check.
    clearTokenEnvironment();
    qunsetenv("UBRA_CA_FILE");
}

std::unique_ptr<NetworkHandler> TestNetwork::newHandler(int deadline)
{
    // The token comes as an argument and the list of extra CA certificates is empty, so a test
    // with this handler does not depend on the environment. Tests of the environment itself,
    // noValidToken() and https(), use the default constructor instead.
    return std::make_unique<NetworkHandler>(ApiToken::fromText(token), QList<QSslCertificate>(), deadline);
}

void TestNetwork::recordSignals(NetworkHandler *handler)
{
    // The connections have this as their context and append to m_events in the order in which the
    // signals are emitted. Call it before the request starts; a signal emitted earlier is not
    // recorded.
    connect(handler, &NetworkHandler::daemonReachable, this, [this](bool state) {
        m_events << QStringLiteral("daemonReachable(%1)").arg(state ? "true" : "false");
    });
    connect(handler, &NetworkHandler::infraInfoReceived, this, [this](const QJsonObject &evseIds) {
        m_events << QStringLiteral("infraInfoReceived(%1)").arg(compact(evseIds));
    });
    connect(handler, &NetworkHandler::valuesReceived, this, [this](const QJsonObject &values) {
        m_events << QStringLiteral("valuesReceived(%1)").arg(compact(values));
    });
    connect(handler, &NetworkHandler::ocppDaemonStatus, this, [this](bool isOnline) {
        m_events << QStringLiteral("ocppDaemonStatus(%1)").arg(isOnline ? "true" : "false");
    });
    connect(handler, &NetworkHandler::infraInfoFailed, this, [this](NetworkHandler::Failure failure) {
        // valueToKey() turns the number back into the enumerator's name, so an event reads
        // infraInfoFailed(TokenRefused) and a failed comparison shows a word, not a number.
        m_events << infraFailed(QMetaEnum::fromType<NetworkHandler::Failure>().valueToKey(int(failure)));
    });
    connect(handler, &NetworkHandler::valuesFailed, this, [this]() { m_events << valuesFailedEvent; });
    // The signal hands back the limits that could not be set, so the event shows whether they are
    // those of the failed request, without the secret that was added to the body.
    connect(handler, &NetworkHandler::chargeLimitsFailed, this, [this](const QJsonObject &limits) {
        m_events << QStringLiteral("chargeLimitsFailed(%1)").arg(compact(limits));
    });
}
void TestNetwork::start(NetworkHandler *handler, const QString &operation)
{
    if (operation == QLatin1String("isOnline")) {
        handler->isOnline();
    } else if (operation == QLatin1String("groupInfo")) {
        handler->getConnectedInfra();
    } else if (operation == QLatin1String("values")) {
        // Asks for "wb1" alone. Most answers in the tables name the same id, but what is delivered
        // comes from the answer, not from this list: a row may answer with other ids.
        handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    } else {
        // Reached for "limits" and for any name the branches above do not know. The values are
        // those of limitsFailedEvent, so the two must be changed together.
        QJsonObject limits = parse(R"({"wb1": {"value": 16, "unit": "A"}})");
        handler->setProfileChargePowerLimit(limits);
    }
}

void TestNetwork::clearTokenEnvironment()
{
    qunsetenv("UBRA_API_TOKEN");
    qunsetenv("UBRA_API_TOKEN_FILE");
}

void TestNetwork::requestUrl_data()
{
    QTest::addColumn<QString>("baseSuffix");
    // The group id is given as a user would type it. expectedPath is the encoded form on the wire
    // and loggedPath the readable form in the debug line, so that both can be checked for the same
    // id.
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("expectedPath");
    QTest::addColumn<QString>("loggedPath");

    // The path of the configured URL is replaced, not extended: with "/api" the request still goes
    // to /ubra/get_values/g1. The next row shows the same for a longer path that ends in a slash.
    QTest::newRow("values: base path dropped") << "/api" << "g1" << "values" << QByteArray("/ubra/get_values/g1")
                                               << "/ubra/get_values/g1";
    QTest::newRow("group info: base path with trailing slash dropped")
        << "/api/v1/" << "g1" << "groupInfo" << QByteArray("/ubra/get_group_info/g1") << "/ubra/get_group_info/g1";
    // The query of the configured URL goes with the request, its encoding untouched: a%20b stays
    // a%20b and is not encoded a second time. The debug line shows the path alone, so what a query
    // holds is not logged there.
    QTest::newRow("limits: query kept") << "/api?site=north&x=a%20b" << "g1" << "limits"
                                        << QByteArray("/ubra/set_limits/g1?site=north&x=a%20b")
                                        << "/ubra/set_limits/g1";
    // This endpoint is asked for the backend as a whole, so its path is the same whichever group
    // is configured.
    QTest::newRow("is online: no group id, query kept") << "/api?site=north" << "g1" << "isOnline"
                                                        << QByteArray("/is_online?site=north") << "/is_online";
    // An empty group id is not refused by the client. The path then ends in its slash, and the
    // backend has to answer for it.
    QTest::newRow("group info: empty group id") << "" << "" << "groupInfo" << QByteArray("/ubra/get_group_info/")
                                                << "/ubra/get_group_info/";
    QTest::newRow("values: empty group id") << "" << "" << "values" << QByteArray("/ubra/get_values/")
                                            << "/ubra/get_values/";
    QTest::newRow("limits: empty group id") << "" << "" << "limits" << QByteArray("/ubra/set_limits/")
                                            << "/ubra/set_limits/";
    QTest::newRow("values: percent sign stands for itself") << "" << "50%off" << "values"
                                                            << QByteArray("/ubra/get_values/50%25off")
                                                            << "/ubra/get_values/50%off";
    // The id is literal text: were "%41" read as an escape, "g%41" would ask for the group "gA".
    // The percent sign itself is encoded, which gives g%2541.
    QTest::newRow("values: percent escape is not decoded") << "" << "g%41" << "values"
                                                           << QByteArray("/ubra/get_values/g%2541")
                                                           << "/ubra/get_values/g%41";
    QTest::newRow("group info: spaces encoded") << "" << "my group 1" << "groupInfo"
                                                << QByteArray("/ubra/get_group_info/my%20group%201")
                                                << "/ubra/get_group_info/my group 1";
    // Left as they are, "?" would start the query and "#" the fragment, and the rest of the id
    // would be lost from the path. Encoded as %3F and %23 they stay in it, and the real query of
    // the base URL follows after them.
    QTest::newRow("values: question mark and hash stay in the path")
        << "?site=north" << "g?a=1#f" << "values" << QByteArray("/ubra/get_values/g%3Fa=1%23f?site=north")
        << "/ubra/get_values/g?a=1#f";
    // With its slashes encoded as %2F the id "a/../b" remains one segment. Sent as typed, it could
    // be resolved like a file path to /ubra/set_limits/b, which is another group.
    QTest::newRow("limits: slash stays in the group's segment")
        << "" << "a/../b" << "limits" << QByteArray("/ubra/set_limits/a%2F..%2Fb") << "/ubra/set_limits/a/../b";
    // The letter is sent as its two UTF-8 bytes, C3 and BC, each percent-encoded; the log keeps
    // the letter.
    QTest::newRow("values: non-ASCII group id") << "" << QString::fromUtf8("grüppe") << "values"
                                                << QByteArray("/ubra/get_values/gr%C3%BCppe")
                                                << QString::fromUtf8("/ubra/get_values/grüppe");
}

void TestNetwork::requestUrl()
{
    QFETCH(QString, baseSuffix);
    QFETCH(QString, groupId);
    QFETCH(QString, operation);
    QFETCH(QByteArray, expectedPath);
    QFETCH(QString, loggedPath);

    TestHttpServer server;
    QVERIFY(server.listen());
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString() + baseSuffix, groupId, secret);
    // setServerInfo() logs the full URL, so the list is emptied after it. The indexes used below
    // count from the operation's first own line.
    s_log.clear();
    start(handler.get(), operation);

    // Client and server share this thread, so the event loop has to turn before the request can
    // arrive. QTRY_COMPARE does that and repeats the comparison until it holds or its time is up.
    QTRY_COMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).method, QByteArray("POST"));
    QCOMPARE(server.requests().at(0).path, expectedPath);
    QCOMPARE(server.requests().at(0).header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(server.serverPort()));
    QCOMPARE(s_log.value(1), QStringLiteral("D Send Post Request \"%1\"").arg(loggedPath));
}

void TestNetwork::request_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("groupSecret");
    QTest::addColumn<QJsonArray>("devices");
    QTest::addColumn<QJsonObject>("limits");
    QTest::addColumn<QString>("expectedDebug");
    QTest::addColumn<QByteArray>("expectedBody");

    const QString s = secret;
    // The expected bodies are byte for byte what QJsonDocument writes in its indented form: four
    // blanks per level and a line break at the end. A change to the compact form would fail here
    // although the JSON means the same.
    QTest::newRow("is online: secret only")
        << "isOnline" << s << QJsonArray() << QJsonObject() << "D Check if the OCPP daemon is running."
        << QByteArray("{\n    \"secret\": \"" + s.toUtf8() + "\"\n}\n");
    QTest::newRow("group info: secret only")
        << "groupInfo" << s << QJsonArray() << QJsonObject() << "D Get info about connected WBs."
        << QByteArray("{\n    \"secret\": \"" + s.toUtf8() + "\"\n}\n");
    // The member is sent even when it is empty, so the backend sees an empty secret and not a
    // missing one.
    QTest::newRow("group info: empty secret still sent")
        << "groupInfo" << QString() << QJsonArray() << QJsonObject() << "D Get info about connected WBs."
        << QByteArray("{\n    \"secret\": \"\"\n}\n");
    // Arrays keep their order, so "wb2" stays in front of "wb1", while the members of the object
    // are sorted, which puts "evse_ids" in front of "secret".
    QTest::newRow("values: ids in the caller's order, keys sorted")
        << "values" << s << QJsonArray{QStringLiteral("wb2"), QStringLiteral("wb1")} << QJsonObject()
        << "D Get info EVSE values."
        << QByteArray("{\n    \"evse_ids\": [\n        \"wb2\",\n        \"wb1\"\n    ],\n    \"secret\": \"" + s.toUtf8()
                      + "\"\n}\n");
    // Qt writes an empty array in indented form with a line break between its brackets, hence the
    // two lines.
    QTest::newRow("values: no wallboxes gives an empty array")
        << "values" << s << QJsonArray() << QJsonObject() << "D Get info EVSE values."
        << QByteArray("{\n    \"evse_ids\": [\n    ],\n    \"secret\": \"" + s.toUtf8() + "\"\n}\n");
    // "wb2" is given first and sent second, since the object sorts its keys. 16.5 keeps its
    // fraction and a limit of 0, which stops charging, is written as a number and not left out.
    QTest::newRow("limits: stop and a fractional current")
        << "limits" << s << QJsonArray()
        << parse(R"({"wb2": {"value": 0, "unit": "A"}, "wb1": {"value": 16.5, "unit": "A"}})")
        << "D Setting profile charge power limit."
        << QByteArray("{\n    \"limits\": {\n        \"wb1\": {\n            \"unit\": \"A\",\n            \"value\": 16.5\n"
                      "        },\n        \"wb2\": {\n            \"unit\": \"A\",\n            \"value\": 0\n        }\n"
                      "    },\n    \"secret\": \""
                      + s.toUtf8() + "\"\n}\n");
    QTest::newRow("limits: empty object")
        << "limits" << s << QJsonArray() << QJsonObject() << "D Setting profile charge power limit."
        << QByteArray("{\n    \"limits\": {\n    },\n    \"secret\": \"" + s.toUtf8() + "\"\n}\n");
}

void TestNetwork::request()
{
    QFETCH(QString, operation);
    QFETCH(QString, groupSecret);
    QFETCH(QJsonArray, devices);
    QFETCH(QJsonObject, limits);
    QFETCH(QString, expectedDebug);
    QFETCH(QByteArray, expectedBody);

    TestHttpServer server;
    QVERIFY(server.listen());
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), groupSecret);
    s_log.clear();
    // The operations are called directly and not through start(), because the rows bring their own
    // devices and limits.
    if (operation == QLatin1String("isOnline"))
        handler->isOnline();
    else if (operation == QLatin1String("groupInfo"))
        handler->getConnectedInfra();
    else if (operation == QLatin1String("values"))
        handler->getEvseValues(devices);
    else
        handler->setProfileChargePowerLimit(limits);

    // Compared without waiting: this line is logged inside the call, before the event loop turns.
    QCOMPARE(s_log.value(0), expectedDebug);
    QTRY_COMPARE(server.requests().size(), 1);
    const TestHttpServer::Request request = server.requests().at(0);
    QCOMPARE(request.body, expectedBody);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    // The count is checked apart from the value, because a second Authorization header could stand
    // beside the right one unnoticed. The value is the bare token, without a scheme word in front
    // of it.
    QCOMPARE(request.headerCount("Authorization"), 1);
    QCOMPARE(request.header("Authorization"), token);
}

void TestNetwork::callerObjectsUnchanged()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);

    QJsonObject limits = parse(R"({"wb1": {"value": 0, "unit": "A"}})");
    // A copy of a QJsonObject shares its data until one of the two is changed. Were the handler to
    // add a member to limits, limits would get data of its own and this copy would still show the
    // old state.
    const QJsonObject limitsBefore = limits;
    handler->setProfileChargePowerLimit(limits);
    const QJsonArray devices{QStringLiteral("wb1")};
    handler->getEvseValues(devices);

    QCOMPARE(limits, limitsBefore);
    // The secret has to be added to the body that is sent. If it landed in the caller's object it
    // would be shown wherever the caller passes that object on.
    QVERIFY(!limits.contains(QStringLiteral("secret")));
    QCOMPARE(devices, QJsonArray{QStringLiteral("wb1")});
    // Waits for both requests, so the test does not end while one is still on its way.
    QTRY_COMPARE(server.requests().size(), 2);
}

void TestNetwork::sendRequestPostSetsSecret()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);

    // A member "secret" that is already there must be overwritten, not kept: the body starts with
    // "stale" and has to leave with the configured secret, while "x" is untouched.
    QJsonObject data = parse(R"({"secret": "stale", "x": 1})");
    // Written by the callback through a reference, so this variable has to live until the callback
    // has run; the wait on it below sees to that.
    QNetworkReply *handled = nullptr;
    handler->sendRequestPost(QStringLiteral("/custom path"), data, [&handled](QNetworkReply *reply) {
        handled = reply;
    });

    // The body object is the caller's: it now carries the current secret.
    QCOMPARE(data.value(QStringLiteral("secret")).toString(), secret);
    QTRY_VERIFY(handled);
    QCOMPARE(server.requests().at(0).path, QByteArray("/custom%20path"));
    // The answer has been handled by now, so the request was surely recorded and at(0) exists. The
    // body sent is the caller's object as it looks after the call, with both members.
    QCOMPARE(parse(server.requests().at(0).body), data);
}

void TestNetwork::serverInfoReplaced()
{
    TestHttpServer first;
    TestHttpServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    // The delay of 100 ms lets the second request, sent later to the other server, be answered
    // first.
    first.setResponse(TestHttpServer::Response::reply(200, R"({"values": {"old": {}}})").after(100));
    second.setResponse(TestHttpServer::Response::reply(200, R"({"values": {"new": {}}})"));
    auto handler = newHandler();
    recordSignals(handler.get());

    handler->setServerInfo(first.url().toString(), QStringLiteral("g1"), QStringLiteral("first-secret"));
    handler->getEvseValues({});
    // Changes where the next request goes. The one under way keeps the URL, group and secret it
    // was formed with, as the checks of first's request below show.
    handler->setServerInfo(second.url().toString(), QStringLiteral("g2"), secret);
    handler->getEvseValues({});

    // The old request's handler still runs, but its answer is older than the one delivered.
    QTRY_VERIFY(s_log.contains(QStringLiteral("D getEvseValues() - Dropped the answer to request 1 "
                                              "- the answer to the later request 2 came first.")));
    // Holds just the newer values: had the late answer been delivered as well, a second event with
    // "old" would follow, and a caller would show outdated values over fresh ones.
    QCOMPARE(m_events, QStringList{R"(valuesReceived({"new":{}}))"});
    QCOMPARE(first.requests().size(), 1);
    QCOMPARE(first.requests().at(0).path, QByteArray("/ubra/get_values/g1"));
    QCOMPARE(parse(first.requests().at(0).body).value(QStringLiteral("secret")).toString(), QStringLiteral("first-secret"));
    QCOMPARE(second.requests().size(), 1);
    QCOMPARE(second.requests().at(0).path, QByteArray("/ubra/get_values/g2"));
}

void TestNetwork::outcomes_data()
{
    using Response = TestHttpServer::Response;
    QTest::addColumn<QString>("operation");
    // True sends the request to an address where nobody listens; the response of such a row is not
    // used.
    QTest::addColumn<bool>("refused");
    QTest::addColumn<Response>("response");
    // Both lists are compared whole and in order, so a row also states what must not happen: an
    // extra warning or an extra signal fails it.
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QStringList>("expectedSignals");

    // {url} is the request URL, in the error strings of HTTP errors.
    const auto transferError = [](const char *reason) {
        // Qt's wording for an HTTP error status. The port is known only once the server listens,
        // so the URL is left as {url} and filled in by outcomes().
        return QStringLiteral("Error transferring {url} - server replied: %1").arg(QString::fromLatin1(reason));
    };
    const QString refusedText = QStringLiteral("Connection refused");
    const QString closedText = QStringLiteral("Connection closed: Empty reply from server");
    // cutShort announces 100 bytes and sends the 6 bytes {"succ, which leaves 94.
    const QString cutShortText = QStringLiteral("Connection closed: transfer closed with 94 bytes remaining to read");
    const QString ocppDown = QStringLiteral("ocppDaemonStatus(false)");
    const QString wallboxGone = QStringLiteral("D isEvseOnline() - WB likely not connected anymore.");
    const Response statusZero = Response::raw(statusZeroCutShort);
    const QString statusZeroText = QStringLiteral("Unsupported response code in HTTP response");
    const QString redirect = QStringLiteral("it is a redirect, which is not followed");
    // The position counts bytes from 0 and is that of the opening quote of the second key.
    const QString repeatedKey = QStringLiteral("a key repeats in one object (at byte %1)");
    const QString notJson = QStringLiteral("it is not valid JSON (%1 at byte %2)");
    const QByteArray secretText = secret.toUtf8();

    // is online: every failure reports the backend unreachable.
    QTest::newRow("is online: 200 with any body")
        << "isOnline" << false << Response::reply(200, "not json") << QStringList{"D isOnline() - OCPP Daemon is online."}
        << QStringList{"daemonReachable(true)"};
    // What came is an HTTP answer, but one of the 5xx statuses: the daemon counts as reachable
    // only when the request succeeded.
    QTest::newRow("is online: 500") << "isOnline" << false << Response::reply(500)
                                    << QStringList{failure(isOnlineFailed, "InternalServerError", 500,
                                                           transferError("Internal Server Error"))}
                                    << QStringList{"daemonReachable(false)"};
    QTest::newRow("is online: 418") << "isOnline" << false << Response::reply(418)
                                    << QStringList{failure(isOnlineFailed, "ProtocolInvalidOperationError", 418,
                                                           transferError("I'm a teapot"))}
                                    << QStringList{"daemonReachable(false)"};
    QTest::newRow("is online: connection refused")
        << "isOnline" << true << Response() << QStringList{failure(isOnlineFailed, "ConnectionRefusedError", 0, refusedText)}
        << QStringList{"daemonReachable(false)"};
    QTest::newRow("is online: status 0 is no HTTP answer") << "isOnline" << false << statusZero
                                         << QStringList{failure(isOnlineFailed, "ProtocolFailure", 0, statusZeroText)}
                                         << QStringList{"daemonReachable(false)"};
    // A redirect is not an error to Qt, so its reply would otherwise look like a success. It is
    // turned into a ProtocolFailure with the status as its code, for each of the four operations
    // in this table.
    QTest::newRow("is online: a redirect is not the backend's answer")
        << "isOnline" << false << Response::reply(302) << QStringList{unusable(isOnlineFailed, 302, redirect)}
        << QStringList{"daemonReachable(false)"};

    // group info: only an object with an "evse_ids" object is an answer.
    QTest::newRow("group info: two wallboxes")
        << "groupInfo" << false
        << Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 16}, "wb2": {}}, "other": 1})")
        << QStringList{"D getConnectedInfra() - Received information about connected infrastructure."}
        << QStringList{R"(infraInfoReceived({"wb1":{"max_charging_current":16},"wb2":{}}))"};
    QTest::newRow("group info: no wallboxes")
        << "groupInfo" << false << Response::reply(200, R"({"evse_ids": {}})")
        << QStringList{"D getConnectedInfra() - Received information about connected infrastructure."}
        << QStringList{"infraInfoReceived({})"};
    // The answer holds the group secret, so this row also proves, through cleanup(), that the text
    // of an unusable answer does not get into the log. Position 1 is Qt's, just past the "<" that
    // it could not read.
    QTest::newRow("group info: HTML with status 200, echoing the secret")
        << "groupInfo" << false << Response::reply(200, "<html><body>Group " + secretText + "</body></html>", "text/html")
        << QStringList{unusable(groupInfoFailed, 200, notJson.arg("illegal value").arg(1))}
        << QStringList{infraFailed("BadAnswer")};
    // Valid JSON, so the problem is not the syntax but the outermost value. The body below it, a
    // single string, is refused earlier, by Qt's parser, which takes only an object or an array as
    // a document.
    QTest::newRow("group info: body a JSON array") << "groupInfo" << false << Response::reply(200, "[{\"evse_ids\": {}}]")
                                                   << QStringList{unusable(groupInfoFailed, 200, "it is not a JSON object")}
                                                   << QStringList{infraFailed("BadAnswer")};
    QTest::newRow("group info: body a JSON string") << "groupInfo" << false << Response::reply(200, "\"evse_ids\"")
                                                    << QStringList{unusable(groupInfoFailed, 200, notJson.arg("illegal value").arg(1))}
                                                    << QStringList{infraFailed("BadAnswer")};
    // The member has the right name and the wrong type. It gives the same text as a missing
    // member, since in both cases there is no object to deliver.
    QTest::newRow("group info: evse_ids not an object")
        << "groupInfo" << false << Response::reply(200, R"({"evse_ids": ["wb1"]})")
        << QStringList{unusable(groupInfoFailed, 200, "it has no \"evse_ids\" object")}
        << QStringList{infraFailed("BadAnswer")};
    QTest::newRow("group info: evse_ids missing")
        << "groupInfo" << false << Response::reply(200, R"({"evseIds": {"wb1": {}}})")
        << QStringList{unusable(groupInfoFailed, 200, "it has no \"evse_ids\" object")}
        << QStringList{infraFailed("BadAnswer")};
    QTest::newRow("group info: empty body") << "groupInfo" << false << Response::reply(200, "")
                                            << QStringList{unusable(groupInfoFailed, 200, "it is empty")}
                                            << QStringList{infraFailed("BadAnswer")};
    // The redirect is named and not the empty body, so the status is looked at before the content.
    QTest::newRow("group info: 302 with empty body") << "groupInfo" << false << Response::reply(302, "")
                                                     << QStringList{unusable(groupInfoFailed, 302, redirect)}
                                                     << QStringList{infraFailed("BadAnswer")};
    // Byte 17 is the broken one: the 14 bytes {"evse_ids": { are followed by the quote and "wb" at
    // 14 to 16.
    QTest::newRow("group info: invalid UTF-8")
        << "groupInfo" << false << Response::reply(200, "{\"evse_ids\": {\"wb\xff\": {}}}")
        << QStringList{unusable(groupInfoFailed, 200, notJson.arg("invalid UTF8 string").arg(17))}
        << QStringList{infraFailed("BadAnswer")};
    QTest::newRow("group info: the number 1e309") << "groupInfo" << false << Response::reply(200, "1e309")
                                                  << QStringList{unusable(groupInfoFailed, 200, notJson.arg("illegal value").arg(1))}
                                                  << QStringList{infraFailed("BadAnswer")};
    // The number is above what a double can hold. It stands at bytes 46 to 50, and Qt gives the
    // position after it, 51. The answer is refused as a whole, not delivered with an infinite or
    // zero current.
    QTest::newRow("group info: 1e309 as a current")
        << "groupInfo" << false << Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 1e309}}})")
        << QStringList{unusable(groupInfoFailed, 200, notJson.arg("illegal number").arg(51))}
        << QStringList{infraFailed("BadAnswer")};
    // The two objects are levels 1 and 2 and the first "[" stands at byte 21. Level 65 is the 63rd
    // bracket, so it is found at 21 + 62 = 83. The depth has to be checked without recursing into
    // the text, as 100,000 levels could use up the stack.
    QTest::newRow("group info: nested 100,000 deep")
        << "groupInfo" << false
        << Response::reply(200, "{\"evse_ids\": {\"wb1\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}")
        << QStringList{unusable(groupInfoFailed, 200, "it is nested deeper than 64 levels (at byte 83)")}
        << QStringList{infraFailed("BadAnswer")};
    // The first member takes the bytes up to 23, the comma and the blank are 24 and 25, and the
    // second "evse_ids" starts at 26. Keeping either of the two objects would hide wallboxes of
    // the other.
    QTest::newRow("group info: evse_ids twice")
        << "groupInfo" << false << Response::reply(200, R"({"evse_ids": {"wb1": {}}, "evse_ids": {"wb2": {}}})")
        << QStringList{unusable(groupInfoFailed, 200, repeatedKey.arg(26))} << QStringList{infraFailed("BadAnswer")};
    QTest::newRow("group info: a wallbox twice")
        << "groupInfo" << false << Response::reply(200, R"({"evse_ids": {"wb1": {}, "wb1": {"max_charging_current": 6}}})")
        << QStringList{unusable(groupInfoFailed, 200, repeatedKey.arg(25))} << QStringList{infraFailed("BadAnswer")};
    // A status without a rule of its own gets a second warning and leaves ocppDaemonStatus alone.
    // The body would be a usable answer, so the row also shows that an error status wins over what
    // the body says.
    QTest::newRow("group info: 418 is not the backend down")
        << "groupInfo" << false << Response::reply(418, R"({"evse_ids": {"wb1": {}}})")
        << QStringList{failure(groupInfoFailed, "ProtocolInvalidOperationError", 418, transferError("I'm a teapot")),
                       "W getConnectedInfra() - received status code 418"}
        << QStringList{infraFailed("BadAnswer")};
    QTest::newRow("group info: 400") << "groupInfo" << false << Response::reply(400)
                                     << QStringList{failure(groupInfoFailed, "ProtocolInvalidOperationError", 400,
                                                            transferError("Bad Request"))}
                                     << QStringList{ocppDown, infraFailed("BadAnswer")};
    // 401 is about the token, while 403 and 404 below are about the group id or its secret. The
    // user is told a different thing to check in the two cases, see failureText_data().
    QTest::newRow("group info: 401 refuses the token") << "groupInfo" << false << Response::reply(401)
                                                       << QStringList{failure(groupInfoFailed, "AuthenticationRequiredError", 401,
                                                                              "Host requires authentication")}
                                                       << QStringList{ocppDown, infraFailed("TokenRefused")};
    QTest::newRow("group info: 403 refuses the secret") << "groupInfo" << false << Response::reply(403)
                                                        << QStringList{failure(groupInfoFailed, "ContentAccessDenied", 403,
                                                                               transferError("Forbidden"))}
                                                        << QStringList{ocppDown, infraFailed("GroupRefused")};
    // The body looks like a good answer on purpose: with status 404 it must not be delivered.
    QTest::newRow("group info: 404 refuses the group") << "groupInfo" << false << Response::reply(404, R"({"evse_ids": {"wb1": {}}})")
                                     << QStringList{failure(groupInfoFailed, "ContentNotFoundError", 404,
                                                            transferError("Not Found"))}
                                     << QStringList{ocppDown, infraFailed("GroupRefused")};
    QTest::newRow("group info: 503") << "groupInfo" << false << Response::reply(503)
                                     << QStringList{failure(groupInfoFailed, "ServiceUnavailableError", 503,
                                                            transferError("Service Unavailable"))}
                                     << QStringList{ocppDown, infraFailed("BadAnswer")};
    QTest::newRow("group info: connection refused")
        << "groupInfo" << true << Response() << QStringList{failure(groupInfoFailed, "ConnectionRefusedError", 0, refusedText)}
        << QStringList{ocppDown, infraFailed("Unreachable")};
    // Nothing came back, so the cause is Unreachable. In the row after it the head of an answer
    // with status 200 did arrive, which makes the cause BadAnswer although the network error is
    // the same.
    QTest::newRow("group info: closed without answer")
        << "groupInfo" << false << Response::closeConnection()
        << QStringList{failure(groupInfoFailed, "RemoteHostClosedError", 0, closedText)}
        << QStringList{ocppDown, infraFailed("Unreachable")};
    QTest::newRow("group info: closed before the announced length")
        << "groupInfo" << false << Response::raw(cutShort)
        << QStringList{failure(groupInfoFailed, "RemoteHostClosedError", 200, cutShortText)}
        << QStringList{ocppDown, infraFailed("BadAnswer")};
    // Something did reply, only not with a valid HTTP status, hence BadAnswer and not Unreachable.
    // The code stays 0 in the warning.
    QTest::newRow("group info: status 0 is no HTTP answer") << "groupInfo" << false << statusZero
                                          << QStringList{failure(groupInfoFailed, "ProtocolFailure", 0, statusZeroText)}
                                          << QStringList{ocppDown, infraFailed("BadAnswer")};

    // values
    QTest::newRow("values: success")
        << "values" << false << Response::reply(200, R"({"success": true, "values": {"wb1": {"status": "Charging"}}})")
        << QStringList{R"(D QJsonObject({"success":true,"values":{"wb1":{"status":"Charging"}}}))",
                       R"(D values QJsonObject({"wb1":{"status":"Charging"}}))"}
        << QStringList{R"(valuesReceived({"wb1":{"status":"Charging"}}))"};
    // Values are worth more than the flag: when wallboxes are listed they are delivered, whatever
    // "success" says.
    QTest::newRow("values: success false still delivers the values")
        << "values" << false << Response::reply(200, R"({"success": false, "values": {"wb1": {}}})")
        << QStringList{R"(D QJsonObject({"success":false,"values":{"wb1":{}}}))"}
        << QStringList{R"(valuesReceived({"wb1":{}}))"};
    QTest::newRow("values: success missing") << "values" << false << Response::reply(200, R"({"values": {"wb1": {}}})")
                                             << QStringList{R"(D QJsonObject({"values":{"wb1":{}}}))"}
                                             << QStringList{R"(valuesReceived({"wb1":{}}))"};
    // An answer that does not say it succeeded and carries no values is a failed poll.
    const QStringList saysFailed{unusable(valuesFailed, 200, "it says it failed and carries no values")};
    QTest::newRow("values: success false without values")
        << "values" << false << Response::reply(200, R"({"success": false})")
        << QStringList{R"(D QJsonObject({"success":false}))"} + saysFailed << QStringList{valuesFailedEvent};
    QTest::newRow("values: success false with empty values")
        << "values" << false << Response::reply(200, R"({"success": false, "values": {}})")
        << QStringList{R"(D QJsonObject({"success":false,"values":{}}))"} + saysFailed << QStringList{valuesFailedEvent};
    // The string "true" is not the boolean, so the answer does not count as a success. With no
    // values in it either, it becomes a failed poll. Compare the next row, where the real true
    // with the same empty values is delivered.
    QTest::newRow("values: success as a string is not true")
        << "values" << false << Response::reply(200, R"({"success": "true", "values": {}})")
        << QStringList{R"(D QJsonObject({"success":"true","values":{}}))"} + saysFailed << QStringList{valuesFailedEvent};
    QTest::newRow("values: success true with empty values")
        << "values" << false << Response::reply(200, R"({"success": true, "values": {}})")
        << QStringList{R"(D QJsonObject({"success":true,"values":{}}))", "D values QJsonObject()"}
        << QStringList{"valuesReceived({})"};
    // "success" is true, so the poll succeeded; an array is not an object and is read as no
    // values, which delivers an empty object.
    QTest::newRow("values: values not an object")
        << "values" << false << Response::reply(200, R"({"success": true, "values": [1]})")
        << QStringList{R"(D QJsonObject({"success":true,"values":[1]}))", "D values QJsonObject()"}
        << QStringList{"valuesReceived({})"};
    QTest::newRow("values: empty body") << "values" << false << Response::reply(200, "")
                                        << QStringList{unusable(valuesFailed, 200, "it is empty")}
                                        << QStringList{valuesFailedEvent};
    // Qt stops at the word that begins at byte 12 and reports 13. As the text cannot be read, the
    // debug line with the whole answer is missing as well.
    QTest::newRow("values: body not JSON") << "values" << false << Response::reply(200, "{\"success\": tru")
                                           << QStringList{unusable(valuesFailed, 200, notJson.arg("illegal value").arg(13))}
                                           << QStringList{valuesFailedEvent};
    // Were the last entry to win, "Charging" would silently become "Faulted". The opening takes 29
    // bytes and the first entry with its comma and blank 31, so the repeat is at byte 60.
    QTest::newRow("values: a wallbox twice")
        << "values" << false
        << Response::reply(200, R"({"success": true, "values": {"wb1": {"status": "Charging"}, "wb1": {"status": "Faulted"}}})")
        << QStringList{unusable(valuesFailed, 200, repeatedKey.arg(60))} << QStringList{valuesFailedEvent};
    // The same rule one level further down: keys are compared within each object, not only at the
    // top. The second "status" starts at byte 42.
    QTest::newRow("values: a member twice in one wallbox's values")
        << "values" << false << Response::reply(200, R"({"values": {"wb1": {"status": "Charging", "status": "Faulted"}}})")
        << QStringList{unusable(valuesFailed, 200, repeatedKey.arg(42))} << QStringList{valuesFailedEvent};
    QTest::newRow("values: a redirect is not the backend's answer")
        << "values" << false << Response::reply(301, R"({"values": {"wb1": {}}})")
        << QStringList{unusable(valuesFailed, 301, redirect)} << QStringList{valuesFailedEvent};
    // Status 400 is explained by an extra debug line, after the warning. limits: 400 gets the same
    // line, so these two operations share that rule, while group info does not have it.
    QTest::newRow("values: 400 means a wallbox is gone")
        << "values" << false << Response::reply(400, R"({"values": {"wb1": {}}})")
        << QStringList{failure(valuesFailed, "ProtocolInvalidOperationError", 400, transferError("Bad Request")), wallboxGone}
        << QStringList{valuesFailedEvent};
    QTest::newRow("values: 418") << "values" << false << Response::reply(418)
                                 << QStringList{failure(valuesFailed, "ProtocolInvalidOperationError", 418, transferError("I'm a teapot"))}
                                 << QStringList{valuesFailedEvent};
    QTest::newRow("values: 500") << "values" << false << Response::reply(500)
                                 << QStringList{failure(valuesFailed, "InternalServerError", 500,
                                                        transferError("Internal Server Error"))}
                                 << QStringList{valuesFailedEvent};
    // A poll that fails says nothing about the daemon as a whole: valuesFailed() comes alone,
    // whereas the same failure of group info also gives ocppDaemonStatus(false).
    QTest::newRow("values: connection refused is not the backend down")
        << "values" << true << Response() << QStringList{failure(valuesFailed, "ConnectionRefusedError", 0, refusedText)}
        << QStringList{valuesFailedEvent};
    QTest::newRow("values: closed without answer")
        << "values" << false << Response::closeConnection()
        << QStringList{failure(valuesFailed, "RemoteHostClosedError", 0, closedText)} << QStringList{valuesFailedEvent};
    QTest::newRow("values: status 0 is no HTTP answer, even a complete one")
        << "values" << false << Response::raw("HTTP/1.1 0 Zero\r\nContent-Length: 2\r\n\r\n{}")
        << QStringList{failure(valuesFailed, "ProtocolFailure", 0, statusZeroText)} << QStringList{valuesFailedEvent};
    QTest::newRow("values: status 0 is no HTTP answer") << "values" << false << statusZero
                                      << QStringList{failure(valuesFailed, "ProtocolFailure", 0, statusZeroText)}
                                      << QStringList{valuesFailedEvent};
    QTest::newRow("values: closed before the announced length") << "values" << false << Response::raw(cutShort)
                                      << QStringList{failure(valuesFailed, "RemoteHostClosedError", 200, cutShortText)}
                                      << QStringList{valuesFailedEvent};
    // How the answer is framed and encoded, as libcurl reads it, and the encodings that are taken:
    // "{}" read whole is an answer without values.
    const QStringList emptyValues = QStringList{"D QJsonObject({})"} + saysFailed;
    // qCompress() puts 4 bytes with the uncompressed length in front of the zlib stream. HTTP's
    // deflate is the stream alone, so they are cut off.
    const QByteArray deflated = qCompress(QByteArray("{}"), 9).mid(4);
    // The first head is an interim one and must not be taken for the answer. Read that way, the
    // status would be 100 and the real head would be body.
    QTest::newRow("values: an interim 100 Continue before the answer")
        << "values" << false << Response::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")
        << emptyValues << QStringList{valuesFailedEvent};
    // The chunks are 1 byte "{" and 1 byte "}", which give "{}". The extension after the semicolon
    // and the trailer line after the last chunk must not end up in the body.
    QTest::newRow("values: chunked, with an extension and a trailer")
        << "values" << false
        << Response::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n{\r\n1;x=y\r\n}\r\n0\r\nX-T: 1\r\n\r\n")
        << emptyValues << QStringList{valuesFailedEvent};
    QTest::newRow("values: deflated although not asked for")
        << "values" << false
        << Response::raw("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: "
                         + QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated)
        << emptyValues << QStringList{valuesFailedEvent};
    QTest::newRow("values: gzipped although not asked for")
        << "values" << false
        << Response::raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 40\r\n\r\n" + gzippedValues())
        << QStringList{R"(D QJsonObject({"values":{"wb1":{}}}))"} << QStringList{R"(valuesReceived({"wb1":{}}))"};
    // The body is plain "{}" and would parse. It is refused for its header alone, because bytes
    // that really are in that encoding would otherwise reach the JSON reader.
    QTest::newRow("values: a brotli body is not taken")
        << "values" << false << Response::raw("HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 2\r\n\r\n{}")
        << QStringList{failure(valuesFailed, "ProtocolFailure", 200,
                               "The answer's Content-Encoding \\\"br\\\" is neither gzip nor deflate")}
        << QStringList{valuesFailedEvent};
    // Without a size it is not known where the chunk ends, so the rest of the answer cannot be
    // read. The status, 200, had been read already and stays in the warning.
    QTest::newRow("values: a chunk size that is no number")
        << "values" << false
        << Response::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
        << QStringList{failure(valuesFailed, "ProtocolFailure", 200, "Illegal or missing hexadecimal sequence in chunked-encoding")}
        << QStringList{valuesFailedEvent};
    // Another service may be listening on the configured port. Text without an HTTP status line
    // could be taken for an answer in HTTP's oldest form, which is not accepted, so the code is 0.
    QTest::newRow("values: not an HTTP answer")
        << "values" << false << Response::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n")
        << QStringList{failure(valuesFailed, "ProtocolFailure", 0, "Received HTTP/0.9 when not allowed")}
        << QStringList{valuesFailedEvent};

    // limits
    const QString limitsSet = QStringLiteral("D setProfileChargePowerLimit() - Setting profile power limit succesfull.");
    // Success gives a log line and no signal; a caller learns only of a failure.
    QTest::newRow("limits: 200") << "limits" << false << Response::reply(200) << QStringList{limitsSet} << QStringList();
    QTest::newRow("limits: 200, body not read") << "limits" << false << Response::reply(200, R"({"success": false})")
                                                << QStringList{limitsSet} << QStringList();
    // The signal carries the limits of the request, so that the caller knows which of them were
    // not set.
    QTest::newRow("limits: 400") << "limits" << false << Response::reply(400)
                                 << QStringList{failure(limitsFailed, "ProtocolInvalidOperationError", 400,
                                                        transferError("Bad Request")),
                                                wallboxGone}
                                 << QStringList{limitsFailedEvent};
    QTest::newRow("limits: 418") << "limits" << false << Response::reply(418)
                                 << QStringList{failure(limitsFailed, "ProtocolInvalidOperationError", 418, transferError("I'm a teapot"))}
                                 << QStringList{limitsFailedEvent};
    QTest::newRow("limits: connection refused")
        << "limits" << true << Response() << QStringList{failure(limitsFailed, "ConnectionRefusedError", 0, refusedText)}
        << QStringList{limitsFailedEvent};
    QTest::newRow("limits: status 0 is no HTTP answer") << "limits" << false << statusZero
                                      << QStringList{failure(limitsFailed, "ProtocolFailure", 0, statusZeroText)}
                                      << QStringList{limitsFailedEvent};
    // 307 asks for the same request at another place. It is not followed, so the limits were not
    // set anywhere and have to be reported as failed.
    QTest::newRow("limits: a redirect does not set limits")
        << "limits" << false << Response::reply(307) << QStringList{unusable(limitsFailed, 307, redirect)}
        << QStringList{limitsFailedEvent};
}

void TestNetwork::outcomes()
{
    QFETCH(QString, operation);
    QFETCH(bool, refused);
    QFETCH(TestHttpServer::Response, response);
    QFETCH(QStringList, expectedLog);
    QFETCH(QStringList, expectedSignals);

    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(response);
    // The server runs for a refused row as well and is simply not asked.
    const QUrl base = refused ? TestHttpServer::refusedUrl() : server.url();
    auto handler = newHandler();
    recordSignals(handler.get());
    handler->setServerInfo(base.toString(), QStringLiteral("g1"), secret);
    start(handler.get(), operation);
    // The last line logged inside the call is the one with the path in quotes. section() takes
    // what stands between the first and the second quote, for example /ubra/get_values/g1.
    const QString path = s_log.last().section(QLatin1Char('"'), 1, 1);
    // The request's own lines are dropped here, before the event loop turns, so no line of the
    // answer can be lost with them.
    s_log.clear();

    QUrl requestUrl = base;
    requestUrl.setPath(path);
    // The URL in Qt's error text has the real port and path, so it can be put together only now.
    // Rows without {url} are left as they are.
    expectedLog.replaceInStrings(QStringLiteral("{url}"), requestUrl.toString());
    // Waits on the log and then compares the signals once. QTRY_COMPARE looks between turns of the
    // event loop, so this relies on the handler logging and emitting within the same turn.
    QTRY_COMPARE(s_log, expectedLog);
    QCOMPARE(m_events, expectedSignals);
}

void TestNetwork::requestBeforeServerInfo_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("url");  // null: setServerInfo() is never called
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QStringList>("expectedSignals");

    QTest::newRow("is online") << "isOnline" << QString() << isOnlineFailed << QStringList{"daemonReachable(false)"};
    QTest::newRow("group info") << "groupInfo" << QString() << groupInfoFailed
                                << QStringList{"ocppDaemonStatus(false)", infraFailed("Unreachable")};
    QTest::newRow("limits") << "limits" << QString() << limitsFailed << QStringList{limitsFailedEvent};
    // Only http and https: a file or another protocol is never read on the backend's behalf.
    QTest::newRow("values from a file URL") << "values" << "file:///etc/passwd" << valuesFailed
                                            << QStringList{valuesFailedEvent};
    QTest::newRow("group info over ftp") << "groupInfo" << "ftp://127.0.0.1:21/" << groupInfoFailed
                                         << QStringList{"ocppDaemonStatus(false)", infraFailed("Unreachable")};
}

void TestNetwork::requestBeforeServerInfo()
{
    QFETCH(QString, operation);
    QFETCH(QString, url);
    QFETCH(QString, firstText);
    QFETCH(QStringList, expectedSignals);

    auto handler = newHandler();
    recordSignals(handler.get());
    // Null and not merely empty: it marks the rows that leave the handler as it was constructed.
    if (!url.isNull())
        handler->setServerInfo(url, QStringLiteral("g1"), secret);
    start(handler.get(), operation);
    // The failure must not be signalled inside the call, where a caller may not yet be ready for
    // it. It has to come from the event loop, like that of a real request.
    QVERIFY(m_events.isEmpty());
    s_log.clear();

    // The scheme is taken from the URL of the row, so the ftp row expects \"ftp\" in the text. The
    // code is 0 since no HTTP answer was involved.
    QTRY_COMPARE(s_log, QStringList{failure(qPrintable(firstText), "ProtocolUnknownError", 0,
                                            QStringLiteral("Protocol \\\"%1\\\" is unknown").arg(QUrl(url).scheme()))});
    QCOMPARE(m_events, expectedSignals);
}


void TestNetwork::failureText_data()
{
    QTest::addColumn<NetworkHandler::Failure>("failure");
    QTest::addColumn<QString>("expected");

    using Failure = NetworkHandler::Failure;
    // These texts are shown to the user, so the rows hold them word for word. There is one row for
    // each cause that the tests use; a new enumerator needs a text and a row here.
    QTest::newRow("unreachable") << Failure::Unreachable
                                 << "The backend cannot be reached. Check the URL and the network.";
    QTest::newRow("token refused") << Failure::TokenRefused
                                   << "The backend refused the API token. Check UBRA_API_TOKEN or UBRA_API_TOKEN_FILE.";
    QTest::newRow("group refused") << Failure::GroupRefused
                                   << "The backend refused the group id or the group secret. Check both.";
    QTest::newRow("certificate not trusted")
        << Failure::CertificateNotTrusted << "The backend's certificate is not trusted. Set UBRA_CA_FILE for a private CA.";
    QTest::newRow("not TLS") << Failure::NotTls
                             << "The backend answered, but not in TLS. Check whether its URL should start with http "
                                "instead of https.";
    QTest::newRow("bad answer") << Failure::BadAnswer
                                << "The backend gave an answer that cannot be used. Check that the URL points to the backend.";
    QTest::newRow("no token") << Failure::NoToken
                              << "No backend API token is configured: set UBRA_API_TOKEN to the token, "
                                 "or UBRA_API_TOKEN_FILE to a file that holds it.";
}

void TestNetwork::failureText()
{
    QFETCH(NetworkHandler::Failure, failure);
    QFETCH(QString, expected);

    // Called on the class, without a handler: the text depends on the cause alone.
    QCOMPARE(NetworkHandler::failureText(failure), expected);
}

void TestNetwork::deadline_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("answer");  // "never", or a StreamingServer "drip" of head and pieces
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QStringList>("expectedSignals");

    // 400 bytes are announced, and at one byte a second they would take over six minutes. The
    // client has to give up long before that although the connection is never idle for more than a
    // second.
    const QByteArray okHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n";
    const QByteArray none;
    // A byte a second never trips a transfer timeout of 1.5 s, which restarts with every byte.
    QTest::newRow("is online: no answer at all") << "isOnline" << "never" << none << none << 0 << isOnlineFailed
                                                 << QStringList{"daemonReachable(false)"};
    QTest::newRow("group info: no answer at all")
        << "groupInfo" << "never" << none << none << 0 << groupInfoFailed
        << QStringList{"ocppDaemonStatus(false)", infraFailed("Unreachable")};
    QTest::newRow("values: no answer at all") << "values" << "never" << none << none << 0 << valuesFailed
                                              << QStringList{valuesFailedEvent};
    QTest::newRow("group info: body dripped a byte a second")
        << "groupInfo" << "drip" << okHead << QByteArray(" ") << 1000 << groupInfoFailed
        << QStringList{"ocppDaemonStatus(false)", infraFailed("Unreachable")};
    // The head with status 400 has arrived in full, yet the warning says code 0 and there is no
    // line about a wallbox that is gone: an answer cut off by the deadline counts as no answer.
    QTest::newRow("values: body dripped a byte a second, the status not taken from it")
        << "values" << "drip" << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 400\r\n\r\n") << QByteArray(" ") << 1000
        << valuesFailed << QStringList{valuesFailedEvent};
    // Here the head itself does not end, so the client is still waiting for the status and headers
    // to be complete when its time is up.
    QTest::newRow("limits: header line dripped a byte a second")
        << "limits" << "drip" << QByteArray("HTTP/1.1 200 OK\r\nX-Slow: ") << QByteArray("a") << 1000 << limitsFailed
        << QStringList{limitsFailedEvent};
    // A line has 10 + 60 + 2 = 72 bytes. At one per 10 ms about 150 lines, some 10,800 bytes,
    // arrive within 1.5 s. That is well below the header limit of 65,536 bytes seen in
    // endlessAnswer_data(), so the deadline ends this one and not the size.
    const QByteArray headerLine = "X-Filler: " + QByteArray(60, 'a') + "\r\n";
    QTest::newRow("group info: endless header lines")
        << "groupInfo" << "drip" << QByteArray("HTTP/1.1 200 OK\r\n") << headerLine << 10 << groupInfoFailed
        << QStringList{"ocppDaemonStatus(false)", infraFailed("Unreachable")};
}

void TestNetwork::deadline()
{
    QFETCH(QString, operation);
    QFETCH(QString, answer);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    QFETCH(int, interval);
    QFETCH(QString, firstText);
    QFETCH(QStringList, expectedSignals);

    // Holds the default in place, since the rows below use a shorter deadline and would not notice
    // a change to it.
    QCOMPARE(NetworkHandler::DefaultDeadline, 10000);
    TestHttpServer server;
    StreamingServer streamingServer;
    QVERIFY(server.listen());
    QVERIFY(streamingServer.listen());
    server.setResponse(TestHttpServer::Response::never());
    // The default limit, 64 MiB, is more than a client that gives up at the deadline takes.
    streamingServer.setAnswer(head, piece, interval);
    // Picks which of the two servers is asked. Both are listening, and the other one is not
    // contacted.
    const bool never = answer == QLatin1String("never");
    auto handler = newHandler(1500);
    recordSignals(handler.get());
    handler->setServerInfo((never ? server.url() : streamingServer.url()).toString(), QStringLiteral("g1"), secret);
    start(handler.get(), operation);
    // Cleared right after the call: the deadline cannot fire before the event loop turns.
    s_log.clear();

    // The limit for the wait is 8 s against a deadline of 1.5 s, which leaves room for a busy
    // machine and is still below the default deadline of 10 s, so a handler that ignored its
    // argument would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(s_log, QStringList{failure(qPrintable(firstText), "OperationCanceledError", 0,
                                                         "Operation canceled: no complete answer within the deadline "
                                                         "of 1500 ms")},
                              8000);
    QCOMPARE(m_events, expectedSignals);
    if (never) {
        // One request and no more: a request that ran out of time is not sent again. The
        // connection has to close too, or the server would go on holding it for an answer nobody
        // waits for.
        QCOMPARE(server.requests().size(), 1);
        QTRY_COMPARE(server.connectionCount(), 0);
    } else if (answer == QLatin1String("drip")) {
        QCOMPARE(streamingServer.requestCount(), 1);
        QTRY_COMPARE(streamingServer.connectionCount(), 0);
    }
}

void TestNetwork::sizeCap_data()
{
    using Response = TestHttpServer::Response;
    QTest::addColumn<Response>("response");
    // The third column is used for delivered answers and this one for refused ones; sizeCap()
    // looks at just one of the two.
    QTest::addColumn<QStringList>("expectedLog");  // empty: delivered
    QTest::addColumn<int>("expectedWallboxes");

    const QByteArray largest = largestValuesAnswer();
    const qint64 cap = NetworkHandler::MaximumAnswerSize;
    // Keeps the cap meaningful: the largest answer a real group can give has to fit twenty times
    // over. Should the answers grow, this fails before a user's does.
    QVERIFY2(largest.size() * 20 < cap, QByteArray::number(largest.size()));
    // Makes an answer of an exact size. White space after the object is allowed in JSON, so the 23
    // bytes of the object are followed by 1,048,553 blanks for the cap of 1,048,576, and it still
    // parses.
    const auto padded = [](qint64 size) {
        const QByteArray object = R"({"values": {"wb1": {}}})";
        return object + QByteArray(int(size - object.size()), ' ');
    };
    const QString tooLarge = QStringLiteral("Operation canceled: the answer announces %1 bytes, more than the limit of %2")
                                 .arg(cap + 1)
                                 .arg(cap);
    QTest::newRow("the largest real answer") << Response::reply(200, largest) << QStringList() << 32;
    // The limit itself is allowed; the next row is one byte longer and is refused. Together they
    // catch a comparison that is off by one.
    QTest::newRow("exactly the cap") << Response::reply(200, padded(cap)) << QStringList() << 1;
    QTest::newRow("a byte over the cap, announced")
        << Response::reply(200, padded(cap + 1)) << QStringList{failure(valuesFailed, "OperationCanceledError", 0, tooLarge)}
        << 0;
    // A chunked body's length is its chunks'; a Content-Length beside it means nothing.
    QTest::newRow("chunked, with a Content-Length over the cap")
        << Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "17\r\n{\"values\": {\"wb1\": {}}}\r\n0\r\n\r\n")
        << QStringList() << 1;
    // No length is announced, so the excess shows only while the body is being read. The text
    // therefore says "is larger" where the announced case says "announces".
    QTest::newRow("a byte over the cap, until the connection closes")
        << Response::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + padded(cap + 1))
        << QStringList{failure(valuesFailed, "OperationCanceledError", 0,
                               QStringLiteral("Operation canceled: the answer is larger than the limit of %1 bytes").arg(cap))}
        << 0;
}

void TestNetwork::sizeCap()
{
    QFETCH(TestHttpServer::Response, response);
    QFETCH(QStringList, expectedLog);
    QFETCH(int, expectedWallboxes);

    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(response);
    auto handler = newHandler();
    // Both spies are made before the request, so that whichever signal comes is counted.
    QSignalSpy values(handler.get(), &NetworkHandler::valuesReceived);
    QSignalSpy failed(handler.get(), &NetworkHandler::valuesFailed);
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    s_log.clear();

    if (expectedLog.isEmpty()) {
        // wait() turns the event loop until the signal comes, and gives false after 5 s.
        // at(0).at(0) is then the first argument of the first emission, the object with the
        // wallboxes.
        QVERIFY(values.wait());
        QCOMPARE(values.at(0).at(0).toJsonObject().size(), expectedWallboxes);
        QCOMPARE(failed.count(), 0);
        return;
    }
    QVERIFY(failed.wait());
    // Needs no wait of its own: the signal has come, and the warning belongs to the same failure.
    QCOMPARE(s_log, expectedLog);
    QCOMPARE(values.count(), 0);
}

void TestNetwork::endlessAnswer_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("expectedSignals");

    // 50 × 1024 × 1024 = 52,428,800, fifty times the cap. The announced row is refused for this
    // number; the server does not get to send that much.
    const QByteArray megabytes50 = QByteArray::number(50 * 1024 * 1024);
    const QByteArray spaces(64 * 1024, ' ');
    const QString announced = QStringLiteral("the answer announces %1 bytes, more than the limit of 1048576")
                                  .arg(QString::fromLatin1(megabytes50));
    const QString larger = QStringLiteral("the answer is larger than the limit of 1048576 bytes");
    const QStringList groupInfoSignals{"ocppDaemonStatus(false)", infraFailed("Unreachable")};

    // Refused by its head, so the reason names the announced size. The rows after it announce
    // nothing and are ended by counting.
    QTest::newRow("group info: 50 MB announced")
        << "groupInfo" << groupInfoFailed << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: " + megabytes50 + "\r\n\r\n") << spaces
        << announced << groupInfoSignals;
    QTest::newRow("group info: 50 MB until the connection closes")
        << "groupInfo" << groupInfoFailed << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") << spaces << larger << groupInfoSignals;
    // The chunk size is hexadecimal: 10000 is 65,536, the length of the data after it. Sixteen
    // chunks reach the cap exactly and the seventeenth passes it. The body is nothing but opening
    // brackets, so it has to be stopped before it reaches a parser.
    QTest::newRow("group info: endless chunked body")
        << "groupInfo" << groupInfoFailed << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        << QByteArray("10000\r\n" + QByteArray(0x10000, '[') + "\r\n") << larger << groupInfoSignals;
    QTest::newRow("values: endless chunked body")
        << "values" << valuesFailed << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        << QByteArray("10000\r\n" + QByteArray(0x10000, ' ') + "\r\n") << larger << QStringList{valuesFailedEvent};
    // This operation ignores the body, so nothing would look at its size unless the cap is applied
    // while receiving, whatever the operation.
    QTest::newRow("is online: 50 MB body not read but still capped")
        << "isOnline" << isOnlineFailed << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") << spaces << larger
        << QStringList{"daemonReachable(false)"};
    // The body cap does not help here, as no body ever starts. The head has a limit of its own,
    // reached after about 910 lines of 72 bytes.
    QTest::newRow("values: endless header lines as fast as they can be sent")
        << "values" << valuesFailed << QByteArray("HTTP/1.1 200 OK\r\n")
        << QByteArray("X-Filler: " + QByteArray(60, 'a') + "\r\n")
        << QStringLiteral("the answer's status line and headers are larger than the limit of 65536 bytes")
        << QStringList{valuesFailedEvent};
    // A limit that counts finished lines would not see this one: the line has no end, so its bytes
    // have to be counted as they come.
    QTest::newRow("values: one header line without end")
        << "values" << valuesFailed << QByteArray("HTTP/1.1 200 OK\r\nX-Filler: ") << QByteArray(0x10000, 'a')
        << QStringLiteral("the answer's status line and headers are larger than the limit of 65536 bytes")
        << QStringList{valuesFailedEvent};
    // 50 KB on the wire, inflated as it is read.
    QTest::newRow("group info: deflated body of 50 MB")
        << "groupInfo" << groupInfoFailed << QByteArray() << QByteArray() << larger << groupInfoSignals;
}

void TestNetwork::endlessAnswer()
{
    QFETCH(QString, operation);
    QFETCH(QString, firstText);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    QFETCH(QString, reason);
    QFETCH(QStringList, expectedSignals);

    const qint64 limit = 64 * 1024 * 1024;
    StreamingServer streamingServer;
    TestHttpServer server;
    QVERIFY(streamingServer.listen());
    QVERIFY(server.listen());
    // Interval 0 makes it a flood. The limit of 64 MiB lies above the 50 MB that are announced,
    // and it ends the stream, and so the test, even for a client that reads on.
    streamingServer.setAnswer(head, piece, 0, limit);
    // Blanks compress extremely well, so 50 MB shrink to a small body with a harmless
    // Content-Length. The cap has to count what comes out of the decompressor, not what comes in.
    const QByteArray deflated = qCompress(QByteArray(50 * 1024 * 1024, ' '), 9).mid(4);
    server.setResponse(TestHttpServer::Response::raw("HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: "
                                                     + QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated));
    // An empty head marks the deflated row, which is answered by the other server with one
    // complete answer.
    const bool streamed = !head.isEmpty();
    auto handler = newHandler();
    recordSignals(handler.get());
    handler->setServerInfo((streamed ? streamingServer.url() : server.url()).toString(), QStringLiteral("g1"), secret);
    start(handler.get(), operation);
    s_log.clear();

    // The code is 0 although the status 200 was received: an answer that was broken off by the
    // client is reported without its status.
    QTRY_COMPARE(s_log, QStringList{failure(qPrintable(firstText), "OperationCanceledError", 0,
                                            QStringLiteral("Operation canceled: ") + reason)});
    QCOMPARE(m_events, expectedSignals);
    // The reason above says the cap ended it; how much the server wrote into the socket buffers
    // until the connection closed depends on how busy the machine is, so only the close counts.
    if (streamed)
        QTRY_COMPARE(streamingServer.connectionCount(), 0);
}

void TestNetwork::floodTakenBounded_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QString>("reason");

    const QString larger = QStringLiteral("the answer is larger than the limit of 1048576 bytes");
    // Each piece is one complete chunk: its size in hexadecimal, 65,536 blanks and a line break.
    // The stream stays well-formed however often it repeats.
    QTest::newRow("endless chunked body")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        << QByteArray("10000\r\n" + QByteArray(0x10000, ' ') + "\r\n") << larger;
    QTest::newRow("body until the connection closes")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") << QByteArray(0x10000, ' ') << larger;
    // 512 lines of 72 bytes make a piece of 36,864, so two pieces pass the limit of 65,536. A
    // piece of one line would make the server spend its time on calls and send far less.
    QTest::newRow("endless header lines")
        << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-Filler: " + QByteArray(60, 'a') + "\r\n").repeated(512)
        << QStringLiteral("the answer's status line and headers are larger than the limit of 65536 bytes");
}

// A server in a thread of its own writes as fast as loopback allows. The client must stop it at
// the cap: what the server got rid of is the cap, the client's socket buffer and the kernel's
// buffers of the connection, a few MB, not what a client that reads on while its abort is
// under way takes in (gigabytes within seconds).
void TestNetwork::floodTakenBounded()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, piece);
    QFETCH(QString, reason);

    FloodServer server(head, piece);
    // FloodServer's constructor waits for the attempt to listen, so the port is final here; 0
    // means that it failed.
    QVERIFY(server.port() != 0);
    auto handler = newHandler();
    recordSignals(handler.get());
    handler->setServerInfo(QStringLiteral("http://127.0.0.1:%1").arg(server.port()), QStringLiteral("g1"), secret);
    handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    s_log.clear();

    // The client may have read far more than the cap by the time this holds, without a trace in
    // the log. That is why the server's count is checked below as well.
    QTRY_COMPARE(s_log, QStringList{failure(valuesFailed, "OperationCanceledError", 0,
                                            QStringLiteral("Operation canceled: ") + reason)});
    QCOMPARE(m_events, QStringList{valuesFailedEvent});
    QTRY_VERIFY(server.isFinished());
    // Tells a close by the client from the other ends of the thread, the 20 s and the 1 GiB. With
    // one of those the byte count would prove nothing.
    QVERIFY(server.clientClosed());
    // The bound is 32 times the cap. It is loose on purpose, since the socket buffers of the
    // kernel count as written, and still far from what an unstopped flood reaches.
    QVERIFY2(server.bytesWritten() < 32 * 1024 * 1024, QByteArray::number(server.bytesWritten()));
}

void TestNetwork::jsonAnswer_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expectedProblem");  // empty: read as an object

    const QString repeated = QStringLiteral("a key repeats in one object (at byte %1)");
    const QString deep = QStringLiteral("it is nested deeper than 64 levels (at byte %1)");
    // Gives one object around levels - 1 arrays, so nested(64) has 63 brackets and is as deep as
    // is allowed.
    const auto nested = [](int levels) { return "{\"a\": " + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + "}"; };
    QByteArray manyKeys = "{";
    // Builds {"0":0,"1":0 and so on without the closing brace, so that a row can close it at once
    // or add a repeated key first.
    for (int i = 0; i < 100000; ++i)
        manyKeys += (i ? ",\"" : "\"") + QByteArray::number(i) + "\":0";

    QTest::newRow("distinct keys") << QByteArray(R"({"a": 1, "b": {"a": 1, "b": [{"a": 1}, {"a": 2}]}})") << "";
    QTest::newRow("repeated key") << QByteArray(R"({"a": 1, "a": 2})") << repeated.arg(9);
    QTest::newRow("repeated object-valued key") << QByteArray(R"({"v": {"wb1": {}, "wb1": {}}})") << repeated.arg(18);
    // The inner object holds "x", then an object "y" that is opened and closed, then "x" again at
    // byte 46. After "y" closes, the keys seen before it must still be known. The "x" in the
    // object under "a" does not count, as that object is finished.
    QTest::newRow("repeated key deep down, after a closed object")
        << QByteArray(R"({"a": {"x": 1}, "b": [{"x": 1, "y": {"z": 1}, "x": 2}]})") << repeated.arg(46);
    // Both objects may have the key "a". The problem named is the array around them, which shows
    // that no repeat was found.
    QTest::newRow("same key in sibling objects") << QByteArray(R"([{"a": 1}, {"a": 1}])") << "it is not a JSON object";
    // The escape stands for the letter "a", so the two keys are equal although their bytes differ.
    // Keys have to be compared after their escapes are resolved.
    QTest::newRow("key spelled with an escape") << QByteArray(R"({"a": 1, "\u0061": 2})") << repeated.arg(9);
    // An escaped quote does not end a key, and "a\"b" and "a\\b" are different ones. The third
    // key, at byte 23, repeats the first.
    QTest::newRow("keys with escaped quotes") << QByteArray(R"({"a\"b": 1, "a\\b": 2, "a\"b": 3})") << repeated.arg(23);
    // The two escapes form one character outside the basic plane, the same that stands in the
    // first key as 4 raw bytes. The position counts bytes: the first key takes 1 to 6, so the
    // second starts at 12.
    QTest::newRow("surrogate pair escape and the same character raw")
        << QByteArray("{\"\xf0\x9f\x98\x80\": 1, \"\\ud83d\\ude00\": 2}") << repeated.arg(12);
    // Neither escape is half of a pair, so neither is a valid character. If both were turned into
    // the same replacement character, two distinct keys would look like a repeat.
    QTest::newRow("different unpaired surrogate escapes") << QByteArray(R"({"\ud800": 1, "\udbff": 2})") << "";
    // A scan that did not skip strings would count the braces in them as levels. The last value is
    // a single backslash: the quote after it closes the string.
    QTest::newRow("braces and quotes inside strings") << QByteArray(R"({"a": "{\"a\": 1}", "b": "}}]]", "c": "\\"})") << "";
    QTest::newRow("a key's text as a value") << QByteArray(R"({"a": "a", "b": "a", "c": ["a", "a"]})") << "";
    // Comparing each key with all before it would take about five billion comparisons here. The
    // row has to finish in ordinary time, so keys need a faster lookup than that.
    QTest::newRow("100,000 distinct keys in one object") << manyKeys + "}" << "";
    // The comma takes the byte at manyKeys.size(), so the repeated key starts one further.
    QTest::newRow("a repeat after 100,000 distinct keys") << manyKeys + ",\"7\":1}" << repeated.arg(manyKeys.size() + 1);
    QTest::newRow("64 levels") << nested(64) << "";
    // The brackets start at byte 6, and the 64th of them opens level 65 at 6 + 63 = 69.
    QTest::newRow("65 levels") << nested(65) << deep.arg(69);
    QTest::newRow("100,000 levels of arrays") << QByteArray(100000, '[') + QByteArray(100000, ']') << deep.arg(64);
    // Each level takes the 5 bytes {"a": and the 65th starts at 64 × 5 = 320. The depth is
    // reported and not the missing ends, so the text is refused where it gets too deep and not
    // read to its end.
    QTest::newRow("100,000 levels of objects, unclosed") << QByteArray("{\"a\":").repeated(100000) << deep.arg(320);
    QTest::newRow("unbalanced") << QByteArray("}{") << "it is not valid JSON (illegal value at byte 1)";
    // The position in a syntax error is the one Qt's parser gives, here 4 for a text of 3 bytes.
    QTest::newRow("unterminated key") << QByteArray("{\"a") << "it is not valid JSON (unterminated string at byte 4)";
    QTest::newRow("empty") << QByteArray() << "it is empty";
    // White space alone is treated like no text at all, not as a syntax error.
    QTest::newRow("white space only") << QByteArray(" \r\n\t") << "it is empty";
    QTest::newRow("not an object") << QByteArray("[]") << "it is not a JSON object";
    // The second object starts at byte 3. The first one would be usable, but it is not delivered
    // from a text that goes on.
    QTest::newRow("garbage after the object") << QByteArray("{} {}") << "it is not valid JSON (garbage at the end of the document at byte 3)";
}

void TestNetwork::jsonAnswer()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expectedProblem);

    QJsonObject object;
    QString problem;
    const bool read = JsonAnswer::parseObject(text, &object, &problem);
    QCOMPARE(problem, expectedProblem);
    // The result and the problem text must agree: a text is read exactly when no problem is given.
    // A caller may therefore go by either.
    QCOMPARE(read, expectedProblem.isEmpty());
    // The checks for depth and repeats come on top of Qt's parser and must not change what an
    // accepted text means.
    if (read)
        QCOMPARE(object, QJsonDocument::fromJson(text).object());
}

void TestNetwork::repeatedKeysDoNotLeak()
{
    // 10,000 repeats of an object-valued key: Qt's parser kept about 3 MB of each such answer
    // for good. Forty answers would hold over 100 MB.
    const QByteArray answer = repeatedKeyAnswer(10000);
    // The answer has to stay below the cap, or it would be refused for its size and the repeated
    // key would not be looked at. With 10,000 repeats it has 660,029 bytes, against 1,048,576.
    QVERIFY(answer.size() < NetworkHandler::MaximumAnswerSize);
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(TestHttpServer::Response::reply(200, answer));
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    QSignalSpy failed(handler.get(), &NetworkHandler::valuesFailed);
    QSignalSpy values(handler.get(), &NetworkHandler::valuesReceived);
    // Handled, whatever the outcome: memory is what this test is about.
    const auto handled = [&failed, &values]() { return failed.count() + values.count(); };
    // One answer first, so that buffers that are kept for reuse count in the baseline.
    handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    // Takes the first handled answer as the start, so the count in the loop is one ahead.
    QTRY_COMPARE(handled(), 1);
    const qint64 before = residentBytes();

    for (int i = 0; i < 40; ++i) {
        handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
        // Waits for each answer before the next request, so that no more than one is in memory at
        // a time. In the first round i is 0 and two have been handled.
        QTRY_COMPARE(handled(), i + 2);
    }
    // Objects given to deleteLater() are freed by this event. Sending it now keeps replies that
    // are merely waiting for deletion out of the measurement.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 growth = residentBytes() - before;
    qInfo("Resident memory grew by %lld kB over 40 answers of %d bytes", growth / 1024, int(answer.size()));
    // Under AddressSanitizer freed memory stays in quarantine, so resident memory says little;
    // its leak checker reports what Qt's parser would keep instead.
#ifndef __SANITIZE_ADDRESS__
    QVERIFY2(growth < 24 * 1024 * 1024, QByteArray::number(growth));
#endif
    // One answer before the baseline and 40 in the loop, each of them refused.
    QCOMPARE(failed.count(), 41);
    QCOMPARE(values.count(), 0);
    QVERIFY(s_log.contains(unusable(valuesFailed, 200, QStringLiteral("a key repeats in one object (at byte 95)"))));
}

void TestNetwork::debugLinesBounded_data()
{
    using Response = TestHttpServer::Response;
    QTest::addColumn<QString>("groupSecret");
    QTest::addColumn<Response>("response");
    QTest::addColumn<QStringList>("expectedLog");  // {bytes}: the size of the whole answer's compact form

    const QByteArray s = secret.toUtf8();
    QByteArray many = "{\"success\": true, \"values\": {";
    for (int i = 0; i < 2000; ++i)
        many += (i ? ", " : "") + QByteArray("\"wb") + QByteArray::number(i) + "\": {\"status\": \"Charging\"}";
    many += "}}";
    // The debug form of this answer has the secret across byte 512.
    const QByteArray acrossTheCut = "{\"values\": {\"wb1\": {\"note\": \"" + QByteArray(467, 'x') + s + "\"}}}";

    // Each of the two lines is cut by itself and names the full size of its own object, so the
    // second number is smaller than the first.
    QTest::newRow("long answer: both lines cut")
        << secret << Response::reply(200, many)
        << QStringList{"D " + debugForm(parse(many)).left(512) + "... ({bytes} bytes)",
                       "D values " + debugForm(parse(many).value("values").toObject()).left(512) + "... ({values bytes} bytes)"};
    // The secret is hidden where it is a whole value and also where it is part of a longer text,
    // of which the rest stays readable.
    QTest::newRow("secret echoed")
        << secret << Response::reply(200, "{\"secret\": \"" + s + "\", \"values\": {\"wb1\": {\"note\": \"bad " + s + "!\"}}}")
        << QStringList{R"x(D QJsonObject({"secret":"(hidden)","values":{"wb1":{"note":"bad (hidden)!"}}}))x"};
    // The secret is replaced before the line is cut: after 505 characters there is room for 7 of
    // the 8 in "(hidden)". The size in brackets is that of the text before the replacement, 38 +
    // 467 + 17 + 5 = 527.
    QTest::newRow("secret across the cut")
        << secret << Response::reply(200, acrossTheCut)
        << QStringList{"D QJsonObject({\"values\":{\"wb1\":{\"note\":\"" + QString(467, 'x') + "(hidden... ({bytes} bytes)"};
    // The token is hidden under the same word. In the expected line it comes in front of "values"
    // because the keys are sorted.
    QTest::newRow("token echoed")
        << secret << Response::reply(200, "{\"values\": {\"wb1\": {}}, \"token\": \"" + token + "\"}")
        << QStringList{R"x(D QJsonObject({"token":"(hidden)","values":{"wb1":{}}}))x"};
    // In the debug line this secret stands with a backslash before its quote and before its
    // backslash. A search for the plain secret would not find it there, so the escaped form has to
    // be hidden too.
    QTest::newRow("secret with characters that JSON escapes")
        << QStringLiteral("q\"uo\\te") << Response::reply(200, R"({"values": {"wb1": {}}, "echo": "q\"uo\\te"})")
        << QStringList{R"x(D QJsonObject({"echo":"(hidden)","values":{"wb1":{}}}))x"};
    // The reason phrase comes from the server and gets into Qt's error string, so warnings need
    // the same hiding and cutting as debug lines.
    QTest::newRow("long reason phrase with the secret")
        << secret << Response::raw("HTTP/1.1 500 " + s + QByteArray(5000, 'r') + "\r\nContent-Length: 0\r\n\r\n")
        << QStringList{failure(valuesFailed, "InternalServerError", 500,
                               "Error transferring {url} - server replied: (hidden){cut reason}... ({error bytes} bytes)")};
}

void TestNetwork::debugLinesBounded()
{
    QFETCH(QString, groupSecret);
    QFETCH(TestHttpServer::Response, response);
    QFETCH(QStringList, expectedLog);

    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(response);
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), groupSecret);
    handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    s_log.clear();

    const QJsonObject answer = parse(response.body);
    const QString url = server.url().toString() + QStringLiteral("/ubra/get_values/g1");
    expectedLog.replaceInStrings("{url}", url);
    // The braces are part of what is replaced, so {bytes} does not match inside {values bytes} or
    // {error bytes} and the order of these steps does not matter.
    expectedLog.replaceInStrings("{bytes}", QString::number(debugForm(answer).size()));
    expectedLog.replaceInStrings("{values bytes}", QString::number(debugForm(answer.value("values").toObject()).size()));
    const int errorPrefix = QStringLiteral("Error transferring %1 - server replied: ").arg(url).size();
    // The 8 is the length of "(hidden)". With a port of five digits the text before the reason has
    // 79 characters, so 512 - 79 - 8 = 425 times "r" are left.
    expectedLog.replaceInStrings("{cut reason}", QString(NetworkHandler::LoggedAnswerBytes - errorPrefix - 8, 'r'));
    // Counts the error text as the server caused it, with the real secret: 79 + 17 + 5000 = 5096
    // for the same port.
    expectedLog.replaceInStrings("{error bytes}", QString::number(errorPrefix + secret.size() + 5000));
    QTRY_COMPARE(s_log, expectedLog);
    for (const QString &line : qAsConst(s_log)) {
        // The 200 leave room for what stands around the cut text: the name of the operation, the
        // error and its code, and the size at the end.
        QVERIFY2(line.size() < NetworkHandler::LoggedAnswerBytes + 200, qPrintable(line.left(600)));
        // cleanup() searches for the usual secret alone; this covers the row that uses another.
        QVERIFY2(!line.contains(groupSecret), qPrintable(line));
    }
}
void TestNetwork::apiToken_data()
{
    QTest::addColumn<QByteArray>("environmentToken");  // null: unset
    QTest::addColumn<QByteArray>("fileContent");       // null: no UBRA_API_TOKEN_FILE
    QTest::addColumn<bool>("fileMissing");
    QTest::addColumn<ApiToken::Status>("expectedStatus");
    QTest::addColumn<QByteArray>("expectedToken");
    QTest::addColumn<QString>("namedVariable");

    const QByteArray none;
    const QByteArray other = "11111111-2222-4333-8444-555555555555";
    // Three sources are told apart in the table: a null array leaves the variable unset, an empty
    // one sets it to nothing, and fileMissing sets the path without making the file.
    QTest::newRow("variable") << token << none << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("variable with line break") << token + "\n" << none << false << ApiToken::Status::Valid << token << "";
    // Both are valid and different, so the token that comes back shows which of them was used.
    QTest::newRow("variable wins over file") << token << other << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("file with line break") << none << token + "\n" << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("file with CRLF") << none << token + "\r\n" << false << ApiToken::Status::Valid << token << "";
    // A variable that is set but empty counts as not set, so the file is read.
    QTest::newRow("empty variable falls back to file") << QByteArray("") << token << false << ApiToken::Status::Valid
                                                       << token << "";
    QTest::newRow("nothing set") << none << none << false << ApiToken::Status::Unset << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable upper case") << token.toUpper() << none << false << ApiToken::Status::Malformed
                                         << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable with braces") << "{" + token + "}" << none << false << ApiToken::Status::Malformed
                                          << QByteArray() << "UBRA_API_TOKEN";
    // The scheme word is not cut off: the whole text has to be the token, since it is sent as the
    // header's value as it stands.
    QTest::newRow("variable with scheme word") << "Bearer " + token << none << false << ApiToken::Status::Malformed
                                               << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable without hyphens") << QByteArray(token).replace("-", "") << none << false
                                              << ApiToken::Status::Malformed << QByteArray() << "UBRA_API_TOKEN";
    // The first hyphen is one place too far to the right. Length and characters are still right,
    // so a check of these alone would let it pass.
    QTest::newRow("variable with hyphens misplaced") << QByteArray("0f1e2d3c4-b5a-4978-8796-a5b4c3d2e1f0") << none << false
                                                     << ApiToken::Status::Malformed << QByteArray() << "UBRA_API_TOKEN";
    // Both lines are valid tokens. Taking the first would be a guess, so the file is refused.
    QTest::newRow("file with two lines") << none << token + "\n" + other + "\n" << false << ApiToken::Status::Malformed
                                         << QByteArray() << "UBRA_API_TOKEN_FILE";
    // An empty array made from "" is not null, so the file is created with nothing in it and the
    // variable points to it. That is a malformed token and not an unset one.
    QTest::newRow("file empty") << none << QByteArray("") << false << ApiToken::Status::Malformed << QByteArray()
                                << "UBRA_API_TOKEN_FILE";
    QTest::newRow("file missing") << none << QByteArray("") << true << ApiToken::Status::Unreadable << QByteArray()
                                  << "UBRA_API_TOKEN_FILE";
}

void TestNetwork::apiToken()
{
    QFETCH(QByteArray, environmentToken);
    QFETCH(QByteArray, fileContent);
    QFETCH(bool, fileMissing);
    QFETCH(ApiToken::Status, expectedStatus);
    QFETCH(QByteArray, expectedToken);
    QFETCH(QString, namedVariable);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!environmentToken.isNull())
        qputenv("UBRA_API_TOKEN", environmentToken);
    if (!fileContent.isNull()) {
        const QString fileName = dir.filePath(QStringLiteral("token"));
        if (!fileMissing) {
            // The file object goes out of scope at the end of this block, which flushes and closes
            // the file before fromEnvironment() reads it.
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fileContent);
        }
        qputenv("UBRA_API_TOKEN_FILE", fileName.toLocal8Bit());
    }

    const ApiToken apiToken = ApiToken::fromEnvironment();
    QCOMPARE(apiToken.status(), expectedStatus);
    // isValid() must be true for the status Valid and for no other, so a caller may test either.
    QCOMPARE(apiToken.isValid(), expectedStatus == ApiToken::Status::Valid);
    QCOMPARE(apiToken.token(), expectedToken);
    if (namedVariable.isEmpty()) {
        QVERIFY(apiToken.errorText().isEmpty());
    } else {
        QVERIFY2(apiToken.errorText().contains(namedVariable), qPrintable(apiToken.errorText()));
        // The text that was refused, from the source that was used. It may be a real token with a
        // small mistake in it, so the error text names the variable and must not quote the
        // content.
        const QByteArray rejected = environmentToken.isEmpty() ? fileContent.trimmed() : environmentToken.trimmed();
        // Any string contains the empty one, so the check is left out where there is no rejected
        // text, as with nothing set or an empty file.
        if (!rejected.isEmpty())
            QVERIFY2(!apiToken.errorText().contains(QString::fromLatin1(rejected)), qPrintable(apiToken.errorText()));
        // Covers what the check above does not: for a token in braces the whole text might be
        // missing from the message while the token inside it is quoted.
        QVERIFY(!apiToken.errorText().contains(QString::fromLatin1(token)));
    }
}

void TestNetwork::noValidToken_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QStringList>("expectedSignals");

    QTest::newRow("is online") << "isOnline" << isOnlineFailed << QStringList{"daemonReachable(false)"};
    // The cause is NoToken, which is a local matter, and not TokenRefused, which is the backend's
    // answer to a token that was sent.
    QTest::newRow("group info") << "groupInfo" << groupInfoFailed
                                << QStringList{"ocppDaemonStatus(false)", infraFailed("NoToken")};
    QTest::newRow("values") << "values" << valuesFailed << QStringList{valuesFailedEvent};
    QTest::newRow("limits") << "limits" << limitsFailed << QStringList{limitsFailedEvent};
}

void TestNetwork::noValidToken()
{
    QFETCH(QString, operation);
    QFETCH(QString, firstText);
    QFETCH(QStringList, expectedSignals);

    TestHttpServer server;
    QVERIFY(server.listen());
    // Set before the handler is constructed, because its default constructor takes the token from
    // the environment.
    qputenv("UBRA_API_TOKEN", "not-a-token");
    NetworkHandler handler;
    recordSignals(&handler);
    handler.setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    start(&handler, operation);
    // The failure arrives later, never inside the call.
    QVERIFY(m_events.isEmpty());
    s_log.clear();

    // Read from the same environment as the handler's token, so the warning can be compared whole
    // without repeating its wording here.
    const QString errorText = ApiToken::fromEnvironment().errorText();
    QVERIFY(errorText.contains(QLatin1String("UBRA_API_TOKEN")));
    QTRY_COMPARE(s_log, QStringList{failure(qPrintable(firstText), "AuthenticationRequiredError", 0, errorText)});
    QCOMPARE(m_events, expectedSignals);
    // Checked after the failure has been handled. Not even a connection was opened, so neither the
    // group id nor the secret left the process.
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(server.connectionCount(), 0);
}


void TestNetwork::setApiToken()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {}}})"));
    // A default ApiToken is not valid, so the handler starts without a token, as an application
    // does when none is configured.
    auto handler = std::make_unique<NetworkHandler>(ApiToken(), QList<QSslCertificate>());
    recordSignals(handler.get());
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);

    handler->getConnectedInfra();
    // The additional parentheses keep the preprocessor from taking the comma in the list for one
    // between the macro's arguments.
    QTRY_COMPARE(m_events, (QStringList{"ocppDaemonStatus(false)", infraFailed("NoToken")}));
    QCOMPARE(server.requests().size(), 0);

    // A token fixed while running takes effect with the next request.
    m_events.clear();
    handler->setApiToken(ApiToken::fromText(token));
    handler->getConnectedInfra();
    QTRY_COMPARE(m_events, QStringList{R"(infraInfoReceived({"wb1":{}}))"});
    // One in total: the attempt without a token had sent nothing.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().at(0).header("Authorization"), token);

    // And a broken one as well: nothing is sent, the warning says what is wrong.
    m_events.clear();
    const ApiToken malformed = ApiToken::fromText("not-a-token");
    handler->setApiToken(malformed);
    handler->getConnectedInfra();
    // Drops the lines that the call itself logged; the failure comes from the event loop and is
    // logged after this.
    s_log.clear();
    QTRY_COMPARE(m_events, (QStringList{"ocppDaemonStatus(false)", infraFailed("NoToken")}));
    QCOMPARE(s_log, QStringList{failure(groupInfoFailed, "AuthenticationRequiredError", 0, malformed.errorText())});
    // Still the one from before, so the earlier valid token was not used in place of the broken
    // one.
    QCOMPARE(server.requests().size(), 1);
}

void TestNetwork::overtakenValues_data()
{
    using Response = TestHttpServer::Response;
    QTest::addColumn<Response>("first");   // answer to the first request, for wallbox "a"
    QTest::addColumn<Response>("second");  // answer to the second request, for wallbox "b"
    QTest::addColumn<QStringList>("expectedSignals");
    QTest::addColumn<QString>("lastLine");  // the log line of the answer that finishes last

    const Response a = Response::reply(200, R"({"values": {"a": {}}})");
    const Response b = Response::reply(200, R"({"values": {"b": {}}})");
    const QString dropped = QStringLiteral("D getEvseValues() - Dropped the answer to request 1 "
                                           "- the answer to the later request 2 came first.");
    // The delay of 300 ms puts the first request's answer behind the second's. Values that are
    // older than those already delivered are dropped with a debug line.
    QTest::newRow("older answer after a newer one: dropped")
        << a.after(300) << b << QStringList{R"(valuesReceived({"b":{}}))"} << dropped;
    // The failure is logged but not signalled: newer values have been delivered, so there is
    // nothing a caller would have to do about it.
    QTest::newRow("older failure after a newer answer: not a failure")
        << Response::reply(500).after(300) << b << QStringList{R"(valuesReceived({"b":{}}))"}
        << failure(valuesFailed, "InternalServerError", 500,
                   "Error transferring {url} - server replied: Internal Server Error");
    // A newer failure brought no values, so it does not make the older answer outdated. Only a
    // delivered answer counts for dropping.
    QTest::newRow("older answer after a newer failure: delivered")
        << a.after(300) << Response::reply(500) << QStringList{valuesFailedEvent, R"(valuesReceived({"a":{}}))"}
        << R"(D QJsonObject({"values":{"a":{}}}))";
    // The usual case, in which nothing may be dropped: here the second answer has the delay.
    QTest::newRow("in order: both delivered") << a << b.after(300)
                                              << QStringList{R"(valuesReceived({"a":{}}))", R"(valuesReceived({"b":{}}))"}
                                              << R"(D QJsonObject({"values":{"b":{}}}))";
}

void TestNetwork::overtakenValues()
{
    QFETCH(TestHttpServer::Response, first);
    QFETCH(TestHttpServer::Response, second);
    QFETCH(QStringList, expectedSignals);
    QFETCH(QString, lastLine);

    TestHttpServer server;
    QVERIFY(server.listen());
    // Chooses by the wallbox id in the body and not by the order of arrival, since the two
    // requests may reach the server over separate connections. The responses are captured by
    // value.
    server.setHandler([first, second](const TestHttpServer::Request &request) {
        const QString id = parse(request.body).value(QStringLiteral("evse_ids")).toArray().at(0).toString();
        return id == QLatin1String("a") ? first : second;
    });
    auto handler = newHandler();
    recordSignals(handler.get());
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);

    handler->getEvseValues(QJsonArray{QStringLiteral("a")});
    handler->getEvseValues(QJsonArray{QStringLiteral("b")});

    lastLine.replace("{url}", server.url().toString() + QStringLiteral("/ubra/get_values/g1"));
    // With an empty log the index is -1, for which value() gives an empty string. The line waited
    // for belongs to the answer that finishes last, so by then both have been handled.
    QTRY_COMPARE(s_log.value(s_log.size() - 1), lastLine);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(m_events, expectedSignals);
}
void TestNetwork::deleteWithRequestUnderWay_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<bool>("validToken");

    // The three rows cover a request that waits for its answer, one whose answer comes after the
    // handler is gone, and a failure that is still queued inside the process.
    QTest::newRow("values, no answer yet") << "values" << TestHttpServer::Response::never() << true;
    QTest::newRow("group info, answer due after the deletion")
        << "groupInfo" << TestHttpServer::Response::reply(200, R"({"evse_ids": {}})").after(50) << true;
    QTest::newRow("is online, local failure pending") << "isOnline" << TestHttpServer::Response() << false;
}

void TestNetwork::deleteWithRequestUnderWay()
{
    QFETCH(QString, operation);
    QFETCH(TestHttpServer::Response, response);
    QFETCH(bool, validToken);

    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(response);
    auto handler = std::make_unique<NetworkHandler>(validToken ? ApiToken::fromText(token) : ApiToken(),
                                                    QList<QSslCertificate>());
    recordSignals(handler.get());
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    start(handler.get(), operation);
    // Waits until the server has the request, so that the handler is deleted in the middle of it
    // and not before it was sent. Without a valid token nothing arrives, so there is nothing to
    // wait for.
    if (validToken)
        QTRY_COMPARE(server.requests().size(), 1);
    s_log.clear();

    handler.reset();
    // The connection goes with the handler; answers due later find nobody.
    QTRY_COMPARE(server.connectionCount(), 0);
    // Posted events, socket events and delayed deletions are each given a turn, so that something
    // left behind by the handler would run now and show itself in the lists.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Neither a log line nor a signal: deleting the handler ends its requests silently and does
    // not report them as failed.
    QCOMPARE(s_log, QStringList());
    QCOMPARE(m_events, QStringList());
}

void TestNetwork::connectionAfterAnswer_data()
{
    using Response = TestHttpServer::Response;
    QTest::addColumn<Response>("first");
    QTest::addColumn<QString>("expectedLog");  // of the first request; empty: delivered
    QTest::addColumn<bool>("reused");          // the second request goes over the first one's connection

    const QByteArray values = R"({"values": {"wb1": {}}})";
    const QByteArray gzipped = gzippedValues();
    // Content-Length is the real size of whatever body is given, so a body that is cut short or
    // has bytes after it is still framed correctly. What is wrong with it shows only when it is
    // inflated.
    const auto gzipAnswer = [](const QByteArray &body) {
        return Response::raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body).thenKeepOpen();
    };
    const QString resetText = QStringLiteral("Connection closed: Recv failure: Connection reset by peer");
    // Every raw answer leaves the connection open: closing it is the client's choice alone.
    QTest::newRow("a whole answer: kept for the next request") << Response::reply(200, values) << "" << true;
    QTest::newRow("a whole gzip answer: kept") << gzipAnswer(gzipped) << "" << true;
    // A status of 500 is a failure of the request and not of the connection: the answer came
    // whole, so the next request may use the same one.
    QTest::newRow("an error status with its body: kept")
        << Response::reply(500, values) << failure(valuesFailed, "InternalServerError", 500,
                                                   "Error transferring {url} - server replied: Internal Server Error")
        << true;
    QTest::newRow("reset before any answer: fails at once")
        << Response::reset() << failure(valuesFailed, "RemoteHostClosedError", 0, resetText) << false;
    // The head had arrived, so the warning has the status 200, while the reset before any answer
    // gives 0. In both cases the failure has to come from the reset and not from the deadline.
    QTest::newRow("reset in the middle of the body: fails at once")
        << Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"values\"").thenReset()
        << failure(valuesFailed, "RemoteHostClosedError", 200, resetText) << false;
    // The server neither sends the missing bytes nor closes, so only the deadline can end this.
    // The connection must go then, or the late bytes would be read as the start of the next
    // answer.
    QTest::newRow("a body shorter than announced, then nothing: the deadline")
        << Response::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"values\"").thenKeepOpen()
        << failure(valuesFailed, "OperationCanceledError", 0,
                   "Operation canceled: no complete answer within the deadline of 1500 ms") << false;
    // Framed whole, so the connection is sound; the JSON reader refuses what inflating gave.
    QTest::newRow("a truncated gzip body: kept")
        << gzipAnswer(gzipped.left(20))
        << unusable(valuesFailed, 200, QStringLiteral("it is not valid JSON (unterminated string at byte 9)")) << true;
    const QString undecodable = failure(valuesFailed, "ProtocolFailure", 200, "The answer's body cannot be decoded");
    // Bytes after the compressed data make the body undecodable as a whole; what was inflated
    // before them is not delivered. A second member, in the next row, is treated the same way.
    QTest::newRow("a gzip body with garbage after it") << gzipAnswer(gzipped + "garbage") << undecodable << false;
    QTest::newRow("two gzip members") << gzipAnswer(gzipped + gzipped) << undecodable << false;
}

// A connection serves the next request only after an answer that came whole; one that a request
// failed on goes with that request, however the server leaves it.
void TestNetwork::connectionAfterAnswer()
{
    QFETCH(TestHttpServer::Response, first);
    QFETCH(QString, expectedLog);
    QFETCH(bool, reused);

    TestHttpServer server;
    QVERIFY(server.listen());
    int answered = 0;
    // The first request gets the answer of the row and later ones get "wb2", whichever connection
    // they use. The counter is captured by reference and so has to outlive the server's use of it.
    server.setHandler([&answered, first](const TestHttpServer::Request &) {
        return answered++ == 0 ? first : TestHttpServer::Response::reply(200, R"({"values": {"wb2": {}}})");
    });
    // Short, so that only the row that waits for it takes the deadline; the others must fail
    // long before it.
    auto handler = newHandler(expectedLog.contains(QLatin1String("deadline")) ? 1500 : 60000);
    recordSignals(handler.get());
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    s_log.clear();

    const QString url = server.url().toString() + QStringLiteral("/ubra/get_values/g1");
    if (expectedLog.isEmpty()) {
        QTRY_COMPARE(m_events, QStringList{R"(valuesReceived({"wb1":{}}))"});
    } else {
        // 5 s lies between the two deadlines: enough for the row that waits 1.5 s, and far less
        // than the 60 s of the others, which therefore must fail by themselves.
        QTRY_COMPARE_WITH_TIMEOUT(m_events, QStringList{valuesFailedEvent}, 5000);
        QCOMPARE(s_log.value(0), expectedLog.replace("{url}", url));
    }
    // The old connection has to be gone before the second request is sent; otherwise the counts
    // below would not tell a new connection from a reused one.
    if (!reused)
        QTRY_COMPARE(server.connectionCount(), 0);

    m_events.clear();
    handler->getEvseValues(QJsonArray{QStringLiteral("wb2")});
    QTRY_COMPARE(m_events, QStringList{R"(valuesReceived({"wb2":{}}))"});
    QCOMPARE(server.requests().size(), 2);
    // The total over the whole test: 1 if the second request went over the first connection, 2 if
    // it needed its own.
    QCOMPARE(server.connectionsAccepted(), reused ? 1 : 2);
    QCOMPARE(server.connectionCount(), 1);
    // The connection kept for reuse goes with the handler.
    handler.reset();
    QTRY_COMPARE(server.connectionCount(), 0);
}

void TestNetwork::proxyEnvironmentIgnored()
{
    TestHttpServer backend;
    TestHttpServer proxy;
    QVERIFY(backend.listen());
    QVERIFY(proxy.listen());
    backend.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {}}})"));
    const QByteArray proxyUrl = proxy.url().toEncoded();
    // The upper-case form of the first name is left out because libcurl does not read it: in CGI
    // programs a request header named Proxy would set it.
    const QByteArray names[] = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"};
    for (const QByteArray &name : names)
        qputenv(name.constData(), proxyUrl);
    auto handler = newHandler();
    recordSignals(handler.get());
    handler->setServerInfo(backend.url().toString(), QStringLiteral("g1"), secret);
    handler->getConnectedInfra();

    QTRY_COMPARE(m_events, QStringList{R"(infraInfoReceived({"wb1":{}}))"});
    // Unset after the answer has come, so that the variables stand during the whole request.
    // cleanup() does not know these names.
    for (const QByteArray &name : names)
        qunsetenv(name.constData());
    QCOMPARE(backend.requests().size(), 1);
    // Not a single connection, so the proxy was not even tried before the direct way was taken.
    QCOMPARE(proxy.connectionsAccepted(), 0);
}

void TestNetwork::passwordNotLogged()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(TestHttpServer::Response::reply(400));
    auto handler = newHandler();
    const QString port = QString::number(server.serverPort());

    handler->setServerInfo(QStringLiteral("http://user:%1@127.0.0.1:%2/api").arg(password, port), QStringLiteral("g1"),
                           secret);
    // The user's name stays in the line and the password is left out. This is logged when the URL
    // is set, before any request.
    QCOMPARE(s_log, QStringList{QStringLiteral("D Full URL is QUrl(\"http://user@127.0.0.1:%1/api\")").arg(port)});
    handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    s_log.clear();

    // Qt's error string contains the request URL, which is a second way for the password into the
    // log. The user's name shows that the URL still has its user part there.
    const QString expected = QStringLiteral("W getEvseValues() - Could not get info about EVSE values.\n"
                                            " Error:  QNetworkReply::ProtocolInvalidOperationError \n"
                                            " Error code:  400 \n"
                                            " Error reply:  \"Error transferring http://user@127.0.0.1:%1/ubra/get_values/g1"
                                            " - server replied: Bad Request\"")
                                 .arg(port);
    QTRY_COMPARE(s_log, (QStringList{expected, "D isEvseOnline() - WB likely not connected anymore."}));
    // Our own header is the only Authorization the backend sees.
    QCOMPARE(server.requests().at(0).headerCount("Authorization"), 1);
    // A client could turn the name and password of a URL into a Basic Authorization header. That
    // would stand beside the token's or replace it.
    QCOMPARE(server.requests().at(0).header("Authorization"), token);
}

void TestNetwork::https_data()
{
    QTest::addColumn<bool>("tlsServer");  // false: a plain http server behind an https URL
    QTest::addColumn<QString>("caFile");  // "test ca": the test CA; "empty": a file without one; empty: none
    QTest::addColumn<QString>("failure"); // empty: trusted and answered
    QTest::addColumn<QString>("reason");  // in the failure warning
    QTest::addColumn<QString>("constructionWarning");

    // OpenSSL's text for a chain whose issuer is not among the trusted certificates. The test CA
    // is made for this run, so no system trusts it.
    const QString untrusted = QStringLiteral("SSL certificate problem: unable to get local issuer certificate");
    QTest::newRow("test CA trusted through UBRA_CA_FILE") << true << "test ca" << "" << "" << "";
    QTest::newRow("no extra CA: certificate not trusted") << true << "" << "CertificateNotTrusted" << untrusted << "";
    // The file exists and holds no certificate. That is reported once, at construction, and the
    // connection is then refused like one without the variable.
    QTest::newRow("UBRA_CA_FILE without certificates: not trusted")
        << true << "empty" << "CertificateNotTrusted" << untrusted
        << "W NetworkHandler() - No CA certificate could be read from UBRA_CA_FILE \"{file}\"";
    // The server answers the handshake with "HTTP/1.1 400 Bad Request": it is there, but speaks no TLS.
    QTest::newRow("plain http server behind an https URL")
        << false << "test ca" << "NotTls" << "wrong version number" << "";
}

void TestNetwork::https()
{
    QFETCH(bool, tlsServer);
    QFETCH(QString, caFile);
    // Hides the helper failure() in this function, so the expected warning is written out below
    // instead of being built with it.
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    QFETCH(QString, constructionWarning);

    TestHttpServer server;
    QVERIFY(tlsServer ? server.listenTls(m_certificates.serverCertificate(), m_certificates.serverKey())
                      : server.listen());
    server.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {}}})"));
    QUrl url = server.url();
    // Changes the scheme alone, so the client speaks TLS to the port whichever kind of server
    // listens there.
    url.setScheme(QStringLiteral("https"));
    QTemporaryDir dir;
    QString fileName;
    if (caFile == QLatin1String("test ca")) {
        fileName = m_certificates.caFile();
    } else if (caFile == QLatin1String("empty")) {
        fileName = dir.filePath(QStringLiteral("empty.pem"));
        QFile file(fileName);
        // Opening for writing creates the file, and leaving the block closes it with nothing in
        // it.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!fileName.isEmpty())
        qputenv("UBRA_CA_FILE", fileName.toLocal8Bit());
    // Both variables must be set before the handler is constructed: its constructor reads them and
    // may log the warning that is compared next.
    qputenv("UBRA_API_TOKEN", token);

    NetworkHandler handler;
    QCOMPARE(s_log, constructionWarning.isEmpty() ? QStringList()
                                                  : QStringList{constructionWarning.replace("{file}", fileName)});
    recordSignals(&handler);
    handler.setServerInfo(url.toString(), QStringLiteral("g1"), secret);
    handler.getConnectedInfra();
    s_log.clear();

    if (failure.isEmpty()) {
        QTRY_COMPARE(m_events, QStringList{R"(infraInfoReceived({"wb1":{}}))"});
        QCOMPARE(server.requests().at(0).header("Authorization"), token);
        return;
    }
    QTRY_COMPARE(m_events, (QStringList{"ocppDaemonStatus(false)", infraFailed(qPrintable(failure))}));
    // The handshake failed, so no request with the token and the secret reached the server.
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(s_log.size(), 1);
    // Compares the part that does not depend on the TLS library. The words after it vary, so only
    // the reason is looked for in them.
    QVERIFY2(s_log.at(0).startsWith(QStringLiteral("W getConnectedInfra() - Could not get info about connected devices.\n"
                                                   " Error:  QNetworkReply::SslHandshakeFailedError \n"
                                                   " Error code:  0 \n Error reply:  \"SSL handshake failed: ")),
             qPrintable(s_log.at(0)));
    // The reason, not only that the handshake failed.
    QVERIFY2(s_log.at(0).contains(reason), qPrintable(s_log.at(0)));
}

// Makes a QCoreApplication, which the sockets and timers need for their event loop, and no GUI, so
// the tests run without a display. The moc output is included after it because the class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
