// SPDX-License-Identifier: GPL-3.0-or-later
// The real nymead as a child process, started only through the project's launcher
// (tools/nymea-ns nymead), which refuses to run it outside a loopback-only network namespace;
// the test itself runs inside one (tools/nymea-ns run). nymead gets the build's plugin folder, a
// data folder of the test's own (its nymead.conf listens on 127.0.0.1:port() only), the API
// token as a file (never on a command line or in the environment) and the Ubra debug lines, so
// that tests can look at what it logs. The port is chosen at the first start and kept, as the
// data folder is, by a restart.
#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

class NymeadProcess : public QObject
{
    Q_OBJECT
public:
    NymeadProcess(const QString &dataDir, const QString &secretKeyFile, QObject *parent = nullptr);
    ~NymeadProcess() override;

    // The 0600 file holding the API token; empty: nymead has no token.
    void setTokenFile(const QString &tokenFile);
    // More nymead arguments, e.g. {"-d", "ThingManager"}.
    void setExtraArguments(const QStringList &arguments);
    // An environment variable for nymead beyond this process's own.
    void setEnvironmentValue(const QString &name, const QString &value);
    // Starts nymead and waits until its JSON-RPC port accepts connections.
    bool start(int timeoutMs = 30000);
    // SIGTERM; true when it ended by itself with status 0.
    bool stop(int timeoutMs = 30000);
    bool isRunning() const;
    qint64 processId() const;
    quint16 port() const;
    QString dataDir() const;

    // Everything nymead wrote (both channels) since it was started (or since clearLog()).
    QByteArray log() const;
    // Everything it wrote in all its runs; clearLog() does not touch it.
    QByteArray fullLog() const;
    void clearLog();
    int logCount(const QByteArray &text) const;

private:
    bool portOpen();
    void readOutput();
    void showLogTail() const;
    // nymead's main thread sleeps in poll(), between two events.
    bool waitsForEvents() const;

    QProcess *m_process = nullptr;
    QString m_dataDir;
    QString m_secretKeyFile;
    QString m_tokenFile;
    QStringList m_extraArguments;
    QProcessEnvironment m_extraEnvironment;
    QByteArray m_log;
    QByteArray m_fullLog;
    quint16 m_port = 0;
};
