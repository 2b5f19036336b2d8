// SPDX-License-Identifier: GPL-3.0-or-later
// The real nymead 1.8.4 as a child process, started through tools/nymea-ns with a data folder of
// its own (removed with the object), JSON-RPC with authentication on 127.0.0.1:PORT, the build's
// plugin folder and the backend token in a file. Only inside a loopback-only namespace: ctest runs
// the test through `tools/nymea-ns run`, and nymea-ns refuses anything else.
#pragma once

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

class NymeadProcess : public QObject
{
    Q_OBJECT
public:
    explicit NymeadProcess(QObject *parent = nullptr);
    ~NymeadProcess() override;

    // Returns once the JSON-RPC port accepts connections. With tls, its interface has TLS
    // (sslEnabled) with the certificate that nymead makes itself in its data folder.
    bool start(quint16 port, const QString &apiTokenFile, bool tls = false);
    // nymead's certificate, once it started with TLS.
    QString certificateFile() const;
    bool stop();
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // What nymead printed so far (standard output and error).
    QByteArray output();
    QString errorText() const { return m_errorText; }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_output;
    QString m_errorText;
    quint16 m_port = 0;
};
