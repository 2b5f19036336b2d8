// SPDX-License-Identifier: GPL-3.0-or-later
// The real integration-host daemon as a child process: the plugin folder of the build, a data
// folder of the test's own, the API token in its environment (never on its command line) and the
// Ubra debug lines on, so that tests can also look at what it logs. Its port is chosen by the OS
// and read from its "Listening on" line; a restart keeps the data folder.
#pragma once

#include <QObject>
#include <QProcess>

class DaemonProcess : public QObject
{
    Q_OBJECT
public:
    DaemonProcess(const QString &dataDir, const QString &secretKeyFile, QObject *parent = nullptr);
    ~DaemonProcess() override;

    void setToken(const QByteArray &token);
    bool start(int timeoutMs = 20000);
    // SIGTERM; true when it ended by itself with status 0.
    bool stop(int timeoutMs = 20000);
    bool isRunning() const;
    qint64 processId() const { return m_process->processId(); }
    quint16 port() const;

    // Everything the daemon wrote to stderr since it was started (or since clearLog()).
    QByteArray log() const;
    void clearLog();
    int logCount(const QByteArray &text) const;

private:
    QProcess *m_process = nullptr;
    QString m_dataDir;
    QString m_secretKeyFile;
    QByteArray m_token;
    QByteArray m_log;
    quint16 m_port = 0;
};
