// SPDX-License-Identifier: GPL-3.0-or-later
#include "simprocess.h"
#include "stopprocess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {
constexpr int startTimeoutMs = 30000;   // generous: the sanitizer build starts slowly
constexpr int stopTimeoutMs = 15000;
}

SimProcess::SimProcess(QObject *parent)
    : QObject(parent)
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    // start() parses standard output line by line, so log text from standard error must not be
    // mixed into it.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

SimProcess::~SimProcess()
{
    if (isRunning())
        stop();
}

QString SimProcess::program()
{
    return qEnvironmentVariable("UBRA_BIN_DIR") + QStringLiteral("/ubra-sim");
}

// Meant for one start per object: m_lines and m_values are not cleared, and a "wallboxes" entry
// left from an earlier start would end the read loop at once. On false the reason is in
// errorText().
bool SimProcess::start(const QStringList &arguments, const QByteArray &standardInput)
{
    if (qEnvironmentVariableIsEmpty("UBRA_BIN_DIR")) {
        m_errorText = QStringLiteral("UBRA_BIN_DIR is not set");
        return false;
    }
    m_process.setProgram(program());
    // Port 0 lets the system choose a free port; the first output line tells which one it was.
    m_process.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + arguments);
    m_process.start();
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_errorText = QStringLiteral("cannot start %1: %2").arg(program(), m_process.errorString());
        return false;
    }
    // Null and empty differ here: an empty but non-null input still closes the channel, so the sim
    // reads end of file at once, while a null one leaves the channel open.
    if (!standardInput.isNull()) {
        m_process.write(standardInput);
        m_process.closeWriteChannel();
    }

    static const QRegularExpression listening(QStringLiteral("^listening on (https?://127\\.0\\.0\\.1:\\d+)$"));
    QElapsedTimer timer;
    timer.start();
    while (!m_values.contains(QStringLiteral("wallboxes"))) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (m_lines.isEmpty()) {
                const QRegularExpressionMatch match = listening.match(line);
                if (!match.hasMatch()) {
                    m_errorText = QStringLiteral("unexpected first line: ") + line;
                    return false;
                }
                m_baseUrl = QUrl(match.captured(1));
            } else {
                // "seed: 7" is stored as "seed" with value "7". With no wallboxes the trimmed line
                // is just "wallboxes:", which has no ": " in it; it still has to create the key,
                // because that key ends the loop.
                const int colon = line.indexOf(QStringLiteral(": "));
                if (colon > 0)
                    m_values.insert(line.left(colon), line.mid(colon + 2));
                else if (line == QLatin1String("wallboxes:"))
                    m_values.insert(QStringLiteral("wallboxes"), QString());
            }
            m_lines.append(line);
        }
        if (m_values.contains(QStringLiteral("wallboxes")))
            break;
        // Checked only after the buffered lines are used up, so output written just before an exit
        // is still read. The short wait below brings control back here at least every 100 ms or
        // so.
        if (m_process.state() == QProcess::NotRunning || timer.elapsed() > startTimeoutMs) {
            m_errorText = QStringLiteral("ubra-sim did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
        m_process.waitForReadyRead(100);
    }
    return true;
}

// Can be called again: once the process is gone it returns the stored code. That code is set only
// here, so a sim that ended by itself gives the initial -1.
int SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_exitCode;
    // Idle keep-alive connections would keep the sim's workers until their timeout.
    m_network.clearConnectionCache();
    if (stopProcess(m_process, stopTimeoutMs, stopTimeoutMs))
        m_exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    else
        m_exitCode = -1;
    // Reading takes the bytes out of QProcess, so they are appended to m_stderr, where
    // standardError() finds them after the end too.
    m_stderr += m_process.readAllStandardError();
    return m_exitCode;
}

bool SimProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QString SimProcess::errorText() const
{
    return m_errorText;
}

QUrl SimProcess::baseUrl() const
{
    return m_baseUrl;
}

QStringList SimProcess::startupLines() const
{
    return m_lines;
}

QString SimProcess::startupValue(const QString &key) const
{
    return m_values.value(key);
}

QByteArray SimProcess::standardError()
{
    m_stderr += m_process.readAllStandardError();
    return m_stderr;
}

QNetworkAccessManager *SimProcess::network()
{
    return &m_network;
}

QNetworkReply *SimProcess::send(const QByteArray &method, const QString &path, const QByteArray &body,
                                const QHash<QByteArray, QByteArray> &headers)
{
    QUrl url = m_baseUrl;
    // setPath() would encode a question mark as part of the path. "/sim/faults?endpoint=nope"
    // therefore becomes path "/sim/faults" and query "endpoint=nope".
    const int question = path.indexOf(QLatin1Char('?'));
    url.setPath(question < 0 ? path : path.left(question));
    if (question >= 0)
        url.setQuery(path.mid(question + 1));
    QNetworkRequest request(url);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key(), it.value());
    if (method == "GET")
        return m_network.get(request);
    return m_network.sendCustomRequest(request, method, body);
}

// Takes over the reply: it is scheduled for deletion here, so the caller must not use it or wait
// for it again. On a timeout finished stays false, and the abort fills in the error.
SimProcess::Reply SimProcess::wait(QNetworkReply *reply, int timeoutMs)
{
    Reply result;
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // use up the whole timeout.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(timeoutMs);
    }
    result.finished = reply->isFinished();
    if (!result.finished) {
        reply->abort();
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    if (document.isObject())
        result.json = document.object();
    reply->deleteLater();
    return result;
}

SimProcess::Reply SimProcess::request(const QByteArray &method, const QString &path, const QByteArray &body,
                                      const QHash<QByteArray, QByteArray> &headers)
{
    return wait(send(method, path, body, headers));
}

SimProcess::Reply SimProcess::request(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    return request(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// Returns -1 when the program cannot be started, runs longer than startTimeoutMs or crashes. After
// a failed start or a timeout the two output arrays are left untouched.
int SimProcess::runToEnd(const QStringList &arguments, QByteArray *standardOutput, QByteArray *standardError,
                         const QByteArray &standardInput)
{
    QProcess process;
    process.start(program(), arguments);
    if (!standardInput.isNull()) {
        process.write(standardInput);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(startTimeoutMs)) {
        process.kill();
        process.waitForFinished(stopTimeoutMs);
        return -1;
    }
    *standardOutput = process.readAllStandardOutput();
    *standardError = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
