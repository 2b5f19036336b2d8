// SPDX-License-Identifier: GPL-3.0-or-later
#include "simwallbox.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Simulates one wallbox and its car in model time, given in seconds. advanceTo() moves from event
// to event, adding up energy between them, and fireDueEvents() carries out arrivals, stage
// changes, departures and meter reports. A visit runs Idle, Preparing, Session, Finishing and back
// to Idle; a car is present exactly in Preparing and Session. Limits and updates change the state
// between steps, and snapshot() and values() only read it. There is no locking, so callers must
// not use one object from several threads at once.
constexpr double infinity = std::numeric_limits<double>::infinity();
// Longest step over which a charging current is taken as constant; the current changes only when
// the battery tapers, so ten seconds keep the meter within a fraction of a watt-hour.
constexpr double maxChargingStep = 10.0;

double roundToHundredths(double value)
{
    return std::round(value * 100.0) / 100.0;
}

QString stageName(SimWallbox::Stage stage)
{
    switch (stage) {
    case SimWallbox::Stage::Idle: return QStringLiteral("Available");
    case SimWallbox::Stage::Preparing: return QStringLiteral("Preparing");
    case SimWallbox::Stage::Finishing: return QStringLiteral("Finishing");
    case SimWallbox::Stage::Session: break;
    }
    return QString();
}

} // namespace

SimWallbox::SimWallbox(const QString &id, int maxChargingCurrent, int phases, quint64 seed,
                       bool randomCars, bool mayStartOccupied, double now, double meterInterval)
    : m_id(id)
    , m_maxChargingCurrent(maxChargingCurrent)
    , m_phases(phases)
    , m_rng(seed)
    , m_randomCars(randomCars)
    , m_now(now)
    , m_meterInterval(meterInterval)
    , m_nextMeterReport(infinity)
{
    // Random draws happen in a fixed order, so a seed repeats its run; moving or adding a draw
    // changes all that follow. An arrival set to now is carried out by fireDueEvents() below.
    scheduleArrival();
    if (m_randomCars && mayStartOccupied && std::bernoulli_distribution(initialOccupancy)(m_rng))
        m_nextArrival = m_now;
    fireDueEvents();
}

// A time at or before m_now changes nothing. Each pass ends at the next event, at the target, when
// the battery is full or after maxChargingStep, whichever comes first.
void SimWallbox::advanceTo(double now)
{
    while (m_now < now) {
        const double next = std::min(now, nextEventTime());
        double step = next - m_now;
        const double current = drawnCurrent();
        if (current > 0.0) {
            const double power = current * activePhases() * phaseVoltage;
            step = std::min(step, maxChargingStep);
            // Seconds until the battery is full: 5 Wh missing at 3600 W take 5 s, so a 10 s step
            // is cut to 5.
            const double toFull = (m_car->capacityWh - m_car->energyWh) / power * 3600.0;
            const bool fills = toFull <= step;
            if (fills)
                step = toFull;
            const double energy = power * step / 3600.0;
            // Set to the capacity exactly, so that rounding cannot leave the car just short of
            // full.
            m_car->energyWh = fills ? m_car->capacityWh : m_car->energyWh + energy;
            m_sessionWh += energy;
            m_totalWh += energy;
        }
        // Takes over next itself when the step reaches it; a rounded sum could end just before the
        // event and leave it unfired.
        m_now = step >= next - m_now ? next : m_now + step;
        fireDueEvents();
    }
}

// Stored as received, even above the wallbox maximum; offeredCurrent() clamps it on use. If the
// maximum is raised later, more of the limit takes effect.
void SimWallbox::setLimit(double ampere, const QDateTime &received)
{
    m_limit = Limit{ampere, received};
    ++m_limitsReceived;
}

SimWallbox::UpdateResult SimWallbox::apply(const Update &update, QString *error)
{
    // Check everything first so that a refused update changes nothing.
    switch (update.car) {
    case Update::Car::ArriveRandom:
        if (m_stage != Stage::Idle) {
            *error = QStringLiteral("the connector is not free (%1)").arg(status());
            return UpdateResult::Conflict;
        }
        break;
    case Update::Car::ArriveOrChange:
        // During Finishing there is no car but the connector is still taken, so a new one is
        // refused.
        if (!m_car && m_stage != Stage::Idle) {
            *error = QStringLiteral("the connector is not free (%1)").arg(status());
            return UpdateResult::Conflict;
        }
        break;
    case Update::Car::Leave:
        if (!m_car) {
            *error = QStringLiteral("no car is plugged in");
            return UpdateResult::Conflict;
        }
        break;
    case Update::Car::Keep:
        break;
    }
    // Works on a copy, so an Invalid result leaves the plugged-in car as it was. Parameters not
    // given keep the present car's values, or the defaults for a new one.
    SimCar car = m_car.value_or(SimCar());
    if (update.car == Update::Car::ArriveOrChange) {
        const CarParams &p = update.carParams;
        car.maxCurrent = p.maxCurrent.value_or(car.maxCurrent);
        car.phases = p.phases.value_or(car.phases);
        car.capacityWh = p.capacityWh.value_or(car.capacityWh);
        car.energyWh = p.energyWh.value_or(car.energyWh);
        // The stay counts from now, not from the arrival. With 0 the car leaves in the
        // fireDueEvents() call below.
        if (p.staySeconds)
            car.departAt = m_now + *p.staySeconds;
        if (car.energyWh > car.capacityWh) {
            *error = QStringLiteral("the car's energy_wh is above its capacity_wh");
            return UpdateResult::Invalid;
        }
    }

    if (update.maxChargingCurrent)
        m_maxChargingCurrent = *update.maxChargingCurrent;
    if (update.phases)
        m_phases = *update.phases;
    if (update.outOfService)
        m_outOfService = *update.outOfService;
    if (update.reportedStatus)
        m_reportedStatus = *update.reportedStatus;
    if (update.forgetLimit)
        m_limit.reset();
    switch (update.car) {
    case Update::Car::ArriveRandom:
        arrive(SimCar::random(m_rng, m_now));
        break;
    case Update::Car::ArriveOrChange:
        // Changing a present car keeps its stage and session meter; arrive() would start a new
        // session.
        if (m_car)
            m_car = car;
        else
            arrive(car);
        break;
    case Update::Car::Leave:
        leave();
        break;
    case Update::Car::Keep:
        break;
    }
    fireDueEvents();
    return UpdateResult::Ok;
}

// The reported status wins over out of service, and that over the model. Only the out-of-service
// text also stops charging; a reported status changes nothing but the text.
QString SimWallbox::status() const
{
    if (!m_reportedStatus.isEmpty())
        return m_reportedStatus;
    if (!m_outOfService.isEmpty())
        return m_outOfService;
    return modelStatus();
}

SimWallbox::Snapshot SimWallbox::snapshot() const
{
    Snapshot s;
    s.id = m_id;
    s.maxChargingCurrent = m_maxChargingCurrent;
    s.phases = m_phases;
    s.status = status();
    s.stage = m_stage;
    const double current = roundToHundredths(drawnCurrent());
    // Phases beyond the active ones show 0: a one-phase car at 16 A gives 16, 0, 0.
    for (int phase = 0; phase < 3; ++phase)
        s.phaseCurrents[phase] = phase < activePhases() ? current : 0.0;
    s.offeredCurrent = offeredCurrent();
    // Without a meter interval the live meters are shown; otherwise they stand still between
    // reports.
    const bool reported = m_meterInterval > 0.0;
    s.meterWh = std::llround(reported ? m_reportedSessionWh : m_sessionWh);
    s.meterTotalWh = std::llround(m_totalWh);
    s.meterTotalReportedWh = std::llround(reported ? m_reportedTotalWh : m_totalWh);
    s.limit = m_limit;
    s.limitsReceived = m_limitsReceived;
    s.outOfService = m_outOfService;
    s.reportedStatus = m_reportedStatus;
    s.car = m_car;
    s.modelTime = m_now;
    return s;
}

SimProtocol::WallboxValues SimWallbox::values(const QDateTime &timestamp) const
{
    const Snapshot s = snapshot();
    SimProtocol::WallboxValues v;
    v.infraId = m_id;
    v.timestamp = timestamp;
    v.phase1 = s.phaseCurrents[0];
    v.phase2 = s.phaseCurrents[1];
    v.phase3 = s.phaseCurrents[2];
    v.meterWh = s.meterWh;
    v.status = s.status;
    return v;
}

// Without a limit the maximum is offered; a limit of 20 A on a 16 A wallbox gives 16. std::clamp
// needs the maximum to be at least 0.
double SimWallbox::offeredCurrent() const
{
    const double wanted = m_limit ? m_limit->ampere : double(m_maxChargingCurrent);
    return std::clamp(wanted, 0.0, double(m_maxChargingCurrent));
}

// An offer below minimumCurrent stops charging altogether instead of slowing it. Otherwise the
// smaller of offer and car decides.
double SimWallbox::drawnCurrent() const
{
    if (m_stage != Stage::Session || !m_car || !m_outOfService.isEmpty())
        return 0.0;
    const double offered = offeredCurrent();
    if (offered < minimumCurrent)
        return 0.0;
    return std::min(offered, m_car->acceptedCurrent());
}

int SimWallbox::activePhases() const
{
    return m_car ? std::min(m_phases, m_car->phases) : 0;
}

// m_car is used unchecked because a Session has a car. A low offer is tested first, so a full car
// under such a limit shows SuspendedEVSE.
QString SimWallbox::modelStatus() const
{
    if (m_stage != Stage::Session)
        return stageName(m_stage);
    if (offeredCurrent() < minimumCurrent)
        return QStringLiteral("SuspendedEVSE");
    if (m_car->isFull())
        return QStringLiteral("SuspendedEV");
    return QStringLiteral("Charging");
}

// Infinity means that nothing is planned. Arrivals count only in Idle, so an old arrival time does
// no harm in other stages.
double SimWallbox::nextEventTime() const
{
    double next = infinity;
    if (m_stage == Stage::Idle)
        next = m_nextArrival;
    if (m_stage == Stage::Preparing || m_stage == Stage::Finishing)
        next = m_stageEnds;
    if (m_car)
        next = std::min(next, m_car->departAt);
    return std::min(next, m_nextMeterReport);
}

// Handles one event per pass and looks again, since one can make another due. The order matters: a
// car whose departure falls on the end of Preparing leaves without a session.
void SimWallbox::fireDueEvents()
{
    for (;;) {
        if (m_nextMeterReport <= m_now) {
            reportMeter();
            // Added to the planned time, not to m_now, so the reports keep their rhythm.
            m_nextMeterReport += m_meterInterval;
        } else if (m_stage == Stage::Idle && m_nextArrival <= m_now) {
            // A wallbox out of service is not used; the driver tries again later.
            if (m_outOfService.isEmpty())
                arrive(SimCar::random(m_rng, m_now));
            else
                scheduleArrival();
        } else if (m_car && m_car->departAt <= m_now) {
            leave();
        } else if (m_stage == Stage::Preparing && m_stageEnds <= m_now) {
            m_stage = Stage::Session;
        } else if (m_stage == Stage::Finishing && m_stageEnds <= m_now) {
            m_stage = Stage::Idle;
            // The session meter keeps its final value through Finishing and returns to 0 only when
            // the connector is free.
            m_sessionWh = 0.0;
            reportMeter();
            scheduleArrival();
        } else {
            return;
        }
    }
}

void SimWallbox::arrive(const SimCar &car)
{
    m_car = car;
    m_stage = Stage::Preparing;
    m_stageEnds = m_now + preparingSeconds;
    m_sessionWh = 0.0;
    // The session's first report is its start; the next ones follow every interval.
    reportMeter();
    if (m_meterInterval > 0.0)
        m_nextMeterReport = m_now + m_meterInterval;
}

void SimWallbox::leave()
{
    m_car.reset();
    // The session's last report is its end.
    m_nextMeterReport = infinity;
    // Only a started session passes through Finishing, and the next arrival is then planned when
    // that ends.
    if (m_stage == Stage::Session) {
        m_stage = Stage::Finishing;
        m_stageEnds = m_now + finishingSeconds;
    } else {
        // Unplugged before the session started: OCPP goes from Preparing back to Available.
        m_stage = Stage::Idle;
        m_sessionWh = 0.0;
        scheduleArrival();
    }
    reportMeter();
}

// Draws an idle time that averages meanIdleSeconds. Without random cars the arrival stays at
// infinity and only apply() brings one.
void SimWallbox::scheduleArrival()
{
    m_nextArrival = infinity;
    if (m_randomCars)
        m_nextArrival = m_now + std::exponential_distribution<double>(1.0 / meanIdleSeconds)(m_rng);
}

void SimWallbox::reportMeter()
{
    m_reportedSessionWh = m_sessionWh;
    m_reportedTotalWh = m_totalWh;
}
