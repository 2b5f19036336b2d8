// SPDX-License-Identifier: GPL-3.0-or-later
#include "simbackend.h"
#include "stopprocess.h"

#include <QDir>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTest>
#include <QUrl>

// Runs the simulator binary as a child process and controls it over HTTP. start() waits for its
// start-up lines and takes the URL, group, secret and wallbox ids from them, so those getters are
// useful only after it succeeded. The state, wallbox, request count and time calls all go through
// admin(), which sends one request to that URL and processes events until the answer is there.
SimBackend::SimBackend(QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_network(new QNetworkAccessManager(this))
{
    // The per-request log lines on stderr are not needed; they would only fill a pipe.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(QProcess::nullDevice());
}

SimBackend::~SimBackend()
{
    stop();
}

bool SimBackend::start(const QString &tokenFile, int wallboxes, const QStringList &extraArguments)
{
    const QString binary = QDir(qEnvironmentVariable("UBRA_BIN_DIR")).filePath(QStringLiteral("ubra-sim"));
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--token-file"), tokenFile,
                          QStringLiteral("--wallboxes"), QString::number(wallboxes),
                          QStringLiteral("--seed"), QStringLiteral("1")};
    // The defaults are added only when the caller did not pass the option, so that it does not
    // appear twice.
    if (!extraArguments.contains(QStringLiteral("--speed")))
        arguments << QStringLiteral("--speed") << QStringLiteral("0");
    if (!extraArguments.contains(QStringLiteral("--cars")))
        arguments << QStringLiteral("--cars") << QStringLiteral("off");
    arguments << extraArguments;
    m_stdout.clear();
    m_process->start(binary, arguments);
    // The start-up lines end with the list of wallboxes.
    const bool started = QTest::qWaitFor([this] {
        // Output can arrive in pieces that break inside a line. Asking for a final newline as well
        // keeps a half-received "wallboxes: a" from being parsed as the full list.
        m_stdout += m_process->readAllStandardOutput();
        return (m_stdout.contains("wallboxes:") && m_stdout.endsWith('\n')) || m_process->state() == QProcess::NotRunning;
    }, 15000) && m_process->state() == QProcess::Running;
    if (!started)
        return false;
    // The numbers below are the lengths of the prefixes: "listening on " has 13 characters, so
    // mid(13) starts at the URL. For the ids, skipping empty parts also removes the blank after
    // the colon.
    for (const QByteArray &line : m_stdout.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QLatin1String("listening on ")))
            m_url = text.mid(13).trimmed();
        else if (text.startsWith(QLatin1String("group: ")))
            m_group = text.mid(7).trimmed();
        else if (text.startsWith(QLatin1String("secret: ")))
            m_secret = text.mid(8).trimmed();
        else if (text.startsWith(QLatin1String("wallboxes:")))
            m_wallboxIds = text.mid(10).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // The wallbox list is not checked, so a simulator started with no wallboxes still counts as
    // started.
    return !m_url.isEmpty() && !m_group.isEmpty() && !m_secret.isEmpty();
}

void SimBackend::stop()
{
    stopProcess(*m_process, 10000, 5000);
}

QString SimBackend::url() const
{
    return m_url;
}

quint16 SimBackend::port() const
{
    return quint16(QUrl(m_url).port());
}

QString SimBackend::group() const
{
    return m_group;
}

QString SimBackend::secret() const
{
    return m_secret;
}

QStringList SimBackend::wallboxIds() const
{
    return m_wallboxIds;
}

// An HTTP error status is returned like any other answer, and it is up to the caller to look at
// it. A body that is not a JSON object comes back as an empty one.
SimBackend::Answer SimBackend::admin(const QByteArray &verb, const QString &path, const QJsonObject &body)
{
    QNetworkRequest request(QUrl(m_url + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Shorter than the wait below, so a request that stalls is normally aborted, and thereby
    // finished, before that wait gives up.
    request.setTransferTimeout(10000);
    const QByteArray data = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply *reply = m_network->sendCustomRequest(request, verb, data);
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 15000);
    Answer answer;
    if (reply->isFinished()) {
        // Without an HTTP response, as after a refused connection, the attribute is missing and
        // the status becomes 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    }
    // The caller of the network manager has to delete the reply; deferring it leaves pending
    // events of the reply valid.
    reply->deleteLater();
    return answer;
}

QJsonObject SimBackend::state()
{
    return admin("GET", QStringLiteral("/sim/state")).body;
}

QJsonObject SimBackend::wallbox(const QString &id)
{
    return admin("GET", QStringLiteral("/sim/wallboxes/") + id).body;
}

// A missing level in the nested objects reads as an empty object, so an endpoint the simulator
// does not list gives -1, distinct from a reported count of 0.
int SimBackend::requestCount(const QString &endpoint)
{
    return state().value(QStringLiteral("requests")).toObject().value(QStringLiteral("by_endpoint")).toObject()
            .value(endpoint).toObject().value(QStringLiteral("total")).toInt(-1);
}

// True only for status 200; a refused request or a lost connection gives false.
bool SimBackend::advance(double seconds)
{
    return admin("POST", QStringLiteral("/sim/advance"), QJsonObject{{QStringLiteral("seconds"), seconds}}).status == 200;
}
