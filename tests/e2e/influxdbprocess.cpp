// SPDX-License-Identifier: GPL-3.0-or-later
#include "influxdbprocess.h"
#include "stopprocess.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Runs the InfluxDB launcher as a child process and reads its merged output to learn when the
// database is up. start() processes events while it waits for the ready line or an early exit, and
// on failure prints the end of the database's own log file. stop(), which the destructor also
// calls, ends the child through stopProcess().
InfluxDbProcess::InfluxDbProcess(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , m_process(new QProcess(this))
    , m_dataDir(dataDir)
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
}

InfluxDbProcess::~InfluxDbProcess()
{
    stop();
}

bool InfluxDbProcess::start(int timeoutMs)
{
    if (isRunning())
        return false;
    QDir().mkpath(m_dataDir);
    m_output.clear();
    m_process->start(QDir(qEnvironmentVariable("UBRA_SOURCE_DIR")).filePath(QStringLiteral("tools/influxdb")), {m_dataDir});
    // An exit ends the wait early too, so the state is checked once more: a launcher that printed
    // the ready line and then ended counts as failed.
    const bool ready = QTest::qWaitFor([this] {
        m_output += m_process->readAllStandardOutput();
        return m_output.contains("influxdb: ready") || m_process->state() == QProcess::NotRunning;
    }, timeoutMs) && m_process->state() == QProcess::Running;
    if (!ready) {
        m_output += m_process->readAllStandardOutput();
        QFile log(QDir(m_dataDir).filePath(QStringLiteral("influxd.log")));
        const QByteArray tail = log.open(QIODevice::ReadOnly) ? log.readAll().right(1500) : QByteArray();
        qWarning("InfluxDB did not start: %s\n%s", m_output.constData(), tail.constData());
    }
    return ready;
}

void InfluxDbProcess::stop()
{
    stopProcess(*m_process, 15000, 5000);
}

bool InfluxDbProcess::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

QString InfluxDbProcess::dataDir() const
{
    return m_dataDir;
}
