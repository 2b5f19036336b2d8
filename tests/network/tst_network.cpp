// SPDX-License-Identifier: GPL-3.0-or-later
// NetworkHandler against a real HTTP(S) server on 127.0.0.1: the requests it forms, every
// outcome of every endpoint with its exact log lines and signals, the API token, the transfer
// timeout, replies under way and TLS. cleanup() checks after every test that no log line shows
// the group secret, the API token or a URL password.
#include "apitoken.h"
#include "networkhandler.h"
#include "testcertificates.h"
#include "testhttpserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(TestHttpServer::Response)
Q_DECLARE_METATYPE(ApiToken::Status)

namespace {

const QByteArray token = "0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0";
const QString secret = QStringLiteral("Gr0up-S3cret-7731");
const QString password = QStringLiteral("Pa55-w0rd-9a");

// Ubra lines as "D text" or "W text"; everything else goes on to Qt's handler.
QStringList s_log;
QtMessageHandler s_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "Ubra") == 0) {
        s_log.append((type == QtDebugMsg ? QStringLiteral("D ") : QStringLiteral("W ")) + message);
        return;
    }
    s_previousHandler(type, context, message);
}

// The failure warning of a reply handler, for the expected rows.
QString failure(const char *firstText, const char *error, int code, const QString &errorString)
{
    return QStringLiteral("W %1 Error:  QNetworkReply::%2 \n Error code:  %3 \n Error reply:  \"%4\"")
        .arg(QString::fromLatin1(firstText), QString::fromLatin1(error))
        .arg(code)
        .arg(errorString);
}

const char isOnlineFailed[] = "isOnline() - OCPP Daemon is not online.\n";
const char groupInfoFailed[] = "getConnectedInfra() - Could not get info about connected devices.\n";
const char valuesFailed[] = "getEvseValues() - Could not get info about EVSE values.\n";
const char limitsFailed[] = "setProfileChargePowerLimit() - Could not set profile power limit.\n";

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// Status line with status 0, then less body than announced: Qt keeps the status attribute 0
// and fails the reply because the connection closes early.
const QByteArray statusZeroCutShort = "HTTP/1.1 0 Zero\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 100\r\n\r\n{\"succ";

} // namespace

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
    void transferTimeout_data();
    void transferTimeout();

    void apiToken_data();
    void apiToken();
    void noValidToken_data();
    void noValidToken();

    void repliesFinishOutOfOrder();
    void deleteWithRequestUnderWay_data();
    void deleteWithRequestUnderWay();

    void passwordNotLogged();
    void https_data();
    void https();

private:
    std::unique_ptr<NetworkHandler> newHandler(int transferTimeout = NetworkHandler::DefaultTransferTimeout);
    void recordSignals(NetworkHandler *handler);
    void start(NetworkHandler *handler, const QString &operation);
    void clearTokenEnvironment();

    TestCertificates m_certificates;
    QStringList m_events;
};

void TestNetwork::initTestCase()
{
    s_previousHandler = qInstallMessageHandler(captureMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("Ubra.debug=true"));
    QVERIFY2(m_certificates.create(), qPrintable(m_certificates.errorText()));
    clearTokenEnvironment();
    qunsetenv("UBRA_CA_FILE");
}

void TestNetwork::init()
{
    s_log.clear();
    m_events.clear();
}

void TestNetwork::cleanup()
{
    for (const QString &line : qAsConst(s_log)) {
        QVERIFY2(!line.contains(secret), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(token)), qPrintable(line));
        QVERIFY2(!line.contains(password), qPrintable(line));
    }
    clearTokenEnvironment();
    qunsetenv("UBRA_CA_FILE");
}

std::unique_ptr<NetworkHandler> TestNetwork::newHandler(int transferTimeout)
{
    return std::make_unique<NetworkHandler>(ApiToken::fromText(token), QList<QSslCertificate>(), transferTimeout);
}

void TestNetwork::recordSignals(NetworkHandler *handler)
{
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
}

void TestNetwork::start(NetworkHandler *handler, const QString &operation)
{
    if (operation == QLatin1String("isOnline")) {
        handler->isOnline();
    } else if (operation == QLatin1String("groupInfo")) {
        handler->getConnectedInfra();
    } else if (operation == QLatin1String("values")) {
        handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    } else {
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
    QTest::addColumn<QString>("groupId");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("expectedPath");
    QTest::addColumn<QString>("loggedPath");

    QTest::newRow("values: base path dropped") << "/api" << "g1" << "values" << QByteArray("/ubra/get_values/g1")
                                               << "/ubra/get_values/g1";
    QTest::newRow("group info: base path with trailing slash dropped")
        << "/api/v1/" << "g1" << "groupInfo" << QByteArray("/ubra/get_group_info/g1") << "/ubra/get_group_info/g1";
    QTest::newRow("limits: query kept") << "/api?site=north&x=a%20b" << "g1" << "limits"
                                        << QByteArray("/ubra/set_limits/g1?site=north&x=a%20b")
                                        << "/ubra/set_limits/g1";
    QTest::newRow("is online: no group id, query kept") << "/api?site=north" << "g1" << "isOnline"
                                                        << QByteArray("/is_online?site=north") << "/is_online";
    QTest::newRow("group info: empty group id") << "" << "" << "groupInfo" << QByteArray("/ubra/get_group_info/")
                                                << "/ubra/get_group_info/";
    QTest::newRow("values: empty group id") << "" << "" << "values" << QByteArray("/ubra/get_values/")
                                            << "/ubra/get_values/";
    QTest::newRow("limits: empty group id") << "" << "" << "limits" << QByteArray("/ubra/set_limits/")
                                            << "/ubra/set_limits/";
    QTest::newRow("values: percent sign stands for itself") << "" << "50%off" << "values"
                                                            << QByteArray("/ubra/get_values/50%25off")
                                                            << "/ubra/get_values/50%off";
    QTest::newRow("values: percent escape is not decoded") << "" << "g%41" << "values"
                                                           << QByteArray("/ubra/get_values/g%2541")
                                                           << "/ubra/get_values/g%41";
    QTest::newRow("group info: spaces encoded") << "" << "my group 1" << "groupInfo"
                                                << QByteArray("/ubra/get_group_info/my%20group%201")
                                                << "/ubra/get_group_info/my group 1";
    QTest::newRow("values: question mark and hash stay in the path")
        << "?site=north" << "g?a=1#f" << "values" << QByteArray("/ubra/get_values/g%3Fa=1%23f?site=north")
        << "/ubra/get_values/g?a=1#f";
    QTest::newRow("limits: slash stays in the group's segment")
        << "" << "a/../b" << "limits" << QByteArray("/ubra/set_limits/a%2F..%2Fb") << "/ubra/set_limits/a/../b";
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
    s_log.clear();
    start(handler.get(), operation);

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
    QTest::newRow("is online: secret only")
        << "isOnline" << s << QJsonArray() << QJsonObject() << "D Check if the OCPP daemon is running."
        << QByteArray("{\n    \"secret\": \"" + s.toUtf8() + "\"\n}\n");
    QTest::newRow("group info: secret only")
        << "groupInfo" << s << QJsonArray() << QJsonObject() << "D Get info about connected WBs."
        << QByteArray("{\n    \"secret\": \"" + s.toUtf8() + "\"\n}\n");
    QTest::newRow("group info: empty secret still sent")
        << "groupInfo" << QString() << QJsonArray() << QJsonObject() << "D Get info about connected WBs."
        << QByteArray("{\n    \"secret\": \"\"\n}\n");
    QTest::newRow("values: ids in the caller's order, keys sorted")
        << "values" << s << QJsonArray{QStringLiteral("wb2"), QStringLiteral("wb1")} << QJsonObject()
        << "D Get info EVSE values."
        << QByteArray("{\n    \"evse_ids\": [\n        \"wb2\",\n        \"wb1\"\n    ],\n    \"secret\": \"" + s.toUtf8()
                      + "\"\n}\n");
    QTest::newRow("values: no wallboxes gives an empty array")
        << "values" << s << QJsonArray() << QJsonObject() << "D Get info EVSE values."
        << QByteArray("{\n    \"evse_ids\": [\n    ],\n    \"secret\": \"" + s.toUtf8() + "\"\n}\n");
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
    if (operation == QLatin1String("isOnline"))
        handler->isOnline();
    else if (operation == QLatin1String("groupInfo"))
        handler->getConnectedInfra();
    else if (operation == QLatin1String("values"))
        handler->getEvseValues(devices);
    else
        handler->setProfileChargePowerLimit(limits);

    QCOMPARE(s_log.value(0), expectedDebug);
    QTRY_COMPARE(server.requests().size(), 1);
    const TestHttpServer::Request request = server.requests().at(0);
    QCOMPARE(request.body, expectedBody);
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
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
    const QJsonObject limitsBefore = limits;
    handler->setProfileChargePowerLimit(limits);
    const QJsonArray devices{QStringLiteral("wb1")};
    handler->getEvseValues(devices);

    QCOMPARE(limits, limitsBefore);
    QVERIFY(!limits.contains(QStringLiteral("secret")));
    QCOMPARE(devices, QJsonArray{QStringLiteral("wb1")});
    QTRY_COMPARE(server.requests().size(), 2);
}

void TestNetwork::sendRequestPostSetsSecret()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);

    QJsonObject data = parse(R"({"secret": "stale", "x": 1})");
    QNetworkReply *handled = nullptr;
    handler->sendRequestPost(QStringLiteral("/custom path"), data, [&handled](QNetworkReply *reply) {
        handled = reply;
    });

    // The body object is the caller's: it now carries the current secret.
    QCOMPARE(data.value(QStringLiteral("secret")).toString(), secret);
    QTRY_VERIFY(handled);
    QCOMPARE(server.requests().at(0).path, QByteArray("/custom%20path"));
    QCOMPARE(parse(server.requests().at(0).body), data);
}

void TestNetwork::serverInfoReplaced()
{
    TestHttpServer first;
    TestHttpServer second;
    QVERIFY(first.listen());
    QVERIFY(second.listen());
    first.setResponse(TestHttpServer::Response::reply(200, R"({"values": {"old": {}}})").after(100));
    second.setResponse(TestHttpServer::Response::reply(200, R"({"values": {"new": {}}})"));
    auto handler = newHandler();
    QSignalSpy values(handler.get(), &NetworkHandler::valuesReceived);

    handler->setServerInfo(first.url().toString(), QStringLiteral("g1"), QStringLiteral("first-secret"));
    handler->getEvseValues({});
    handler->setServerInfo(second.url().toString(), QStringLiteral("g2"), secret);
    handler->getEvseValues({});

    QTRY_COMPARE(values.count(), 2);
    QCOMPARE(first.requests().size(), 1);
    QCOMPARE(first.requests().at(0).path, QByteArray("/ubra/get_values/g1"));
    QCOMPARE(parse(first.requests().at(0).body).value(QStringLiteral("secret")).toString(), QStringLiteral("first-secret"));
    QCOMPARE(second.requests().size(), 1);
    QCOMPARE(second.requests().at(0).path, QByteArray("/ubra/get_values/g2"));
    QCOMPARE(values.at(0).at(0).toJsonObject(), parse(R"({"new": {}})"));
    QCOMPARE(values.at(1).at(0).toJsonObject(), parse(R"({"old": {}})"));
}

void TestNetwork::outcomes_data()
{
    using Response = TestHttpServer::Response;
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<Response>("response");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<QStringList>("expectedSignals");

    // {url} is the request URL, in the error strings of HTTP errors.
    const auto transferError = [](const char *reason) {
        return QStringLiteral("Error transferring {url} - server replied: %1").arg(QString::fromLatin1(reason));
    };
    const QString refusedText = QStringLiteral("Connection refused");
    const QString closedText = QStringLiteral("Connection closed");
    const QString ocppDown = QStringLiteral("ocppDaemonStatus(false)");
    const QString wallboxGone = QStringLiteral("D isEvseOnline() - WB likely not connected anymore.");
    const QString ocppNotRunning = QStringLiteral("D isEvseOnline() - OCPP likely not running.");
    const Response statusZero = Response::raw(statusZeroCutShort);
    const QString statusZeroText = closedText;

    // is online: every failure reports the backend unreachable.
    QTest::newRow("is online: 200 with any body")
        << "isOnline" << false << Response::reply(200, "not json") << QStringList{"D isOnline() - OCPP Daemon is online."}
        << QStringList{"daemonReachable(true)"};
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
    QTest::newRow("is online: status 0") << "isOnline" << false << statusZero
                                         << QStringList{failure(isOnlineFailed, "RemoteHostClosedError", 0, statusZeroText)}
                                         << QStringList{"daemonReachable(false)"};

    // group info
    const QString infoReceived = QStringLiteral("D getConnectedInfra() - Received information about connected infrastructure.");
    QTest::newRow("group info: two wallboxes")
        << "groupInfo" << false
        << Response::reply(200, R"({"evse_ids": {"wb1": {"max_charging_current": 16}, "wb2": {}}, "other": 1})")
        << QStringList{infoReceived}
        << QStringList{R"(infraInfoReceived({"wb1":{"max_charging_current":16},"wb2":{}}))"};
    QTest::newRow("group info: body not JSON") << "groupInfo" << false << Response::reply(200, "<html>")
                                               << QStringList{infoReceived} << QStringList{"infraInfoReceived({})"};
    QTest::newRow("group info: body a JSON array") << "groupInfo" << false << Response::reply(200, "[{\"evse_ids\": {}}]")
                                                   << QStringList{infoReceived} << QStringList{"infraInfoReceived({})"};
    QTest::newRow("group info: evse_ids not an object")
        << "groupInfo" << false << Response::reply(200, R"({"evse_ids": ["wb1"]})") << QStringList{infoReceived}
        << QStringList{"infraInfoReceived({})"};
    QTest::newRow("group info: empty body") << "groupInfo" << false << Response::reply(200, "")
                                            << QStringList{infoReceived} << QStringList{"infraInfoReceived({})"};
    QTest::newRow("group info: 418 is not the backend down")
        << "groupInfo" << false << Response::reply(418, R"({"evse_ids": {"wb1": {}}})")
        << QStringList{failure(groupInfoFailed, "ProtocolInvalidOperationError", 418, transferError("I'm a teapot")),
                       "W getConnectedInfra() - received status code 418"}
        << QStringList();
    QTest::newRow("group info: 400") << "groupInfo" << false << Response::reply(400)
                                     << QStringList{failure(groupInfoFailed, "ProtocolInvalidOperationError", 400,
                                                            transferError("Bad Request"))}
                                     << QStringList{ocppDown};
    QTest::newRow("group info: 404") << "groupInfo" << false << Response::reply(404, R"({"evse_ids": {"wb1": {}}})")
                                     << QStringList{failure(groupInfoFailed, "ContentNotFoundError", 404,
                                                            transferError("Not Found"))}
                                     << QStringList{ocppDown};
    QTest::newRow("group info: connection refused")
        << "groupInfo" << true << Response() << QStringList{failure(groupInfoFailed, "ConnectionRefusedError", 0, refusedText)}
        << QStringList{ocppDown};
    QTest::newRow("group info: closed without answer")
        << "groupInfo" << false << Response::closeConnection()
        << QStringList{failure(groupInfoFailed, "RemoteHostClosedError", 0, closedText)} << QStringList{ocppDown};
    QTest::newRow("group info: status 0") << "groupInfo" << false << statusZero
                                          << QStringList{failure(groupInfoFailed, "RemoteHostClosedError", 0, statusZeroText)}
                                          << QStringList{ocppDown};

    // values
    QTest::newRow("values: success")
        << "values" << false << Response::reply(200, R"({"success": true, "values": {"wb1": {"status": "Charging"}}})")
        << QStringList{R"(D QJsonObject({"success":true,"values":{"wb1":{"status":"Charging"}}}))",
                       R"(D values QJsonObject({"wb1":{"status":"Charging"}}))"}
        << QStringList{R"(valuesReceived({"wb1":{"status":"Charging"}}))"};
    QTest::newRow("values: success false still delivers the values")
        << "values" << false << Response::reply(200, R"({"success": false, "values": {"wb1": {}}})")
        << QStringList{R"(D QJsonObject({"success":false,"values":{"wb1":{}}}))"}
        << QStringList{R"(valuesReceived({"wb1":{}}))"};
    QTest::newRow("values: success missing") << "values" << false << Response::reply(200, R"({"values": {"wb1": {}}})")
                                             << QStringList{R"(D QJsonObject({"values":{"wb1":{}}}))"}
                                             << QStringList{R"(valuesReceived({"wb1":{}}))"};
    QTest::newRow("values: success as a string is not true")
        << "values" << false << Response::reply(200, R"({"success": "true", "values": {}})")
        << QStringList{R"(D QJsonObject({"success":"true","values":{}}))"} << QStringList{"valuesReceived({})"};
    QTest::newRow("values: values not an object")
        << "values" << false << Response::reply(200, R"({"success": true, "values": [1]})")
        << QStringList{R"(D QJsonObject({"success":true,"values":[1]}))", "D values QJsonObject()"}
        << QStringList{"valuesReceived({})"};
    QTest::newRow("values: empty body") << "values" << false << Response::reply(200, "")
                                        << QStringList{"D QJsonObject()"} << QStringList{"valuesReceived({})"};
    QTest::newRow("values: body not JSON") << "values" << false << Response::reply(200, "{\"success\": tru")
                                           << QStringList{"D QJsonObject()"} << QStringList{"valuesReceived({})"};
    QTest::newRow("values: 400 means a wallbox is gone")
        << "values" << false << Response::reply(400, R"({"values": {"wb1": {}}})")
        << QStringList{failure(valuesFailed, "ProtocolInvalidOperationError", 400, transferError("Bad Request")), wallboxGone}
        << QStringList();
    QTest::newRow("values: 418") << "values" << false << Response::reply(418)
                                 << QStringList{failure(valuesFailed, "ProtocolInvalidOperationError", 418, transferError("I'm a teapot"))}
                                 << QStringList();
    QTest::newRow("values: 500") << "values" << false << Response::reply(500)
                                 << QStringList{failure(valuesFailed, "InternalServerError", 500,
                                                        transferError("Internal Server Error"))}
                                 << QStringList();
    QTest::newRow("values: connection refused is not the backend down")
        << "values" << true << Response() << QStringList{failure(valuesFailed, "ConnectionRefusedError", 0, refusedText)}
        << QStringList();
    QTest::newRow("values: closed without answer")
        << "values" << false << Response::closeConnection()
        << QStringList{failure(valuesFailed, "RemoteHostClosedError", 0, closedText)} << QStringList();
    QTest::newRow("values: status 0 with a complete answer is a success")
        << "values" << false << Response::raw("HTTP/1.1 0 Zero\r\nContent-Length: 2\r\n\r\n{}")
        << QStringList{"D QJsonObject({})"} << QStringList{"valuesReceived({})"};
    QTest::newRow("values: status 0") << "values" << false << statusZero
                                      << QStringList{failure(valuesFailed, "RemoteHostClosedError", 0, statusZeroText),
                                                     ocppNotRunning}
                                      << QStringList{ocppDown};

    // limits
    const QString limitsSet = QStringLiteral("D setProfileChargePowerLimit() - Setting profile power limit succesfull.");
    QTest::newRow("limits: 200") << "limits" << false << Response::reply(200) << QStringList{limitsSet} << QStringList();
    QTest::newRow("limits: 200, body not read") << "limits" << false << Response::reply(200, R"({"success": false})")
                                                << QStringList{limitsSet} << QStringList();
    QTest::newRow("limits: 400") << "limits" << false << Response::reply(400)
                                 << QStringList{failure(limitsFailed, "ProtocolInvalidOperationError", 400,
                                                        transferError("Bad Request")),
                                                wallboxGone}
                                 << QStringList();
    QTest::newRow("limits: 418") << "limits" << false << Response::reply(418)
                                 << QStringList{failure(limitsFailed, "ProtocolInvalidOperationError", 418, transferError("I'm a teapot"))}
                                 << QStringList();
    QTest::newRow("limits: connection refused")
        << "limits" << true << Response() << QStringList{failure(limitsFailed, "ConnectionRefusedError", 0, refusedText)}
        << QStringList();
    QTest::newRow("limits: status 0") << "limits" << false << statusZero
                                      << QStringList{failure(limitsFailed, "RemoteHostClosedError", 0, statusZeroText),
                                                     ocppNotRunning}
                                      << QStringList{ocppDown};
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
    const QUrl base = refused ? TestHttpServer::refusedUrl() : server.url();
    auto handler = newHandler();
    recordSignals(handler.get());
    handler->setServerInfo(base.toString(), QStringLiteral("g1"), secret);
    start(handler.get(), operation);
    const QString path = s_log.last().section(QLatin1Char('"'), 1, 1);
    s_log.clear();

    QUrl requestUrl = base;
    requestUrl.setPath(path);
    expectedLog.replaceInStrings(QStringLiteral("{url}"), requestUrl.toString());
    QTRY_COMPARE(s_log, expectedLog);
    QCOMPARE(m_events, expectedSignals);
}

void TestNetwork::requestBeforeServerInfo_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QStringList>("expectedSignals");

    QTest::newRow("is online") << "isOnline" << isOnlineFailed << QStringList{"daemonReachable(false)"};
    QTest::newRow("group info") << "groupInfo" << groupInfoFailed << QStringList{"ocppDaemonStatus(false)"};
    QTest::newRow("limits") << "limits" << limitsFailed << QStringList();
}

void TestNetwork::requestBeforeServerInfo()
{
    QFETCH(QString, operation);
    QFETCH(QString, firstText);
    QFETCH(QStringList, expectedSignals);

    auto handler = newHandler();
    recordSignals(handler.get());
    start(handler.get(), operation);
    QVERIFY(m_events.isEmpty());
    s_log.clear();

    QTRY_COMPARE(s_log, QStringList{failure(qPrintable(firstText), "ProtocolUnknownError", 0,
                                            "Protocol \\\"\\\" is unknown")});
    QCOMPARE(m_events, expectedSignals);
}

void TestNetwork::transferTimeout_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QStringList>("expectedSignals");

    QTest::newRow("is online") << "isOnline" << isOnlineFailed << QStringList{"daemonReachable(false)"};
    QTest::newRow("group info") << "groupInfo" << groupInfoFailed << QStringList{"ocppDaemonStatus(false)"};
    QTest::newRow("values: no status, no signal") << "values" << valuesFailed << QStringList();
}

void TestNetwork::transferTimeout()
{
    QFETCH(QString, operation);
    QFETCH(QString, firstText);
    QFETCH(QStringList, expectedSignals);

    QCOMPARE(NetworkHandler::DefaultTransferTimeout, 10000);
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(TestHttpServer::Response::never());
    auto handler = newHandler(200);
    recordSignals(handler.get());
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    start(handler.get(), operation);
    s_log.clear();

    QTRY_COMPARE(s_log, QStringList{failure(qPrintable(firstText), "OperationCanceledError", 0,
                                            "Operation canceled: no data within the transfer timeout of 200 ms")});
    QCOMPARE(m_events, expectedSignals);
    QCOMPARE(server.requests().size(), 1);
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
    QTest::newRow("variable") << token << none << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("variable with line break") << token + "\n" << none << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("variable wins over file") << token << other << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("file with line break") << none << token + "\n" << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("file with CRLF") << none << token + "\r\n" << false << ApiToken::Status::Valid << token << "";
    QTest::newRow("empty variable falls back to file") << QByteArray("") << token << false << ApiToken::Status::Valid
                                                       << token << "";
    QTest::newRow("nothing set") << none << none << false << ApiToken::Status::Unset << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable upper case") << token.toUpper() << none << false << ApiToken::Status::Malformed
                                         << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable with braces") << "{" + token + "}" << none << false << ApiToken::Status::Malformed
                                          << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable with scheme word") << "Bearer " + token << none << false << ApiToken::Status::Malformed
                                               << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable without hyphens") << QByteArray(token).replace("-", "") << none << false
                                              << ApiToken::Status::Malformed << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("variable with hyphens misplaced") << QByteArray("0f1e2d3c4-b5a-4978-8796-a5b4c3d2e1f0") << none << false
                                                     << ApiToken::Status::Malformed << QByteArray() << "UBRA_API_TOKEN";
    QTest::newRow("file with two lines") << none << token + "\n" + other + "\n" << false << ApiToken::Status::Malformed
                                         << QByteArray() << "UBRA_API_TOKEN_FILE";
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
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fileContent);
        }
        qputenv("UBRA_API_TOKEN_FILE", fileName.toLocal8Bit());
    }

    const ApiToken apiToken = ApiToken::fromEnvironment();
    QCOMPARE(apiToken.status(), expectedStatus);
    QCOMPARE(apiToken.isValid(), expectedStatus == ApiToken::Status::Valid);
    QCOMPARE(apiToken.token(), expectedToken);
    if (namedVariable.isEmpty()) {
        QVERIFY(apiToken.errorText().isEmpty());
    } else {
        QVERIFY2(apiToken.errorText().contains(namedVariable), qPrintable(apiToken.errorText()));
        const QByteArray rejected = environmentToken.isEmpty() ? fileContent.trimmed() : environmentToken.trimmed();
        if (!rejected.isEmpty())
            QVERIFY2(!apiToken.errorText().contains(QString::fromLatin1(rejected)), qPrintable(apiToken.errorText()));
        QVERIFY(!apiToken.errorText().contains(QString::fromLatin1(token)));
    }
}

void TestNetwork::noValidToken_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QStringList>("expectedSignals");

    QTest::newRow("is online") << "isOnline" << isOnlineFailed << QStringList{"daemonReachable(false)"};
    QTest::newRow("group info") << "groupInfo" << groupInfoFailed << QStringList{"ocppDaemonStatus(false)"};
    QTest::newRow("values") << "values" << valuesFailed << QStringList();
    QTest::newRow("limits") << "limits" << limitsFailed << QStringList();
}

void TestNetwork::noValidToken()
{
    QFETCH(QString, operation);
    QFETCH(QString, firstText);
    QFETCH(QStringList, expectedSignals);

    TestHttpServer server;
    QVERIFY(server.listen());
    qputenv("UBRA_API_TOKEN", "not-a-token");
    NetworkHandler handler;
    recordSignals(&handler);
    handler.setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    start(&handler, operation);
    // The failure arrives later, never inside the call.
    QVERIFY(m_events.isEmpty());
    s_log.clear();

    const QString errorText = ApiToken::fromEnvironment().errorText();
    QVERIFY(errorText.contains(QLatin1String("UBRA_API_TOKEN")));
    QTRY_COMPARE(s_log, QStringList{failure(qPrintable(firstText), "AuthenticationRequiredError", 0, errorText)});
    QCOMPARE(m_events, expectedSignals);
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(server.connectionCount(), 0);
}

void TestNetwork::repliesFinishOutOfOrder()
{
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setHandler([](const TestHttpServer::Request &request) {
        const QString id = parse(request.body).value(QStringLiteral("evse_ids")).toArray().at(0).toString();
        const QByteArray body = "{\"success\": true, \"values\": {\"" + id.toUtf8() + "\": {}}}";
        if (id == QLatin1String("slow"))
            return TestHttpServer::Response::reply(200, body).after(300);
        return TestHttpServer::Response::reply(200, body);
    });
    auto handler = newHandler();
    handler->setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    QSignalSpy values(handler.get(), &NetworkHandler::valuesReceived);

    handler->getEvseValues(QJsonArray{QStringLiteral("slow")});
    handler->getEvseValues(QJsonArray{QStringLiteral("fast")});

    QTRY_COMPARE(values.count(), 2);
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(values.at(0).at(0).toJsonObject(), parse(R"({"fast": {}})"));
    QCOMPARE(values.at(1).at(0).toJsonObject(), parse(R"({"slow": {}})"));
}

void TestNetwork::deleteWithRequestUnderWay_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<TestHttpServer::Response>("response");
    QTest::addColumn<bool>("validToken");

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
    if (validToken)
        QTRY_COMPARE(server.requests().size(), 1);
    s_log.clear();

    handler.reset();
    // The connection goes with the handler; answers due later find nobody.
    QTRY_COMPARE(server.connectionCount(), 0);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(s_log, QStringList());
    QCOMPARE(m_events, QStringList());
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
    QCOMPARE(s_log, QStringList{QStringLiteral("D Full URL is QUrl(\"http://user@127.0.0.1:%1/api\")").arg(port)});
    handler->getEvseValues(QJsonArray{QStringLiteral("wb1")});
    s_log.clear();

    const QString expected = QStringLiteral("W getEvseValues() - Could not get info about EVSE values.\n"
                                            " Error:  QNetworkReply::ProtocolInvalidOperationError \n"
                                            " Error code:  400 \n"
                                            " Error reply:  \"Error transferring http://user@127.0.0.1:%1/ubra/get_values/g1"
                                            " - server replied: Bad Request\"")
                                 .arg(port);
    QTRY_COMPARE(s_log, (QStringList{expected, "D isEvseOnline() - WB likely not connected anymore."}));
    // Our own header is the only Authorization the backend sees.
    QCOMPARE(server.requests().at(0).headerCount("Authorization"), 1);
    QCOMPARE(server.requests().at(0).header("Authorization"), token);
}

void TestNetwork::https_data()
{
    QTest::addColumn<QString>("caFile");  // "test ca": the test CA; empty: none
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("constructionWarning");

    QTest::newRow("test CA trusted through UBRA_CA_FILE") << "test ca" << true << "";
    QTest::newRow("no extra CA: certificate not trusted") << "" << false << "";
    QTest::newRow("UBRA_CA_FILE without certificates: not trusted")
        << "empty" << false << "W NetworkHandler() - No CA certificate could be read from UBRA_CA_FILE \"{file}\"";
}

void TestNetwork::https()
{
    QFETCH(QString, caFile);
    QFETCH(bool, trusted);
    QFETCH(QString, constructionWarning);

    TestHttpServer server;
    QVERIFY(server.listenTls(m_certificates.serverCertificate(), m_certificates.serverKey()));
    server.setResponse(TestHttpServer::Response::reply(200, R"({"evse_ids": {"wb1": {}}})"));
    QTemporaryDir dir;
    QString fileName;
    if (caFile == QLatin1String("test ca")) {
        fileName = m_certificates.caFile();
    } else if (caFile == QLatin1String("empty")) {
        fileName = dir.filePath(QStringLiteral("empty.pem"));
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (!fileName.isEmpty())
        qputenv("UBRA_CA_FILE", fileName.toLocal8Bit());
    qputenv("UBRA_API_TOKEN", token);

    NetworkHandler handler;
    QCOMPARE(s_log, constructionWarning.isEmpty() ? QStringList()
                                                  : QStringList{constructionWarning.replace("{file}", fileName)});
    recordSignals(&handler);
    handler.setServerInfo(server.url().toString(), QStringLiteral("g1"), secret);
    handler.getConnectedInfra();
    s_log.clear();

    if (trusted) {
        QTRY_COMPARE(m_events, QStringList{R"(infraInfoReceived({"wb1":{}}))"});
        QCOMPARE(server.requests().at(0).header("Authorization"), token);
        return;
    }
    QTRY_COMPARE(m_events, QStringList{"ocppDaemonStatus(false)"});
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(s_log.size(), 1);
    QVERIFY2(s_log.at(0).startsWith(QStringLiteral("W getConnectedInfra() - Could not get info about connected devices.\n"
                                                   " Error:  QNetworkReply::SslHandshakeFailedError \n"
                                                   " Error code:  0 \n Error reply:  \"SSL handshake failed: ")),
             qPrintable(s_log.at(0)));
    // The reason, not only that the handshake failed.
    QVERIFY2(s_log.at(0).contains(QLatin1String("The issuer certificate of a locally looked up certificate could not be found")),
             qPrintable(s_log.at(0)));
}

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
