// SPDX-License-Identifier: GPL-3.0-or-later
// SimProcess: the real built ubra-sim (from UBRA_BIN_DIR) as a child process on 127.0.0.1 with an
// OS-chosen port, and a QNetworkAccessManager to talk to it.
//
//     SimProcess sim;
//     QVERIFY2(sim.start({"--token", token, "--cars", "off"}), qPrintable(sim.errorText()));
//     SimProcess::Reply reply = sim.request("GET", "/sim/state");
//     QCOMPARE(sim.stop(), 0);
//
// start() returns once the start-up lines are read ("listening on URL" first, "wallboxes: ..." last).
// stop() sends SIGTERM and waits; the destructor stops a sim that is still running.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

class SimProcess : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        bool finished = false;
        int status = 0;                     // HTTP status, 0 when none arrived
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        QJsonObject json;                   // body as a JSON object, empty otherwise
    };

    explicit SimProcess(QObject *parent = nullptr);
    ~SimProcess() override;

    // Starts ubra-sim --listen 127.0.0.1:0 followed by arguments; standardInput, when not null,
    // is written to its standard input, which is then closed.
    bool start(const QStringList &arguments, const QByteArray &standardInput = QByteArray());
    int stop();                              // exit code; -1 when it crashed or had to be killed
    bool isRunning() const;
    QString errorText() const;

    QUrl baseUrl() const;
    QStringList startupLines() const;
    QString startupValue(const QString &key) const;  // "group", "token", "secret", "seed", "wallboxes"
    QByteArray standardError();              // everything the sim wrote to stderr so far

    QNetworkAccessManager *network();
    // Starts a request; body is sent as it is, with Content-Type application/json when not empty.
    QNetworkReply *send(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
                        const QHash<QByteArray, QByteArray> &headers = {});
    // Waits for a reply (at most timeoutMs) and takes it apart; the reply is deleted later.
    static Reply wait(QNetworkReply *reply, int timeoutMs = 15000);
    Reply request(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
                  const QHash<QByteArray, QByteArray> &headers = {});
    Reply request(const QByteArray &method, const QString &path, const QJsonObject &body);

    // Runs ubra-sim with exactly these arguments to its end (bounded) and reports what it did.
    static int runToEnd(const QStringList &arguments, QByteArray *standardOutput, QByteArray *standardError,
                        const QByteArray &standardInput = QByteArray());
    static QString program();

private:
    QProcess m_process;
    QNetworkAccessManager m_network;
    QStringList m_lines;
    QHash<QString, QString> m_values;
    QUrl m_baseUrl;
    QByteArray m_stderr;
    QString m_errorText;
    int m_exitCode = -1;
};
