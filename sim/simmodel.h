// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated group: its wallboxes and the model clock. Every public call is thread-safe (the
// HTTP server calls from its worker threads) and first brings the model up to the current time.
//
// Model time runs at `speed` times real time from the start, plus whatever advance() added;
// speed 0 freezes it so that only advance() moves it (deterministic tests). Timestamps that leave
// the model (values, limits received) are wall-clock UTC, so that a client's clock agrees.
#pragma once

#include "simprotocol.h"
#include "simwallbox.h"

#include <QString>
#include <QVector>

#include <chrono>
#include <map>
#include <mutex>

class SimModel
{
public:
    struct WallboxSpec
    {
        QString id;
        int maxChargingCurrent = 32;    // ampere
        int phases = 3;
    };

    struct Options
    {
        double speed = 1.0;
        bool randomCars = true;
        quint64 seed = 1;
        double meterInterval = 0.0;     // model seconds between a session's meter reports; 0: always current
        QVector<WallboxSpec> wallboxes; // there at the start; with randomCars some have a car
    };

    enum class Result { Ok, NotFound, Invalid, Conflict };

    struct State
    {
        double modelTime = 0.0;
        double speed = 1.0;
        bool randomCars = true;
        double meterInterval = 0.0;
        QVector<SimWallbox::Snapshot> wallboxes;   // sorted by id
    };

    explicit SimModel(const Options &options);

    // Backend side.
    QVector<SimProtocol::InfraEntry> groupInfo();
    QVector<SimProtocol::WallboxValues> values(const QStringList &infraIds); // unknown ids left out
    QStringList setLimits(const QVector<SimProtocol::Limit> &limits);       // returns unknown ids

    // Admin side. An empty *id picks the next free "WB-NNNN" and returns it.
    Result addWallbox(QString *id, int maxChargingCurrent, int phases, QString *error);
    Result removeWallbox(const QString &id);
    Result updateWallbox(const QString &id, const SimWallbox::Update &update, QString *error);
    bool snapshot(const QString &id, SimWallbox::Snapshot *snapshot);
    double advance(double seconds);  // returns the new model time
    State state();

    // The id that addWallbox gives the n-th wallbox (1-based): "WB-0001".
    static QString defaultId(int n);

private:
    double nowLocked() const;
    void advanceLocked();
    quint64 nextSeedLocked();

    std::mutex m_mutex;
    Options m_options;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    double m_offset = 0.0;          // model seconds added by advance()
    std::map<QString, SimWallbox> m_wallboxes;
    quint64 m_created = 0;
};
