// SPDX-License-Identifier: GPL-3.0-or-later
// One simulated wallbox (one OCPP connector) with the car plugged into it, if any.
//
// Model time is in seconds and only moves forward through advanceTo(). Between two calls the
// wallbox runs through its events in order (a car arrives, Preparing ends, the battery fills, the
// driver leaves, Finishing ends) and integrates the energy delivered, so the result does not depend
// on how often it is advanced. Random draws come from the wallbox's own generator, seeded once, and
// happen only at events: the same seed and the same calls give the same story.
// Not thread-safe; SimModel guards it.
#pragma once

#include "simcar.h"
#include "simprotocol.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <random>

class SimWallbox
{
public:
    enum class Stage { Idle, Preparing, Session, Finishing };

    struct Limit
    {
        double ampere = 0.0;
        QDateTime received;          // wall-clock time, UTC
    };

    // Car values given by the admin API; empty members keep the default (arrival) or the car's
    // current value (change).
    struct CarParams
    {
        std::optional<double> maxCurrent;   // ampere per phase
        std::optional<int> phases;
        std::optional<double> capacityWh;
        std::optional<double> energyWh;
        std::optional<double> staySeconds;  // from now; none: stays until told to leave
    };

    // One admin change. Members left empty change nothing.
    struct Update
    {
        enum class Car { Keep, ArriveRandom, ArriveOrChange, Leave };

        std::optional<int> maxChargingCurrent;
        std::optional<int> phases;
        std::optional<QString> outOfService;    // "Faulted", "Unavailable", "Reserved"; empty: in service
        std::optional<QString> reportedStatus;  // any text; empty: report the model's own status
        bool forgetLimit = false;
        Car car = Car::Keep;
        CarParams carParams;
    };

    enum class UpdateResult { Ok, Invalid, Conflict };

    struct Snapshot
    {
        QString id;
        int maxChargingCurrent = 0;
        int phases = 0;
        QString status;
        Stage stage = Stage::Idle;
        double phaseCurrents[3] = {0.0, 0.0, 0.0};
        double offeredCurrent = 0.0;        // what the wallbox offers the car now, ampere
        qint64 meterWh = 0;                 // running session, as last reported
        qint64 meterTotalWh = 0;            // since the wallbox was created
        qint64 meterTotalReportedWh = 0;    // the same, as of the last meter report
        std::optional<Limit> limit;
        quint64 limitsReceived = 0;
        QString outOfService;
        QString reportedStatus;
        std::optional<SimCar> car;
        double modelTime = 0.0;
    };

    static constexpr double minimumCurrent = 6.0;     // ampere; below it IEC 61851 offers nothing
    static constexpr double phaseVoltage = 230.0;     // volt
    static constexpr double preparingSeconds = 5.0;
    static constexpr double finishingSeconds = 15.0;
    static constexpr double meanIdleSeconds = 45.0 * 60.0; // between a car leaving and the next
    static constexpr double initialOccupancy = 0.5;   // chance that a car is there at the start

    // randomCars: cars arrive by themselves. mayStartOccupied: with randomCars, a car may arrive
    // at once (used for the wallboxes that exist when the simulator starts). meterInterval: model
    // seconds between two meter reports of a session, as a charger sends them (also at its start
    // and end); 0: every answer has the meter as it is.
    SimWallbox(const QString &id, int maxChargingCurrent, int phases, quint64 seed, bool randomCars,
               bool mayStartOccupied, double now, double meterInterval = 0.0);

    const QString &id() const { return m_id; }
    int maxChargingCurrent() const { return m_maxChargingCurrent; }

    void advanceTo(double now);
    void setLimit(double ampere, const QDateTime &received);
    UpdateResult apply(const Update &update, QString *error);

    QString status() const;
    Snapshot snapshot() const;
    SimProtocol::WallboxValues values(const QDateTime &timestamp) const;

private:
    double offeredCurrent() const;
    double drawnCurrent() const;
    int activePhases() const;
    QString modelStatus() const;
    double nextEventTime() const;
    void fireDueEvents();
    void arrive(const SimCar &car);
    void leave();
    void scheduleArrival();
    void reportMeter();

    QString m_id;
    int m_maxChargingCurrent = 0;
    int m_phases = 3;
    std::mt19937_64 m_rng;
    bool m_randomCars = false;
    double m_now = 0.0;

    Stage m_stage = Stage::Idle;
    double m_stageEnds = 0.0;
    double m_nextArrival = 0.0;
    std::optional<SimCar> m_car;
    std::optional<Limit> m_limit;
    quint64 m_limitsReceived = 0;
    QString m_outOfService;
    QString m_reportedStatus;
    double m_sessionWh = 0.0;
    double m_totalWh = 0.0;
    double m_meterInterval = 0.0;
    double m_nextMeterReport;           // infinity while no session runs
    double m_reportedSessionWh = 0.0;
    double m_reportedTotalWh = 0.0;
};
