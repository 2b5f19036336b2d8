// SPDX-License-Identifier: GPL-3.0-or-later
#include "nymeadprocess.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Runs nymead through the launcher and judges it from outside: by its port, its process state and
// its output. The setters have to come before start(), which builds the environment and the
// arguments once, launches the child and then polls portOpen() until a connection succeeds or the
// child ends. Output flows through readOutput() into two logs, one for the current run and one for
// all runs. stop() picks a quiet moment for the signal and reports whether the exit was clean.
NymeadProcess::NymeadProcess(const QString &dataDir, const QString &secretKeyFile, QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_dataDir(dataDir)
    , m_secretKeyFile(secretKeyFile)
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &NymeadProcess::readOutput);
}

// Goes straight to SIGKILL, without the wait for poll() and the clean-exit check of stop(); a test
// that cares how nymead ends calls stop() first.
NymeadProcess::~NymeadProcess()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void NymeadProcess::setTokenFile(const QString &tokenFile)
{
    m_tokenFile = tokenFile;
}

void NymeadProcess::setExtraArguments(const QStringList &arguments)
{
    m_extraArguments = arguments;
}

void NymeadProcess::setEnvironmentValue(const QString &name, const QString &value)
{
    m_extraEnvironment.insert(name, value);
}

bool NymeadProcess::start(int timeoutMs)
{
    // A second start leaves the running nymead and its log untouched.
    if (isRunning())
        return false;
    if (m_port == 0) {
        // The launcher writes this port into nymead.conf at the first start; later starts keep it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        // Listening on port 0 made the system choose a free port. The probe closes at the end of
        // this block, before the launch, because nymead has to bind the same number.
        m_port = probe.serverPort();
    }
    QDir().mkpath(m_dataDir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These may be set in the test's own environment; inherited, they would give nymead a token
    // the test did not choose or change which log categories it prints.
    environment.remove(QStringLiteral("UBRA_API_TOKEN"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (m_tokenFile.isEmpty())
        environment.remove(QStringLiteral("UBRA_API_TOKEN_FILE"));
    else
        environment.insert(QStringLiteral("UBRA_API_TOKEN_FILE"), m_tokenFile);
    environment.insert(QStringLiteral("UBRA_SECRET_KEY_FILE"), m_secretKeyFile);
    // Inserted last, so a value from setEnvironmentValue() wins over the inherited ones and over
    // those set or removed above.
    environment.insert(m_extraEnvironment);
    m_process->setProcessEnvironment(environment);
    m_log.clear();

    const QString launcher = QDir(qEnvironmentVariable("UBRA_SOURCE_DIR")).filePath(QStringLiteral("tools/nymea-ns"));
    QStringList arguments{QStringLiteral("nymead"), QStringLiteral("--data"), m_dataDir,
                          QStringLiteral("--port"), QString::number(m_port),
                          QStringLiteral("--plugins"), qEnvironmentVariable("UBRA_PLUGIN_DIR"),
                          QStringLiteral("--"), QStringLiteral("--no-colors"), QStringLiteral("-d"), QStringLiteral("Ubra")};
    arguments << m_extraArguments;
    m_process->start(launcher, arguments);
    // An exit of the child ends the wait at once instead of using up the timeout, and the second
    // state check turns that case into a failure.
    const bool listening = QTest::qWaitFor([this] { return m_process->state() == QProcess::NotRunning || portOpen(); }, timeoutMs)
            && m_process->state() == QProcess::Running;
    if (!listening) {
        qWarning("nymead did not start listening on 127.0.0.1:%u", m_port);
        showLogTail();
    }
    return listening;
}

// Makes a real connection and drops it again without sending anything. start() calls this
// repeatedly, so a refusal just means another try.
bool NymeadProcess::portOpen()
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    // A refused connection on loopback answers at once; wait briefly for either outcome.
    (void)QTest::qWaitFor([&probe] { return probe.state() == QAbstractSocket::ConnectedState
                                            || probe.state() == QAbstractSocket::UnconnectedState; }, 1000);
    const bool open = probe.state() == QAbstractSocket::ConnectedState;
    probe.abort();
    return open;
}

bool NymeadProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return false;
    // nymead ends its core inside its SIGTERM handler: a signal that lands while the main thread
    // is in the middle of an event leaves that code running on deleted objects (a SEGV in
    // QRingBuffer::chop after "Shutting down nymea:core"). So the signal goes while the main
    // thread waits in poll(), between events; after a while it goes anyway.
    (void)QTest::qWaitFor([this] { return waitsForEvents(); }, 3000);
    m_process->terminate();
    if (!QTest::qWaitFor([this] { return m_process->state() == QProcess::NotRunning; }, timeoutMs)) {
        qWarning("nymead did not end within %d ms of SIGTERM", timeoutMs);
        m_process->kill();
        m_process->waitForFinished(5000);
        return false;
    }
    // Fetches what nymead wrote last, so that the tail shown below and later log() calls include
    // its final lines.
    readOutput();
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    const bool clean = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    if (!clean) {
        qWarning("nymead ended with status %d", m_process->exitCode());
        showLogTail();
    }
    return clean;
}

// Looks at the thread whose id equals the process id, which on Linux is the main thread. It must
// be sleeping and its kernel wait channel must name a poll function. If /proc cannot be read this
// stays false, and stop() sends its signal after the 3 seconds anyway.
bool NymeadProcess::waitsForEvents() const
{
    const QString task = QStringLiteral("/proc/%1/task/%1/").arg(m_process->processId());
    QFile stat(task + QStringLiteral("stat"));
    QFile wchan(task + QStringLiteral("wchan"));
    if (!stat.open(QIODevice::ReadOnly) || !wchan.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": the state follows the last parenthesis.
    const QByteArray fields = stat.readAll();
    // The name in parentheses may itself contain one, hence the search from the end. In "1234
    // (nymead) S 1" the last one is at index 12, so the state is at 14.
    const int end = fields.lastIndexOf(')');
    return end > 0 && fields.mid(end + 2, 1) == "S" && wchan.readAll().contains("poll");
}

bool NymeadProcess::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

qint64 NymeadProcess::processId() const
{
    return m_process->processId();
}

quint16 NymeadProcess::port() const
{
    return m_port;
}

QString NymeadProcess::dataDir() const
{
    return m_dataDir;
}

void NymeadProcess::showLogTail() const
{
    // Line by line: the test log cuts long messages.
    const QList<QByteArray> lines = m_log.split('\n');
    // With 200 pieces this starts at 120, with 30 at 0. A log ending in a newline has an empty
    // last piece, which counts as one of the 80.
    for (int i = qMax(0, lines.count() - 80); i < lines.count(); ++i)
        qWarning("nymead: %s", lines.at(i).constData());
}

void NymeadProcess::readOutput()
{
    const QByteArray output = m_process->readAllStandardOutput();
    m_log += output;
    m_fullLog += output;
}

QByteArray NymeadProcess::log() const
{
    return m_log;
}

QByteArray NymeadProcess::fullLog() const
{
    return m_fullLog;
}

void NymeadProcess::clearLog()
{
    m_log.clear();
}

// Overlapping matches count separately: "aa" occurs twice in "aaa".
int NymeadProcess::logCount(const QByteArray &text) const
{
    return m_log.count(text);
}
