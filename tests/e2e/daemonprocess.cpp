// SPDX-License-Identifier: GPL-3.0-or-later
#include "daemonprocess.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

// Starts the daemon binary, collects its stderr in m_log and stops it again. start() prepares the
// environment, launches the process and searches the growing log for the port, so port() is of use
// only after it returned true. The log is filled by a signal handler, so waiting code must let the
// event loop run.
DaemonProcess::DaemonProcess(const QString &dataDir, const QString &secretKeyFile, QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_dataDir(dataDir)
    , m_secretKeyFile(secretKeyFile)
{
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        m_log += m_process->readAllStandardError();
    });
}

DaemonProcess::~DaemonProcess()
{
    // A daemon left over by a failed test is killed, so that it does not outlive its owner.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void DaemonProcess::setToken(const QByteArray &token)
{
    m_token = token;
}

bool DaemonProcess::start(int timeoutMs)
{
    if (isRunning())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("UBRA_API_TOKEN_FILE"));
    // Inherited logging rules could hide the debug lines that tests search for.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (m_token.isEmpty())
        environment.remove(QStringLiteral("UBRA_API_TOKEN"));
    else
        environment.insert(QStringLiteral("UBRA_API_TOKEN"), QString::fromLatin1(m_token));
    environment.insert(QStringLiteral("UBRA_SECRET_KEY_FILE"), m_secretKeyFile);
    m_process->setProcessEnvironment(environment);
    // Port and log of an earlier run are cleared, or the old "Listening on" line would match at
    // once.
    m_port = 0;
    m_log.clear();
    const QString binary = QDir(qEnvironmentVariable("UBRA_BIN_DIR")).filePath(QStringLiteral("integration-host"));
    m_process->start(binary, {QStringLiteral("daemon"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--data"), m_dataDir,
                              QStringLiteral("--plugins"), qEnvironmentVariable("UBRA_PLUGIN_DIR"),
                              QStringLiteral("--debug"), QStringLiteral("Ubra")});
    static const QRegularExpression listening(QStringLiteral("Listening on 127\\.0\\.0\\.1:(\\d+)"));
    (void)QTest::qWaitFor([this] {
        // The whole log is searched each time, because the line may arrive in pieces.
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(m_log));
        if (match.hasMatch())
            m_port = match.captured(1).toUShort();
        // A process that has ended cannot report a port any more, so waiting stops early.
        return m_port != 0 || m_process->state() == QProcess::NotRunning;
    }, timeoutMs);
    if (m_port == 0)
        qWarning("The daemon did not start; its output: %s", m_log.constData());
    return m_port != 0;
}

bool DaemonProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return false;
    m_process->terminate();
    if (!m_process->waitForFinished(timeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(5000);
        return false;
    }
    // Fetches output that was still buffered when the process ended, so log() includes the last
    // lines.
    m_log += m_process->readAllStandardError();
    return m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
}

bool DaemonProcess::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

quint16 DaemonProcess::port() const
{
    return m_port;
}

QByteArray DaemonProcess::log() const
{
    return m_log;
}

void DaemonProcess::clearLog()
{
    m_log.clear();
}

int DaemonProcess::logCount(const QByteArray &text) const
{
    return m_log.count(text);
}
