// SPDX-License-Identifier: GPL-3.0-or-later
#include "nymeadprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTcpSocket>

namespace {
constexpr int startTimeoutMs = 60000;   // the sanitizer build loads slowly
constexpr int stopTimeoutMs = 20000;
}

NymeadProcess::NymeadProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

NymeadProcess::~NymeadProcess()
{
    stop();
}

bool NymeadProcess::start(quint16 port, const QString &apiTokenFile)
{
    m_port = port;
    if (!m_data.isValid()) {
        m_errorText = QStringLiteral("no temporary folder");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UBRA_API_TOKEN_FILE"), apiTokenFile);
    environment.remove(QStringLiteral("UBRA_API_TOKEN"));
    m_process.setProcessEnvironment(environment);
    m_process.start(QDir(qEnvironmentVariable("UBRA_SOURCE_DIR")).filePath(QStringLiteral("tools/nymea-ns")),
                    {QStringLiteral("nymead"), QStringLiteral("--data"), m_data.path(), QStringLiteral("--port"),
                     QString::number(port), QStringLiteral("--plugins"), qEnvironmentVariable("UBRA_PLUGIN_DIR"),
                     QStringLiteral("--"), QStringLiteral("--no-colors")});
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_errorText = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(200))
            return true;
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(100))
            break;
    }
    m_errorText = QStringLiteral("nymead did not open its port: ") + QString::fromUtf8(output().right(2000));
    return false;
}

bool NymeadProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (!m_process.waitForFinished(stopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(stopTimeoutMs);
        return false;
    }
    return true;
}

QByteArray NymeadProcess::output()
{
    m_output += m_process.readAll();
    return m_output;
}
