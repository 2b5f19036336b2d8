// SPDX-License-Identifier: GPL-3.0-or-later
// SoakRun: nymead with the real plugin file against the simulator with 32 wallboxes and cars
// coming and going, for a number of minutes: a scripted energy manager sends actions through
// JSON-RPC while a fault schedule works on the simulator (stalls beyond the transfer timeout,
// 418, 400, 500, broken bodies, the simulator killed and started again on the same port). It
// checks what must hold throughout and prints a table of the checks; run() is false when one
// failed. nymead runs as a site runs it, with its log database (InfluxDB) and the states' logging
// on. It runs inside a loopback-only network namespace (tools/nymea-ns run), starts nymead
// through the launcher, and every wait has a deadline.
#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <random>

class InfluxDbProcess;
class NymeadProcess;
class RpcClient;
class ThingClasses;

class SoakRun : public QObject
{
    Q_OBJECT
public:
    explicit SoakRun(double minutes, QObject *parent = nullptr);
    ~SoakRun() override;

    bool run();

private:
    struct Check {
        QString name;
        QString measured;
        QString limit;
        bool passed = true;
    };
    struct Fault {
        QString name;
        QJsonObject rule;   // for POST /sim/faults; empty: kill the simulator
    };

    bool setUp();
    bool startSim();
    void killSim();
    QJsonObject admin(const QByteArray &verb, const QString &path, const QJsonObject &body = {}, int *status = nullptr);
    QHash<QString, QJsonObject> wallboxThings();
    bool backendFresh(double valuesBefore);
    double valuesAnswered();
    void wait(int ms);
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

    // One energy-manager action on a random wallbox; checked against the simulator when the
    // backend is up.
    void act(bool backendUp);
    void sample();
    qint64 daemonRssKb() const;
    int daemonSockets() const;
    // Entries of the wallboxes' power and energy logs in nymead's log database.
    int loggedEntries();
    void finish();

    double m_minutes = 10;
    QTemporaryDir m_dir;
    QByteArray m_token;
    quint16 m_simPort = 0;
    QString m_group;
    QString m_secret;
    QProcess *m_sim = nullptr;
    InfluxDbProcess *m_database = nullptr;
    NymeadProcess *m_daemon = nullptr;
    RpcClient *m_rpc = nullptr;
    std::unique_ptr<ThingClasses> m_classes;
    QNetworkAccessManager m_network;
    std::mt19937 m_random{20240318};
    QElapsedTimer m_clock;

    qint64 m_rssAfterWarmUp = 0;
    qint64 m_rssEnd = 0;
    qint64 m_rssMax = 0;
    QList<qint64> m_rssAtFaults;
    int m_socketsMax = 0;
    int m_baseSockets = 0;
    bool m_daemonDied = false;
    int m_faults = 0;
    int m_freshFailures = 0;
    QStringList m_freshNotes;
    double m_worstRecoveryMs = 0;
    int m_actions = 0;
    int m_actionsChecked = 0;
    // Wallboxes whose limit an action has changed: the plugin repeats a limit for those only.
    QSet<QString> m_limited;
    int m_limitsLost = 0;
    QStringList m_lostNotes;
    int m_simRestarts = 0;
    QList<Check> m_checks;
};
