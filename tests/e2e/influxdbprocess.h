// SPDX-License-Identifier: GPL-3.0-or-later
// nymead's log database for one test or soak: Debian's InfluxDB through tools/influxdb, with its
// data in a folder of the caller's, on 127.0.0.1:8086 of the caller's loopback-only network
// namespace (the port nymead's log engine talks to). Start it before nymead: the log engine
// looks for it when nymead starts. It ends with the object.
#pragma once

#include <QObject>
#include <QProcess>

class InfluxDbProcess : public QObject
{
    Q_OBJECT
public:
    explicit InfluxDbProcess(const QString &dataDir, QObject *parent = nullptr);
    ~InfluxDbProcess() override;

    // Starts it and waits until it answers.
    bool start(int timeoutMs = 30000);
    void stop();
    bool isRunning() const;
    QString dataDir() const;

private:
    QProcess *m_process = nullptr;
    QString m_dataDir;
    QByteArray m_output;
};
