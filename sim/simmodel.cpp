// SPDX-License-Identifier: GPL-3.0-or-later
#include "simmodel.h"

#include <QSet>

// Keeps the wallboxes in a map ordered by id and drives them from one model clock. Calls that read
// or change wallboxes take the mutex and run advanceLocked() first, so a change applies from the
// present model time and not from that of the previous call. Methods ending in Locked expect the
// mutex to be held already and must not lock it again; the constructor can do without, as no other
// thread has the object yet.
SimModel::SimModel(const Options &options)
    : m_options(options)
{
    for (const WallboxSpec &layout : options.wallboxes) {
        m_wallboxes.emplace(layout.id, SimWallbox(layout.id, layout.maxChargingCurrent, layout.phases, nextSeedLocked(),
                                                m_options.randomCars, true, 0.0, m_options.meterInterval));
    }
}

QVector<SimProtocol::InfraEntry> SimModel::groupInfo()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    QVector<SimProtocol::InfraEntry> entries;
    for (const auto &[id, wallbox] : m_wallboxes)
        entries.append({id, wallbox.maxChargingCurrent()});
    return entries;
}

QVector<SimProtocol::WallboxValues> SimModel::values(const QStringList &infraIds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    const QDateTime timestamp = QDateTime::currentDateTimeUtc();
    QVector<SimProtocol::WallboxValues> result;
    QSet<QString> seen;
    for (const QString &id : infraIds) {
        const auto it = m_wallboxes.find(id);
        // Unknown and repeated ids are passed over, so each wallbox appears once, in the order of
        // its first mention.
        if (it == m_wallboxes.end() || seen.contains(id))
            continue;
        seen.insert(id);
        result.append(it->second.values(timestamp));
    }
    return result;
}

QStringList SimModel::setLimits(const QVector<SimProtocol::Limit> &limits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    const QDateTime received = QDateTime::currentDateTimeUtc();
    QStringList unknown;
    // An unknown id does not stop the limits after it from being set, and one listed twice is
    // returned twice.
    for (const SimProtocol::Limit &limit : limits) {
        const auto it = m_wallboxes.find(limit.infraId);
        if (it == m_wallboxes.end())
            unknown.append(limit.infraId);
        else
            it->second.setLimit(limit.ampere, received);
    }
    return unknown;
}

SimModel::Result SimModel::addWallbox(QString *id, int maxChargingCurrent, int phases, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    if (id->isEmpty()) {
        // Starting at the count plus one does not refill gaps: with WB-0001 and WB-0003 present, n
        // starts at 3, finds it taken and ends at 4.
        int n = int(m_wallboxes.size()) + 1;
        while (m_wallboxes.count(defaultId(n)))
            ++n;
        *id = defaultId(n);
    }
    if (m_wallboxes.count(*id)) {
        *error = QStringLiteral("a wallbox with this id exists");
        return Result::Conflict;
    }
    m_wallboxes.emplace(*id, SimWallbox(*id, maxChargingCurrent, phases, nextSeedLocked(),
                                        m_options.randomCars, false, nowLocked(), m_options.meterInterval));
    return Result::Ok;
}

SimModel::Result SimModel::removeWallbox(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    return m_wallboxes.erase(id) ? Result::Ok : Result::NotFound;
}

SimModel::Result SimModel::updateWallbox(const QString &id, const SimWallbox::Update &update, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    const auto it = m_wallboxes.find(id);
    if (it == m_wallboxes.end())
        return Result::NotFound;
    switch (it->second.apply(update, error)) {
    case SimWallbox::UpdateResult::Ok: return Result::Ok;
    case SimWallbox::UpdateResult::Invalid: return Result::Invalid;
    case SimWallbox::UpdateResult::Conflict: return Result::Conflict;
    }
    return Result::Invalid;
}

bool SimModel::snapshot(const QString &id, SimWallbox::Snapshot *snapshot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    const auto it = m_wallboxes.find(id);
    if (it == m_wallboxes.end())
        return false;
    *snapshot = it->second.snapshot();
    return true;
}

double SimModel::advance(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The offset moves first, so that advanceLocked() carries the wallboxes over the whole step.
    // The seconds are not scaled by the speed: 60 adds 60 model seconds at any speed.
    m_offset += seconds;
    advanceLocked();
    return nowLocked();
}

SimModel::State SimModel::state()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    advanceLocked();
    State s;
    s.modelTime = nowLocked();
    s.speed = m_options.speed;
    s.randomCars = m_options.randomCars;
    s.meterInterval = m_options.meterInterval;
    for (const auto &entry : m_wallboxes)
        s.wallboxes.append(entry.second.snapshot());
    return s;
}

QString SimModel::defaultId(int n)
{
    // Four digits is a minimum width: 12 gives "WB-0012", 12345 gives "WB-12345".
    return QStringLiteral("WB-%1").arg(n, 4, 10, QLatin1Char('0'));
}

double SimModel::nowLocked() const
{
    // The steady clock does not jump when the system time is set. With an offset of 300 and speed
    // 60, 10 real seconds after the start give 300 + 10 * 60 = 900.
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - m_start;
    return m_offset + real.count() * m_options.speed;
}

void SimModel::advanceLocked()
{
    const double now = nowLocked();
    for (auto &entry : m_wallboxes)
        entry.second.advanceTo(now);
}

// m_created only goes up, so a removed wallbox does not free its seed for the next one. The order
// of creation decides which wallbox gets which seed, and the unsigned arithmetic is meant to wrap
// around.
quint64 SimModel::nextSeedLocked()
{
    // splitmix64 of (seed, n): independent streams per wallbox, the same for the same seed.
    quint64 z = m_options.seed + 0x9E3779B97F4A7C15ull * ++m_created;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
