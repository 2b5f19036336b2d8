// SPDX-License-Identifier: GPL-3.0-or-later
#include "nymeadprocess.h"
#include "stopprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpSocket>

namespace {
// Bounds two waits in start() one after the other, for the launcher to run and for the port to
// open, so a failing start can take about two minutes.
constexpr int startTimeoutMs = 60000;   // the sanitizer build loads slowly
constexpr int stopTimeoutMs = 20000;
}

NymeadProcess::NymeadProcess(QObject *parent)
    : QObject(parent)
{
    // With both streams merged, output() and the error text of start() also hold what nymead
    // writes to standard error.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

NymeadProcess::~NymeadProcess()
{
    // The body of a destructor runs before the members are destroyed, so nymead is stopped before
    // m_data removes the folder it works in.
    stop();
}

bool NymeadProcess::start(quint16 port, const QString &apiTokenFile, bool tls)
{
    m_port = port;
    if (!m_data.isValid()) {
        m_errorText = QStringLiteral("no temporary folder");
        return false;
    }
    if (tls) {
        // The launcher writes a configuration only where there is none: this one is the
        // launcher's (every listener on 127.0.0.1, every other server off) with TLS on.
        QFile config(QDir(m_data.path()).filePath(QStringLiteral("nymead.conf")));
        if (!config.open(QIODevice::WriteOnly)) {
            m_errorText = config.errorString();
            return false;
        }
        // The file is flushed and closed when config leaves this block, before the launcher starts
        // and looks for it.
        config.write(QStringLiteral("[nymead]\ndebugServerEnabled=false\n\n"
                                    "[TcpServer]\nlocal\\address=127.0.0.1\nlocal\\port=%1\nlocal\\sslEnabled=true\n"
                                    "local\\authenticationEnabled=true\n\n"
                                    "[WebSocketServer]\ndisabled=true\n\n[WebServer]\ndisabled=true\n\n"
                                    "[MqttServer]\ndisabled=true\n\n[BluetoothServer]\nenabled=false\n").arg(port).toUtf8());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("UBRA_API_TOKEN_FILE"), apiTokenFile);
    // A token inherited from the caller's shell is dropped, which leaves the file as the one
    // source set here.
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
        // The wait for the end doubles as the pause between two probes. The state is tested first
        // because waitForFinished() returns false for a process that has already ended, and the
        // loop would then run on to its deadline.
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(100))
            break;
    }
    m_errorText = QStringLiteral("nymead did not open its port: ") + QString::fromUtf8(output().right(2000));
    return false;
}

bool NymeadProcess::stop()
{
    return stopProcess(m_process, stopTimeoutMs, stopTimeoutMs);
}

QByteArray NymeadProcess::output()
{
    // readAll() empties the process's buffer, so the text is collected here and repeated calls
    // return all of it from the start.
    m_output += m_process.readAll();
    return m_output;
}

QString NymeadProcess::certificateFile() const
{
    // nymead keeps it in the certs folder of its storage folder, which lies in the data folder.
    QDirIterator it(m_data.path(), {QStringLiteral("nymead-certificate.crt")}, QDir::Files, QDirIterator::Subdirectories);
    // An empty string means that there is no certificate yet, as without TLS.
    return it.hasNext() ? it.next() : QString();
}
