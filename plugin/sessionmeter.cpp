// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionmeter.h"

#include <cmath>

namespace {

// Head room over what a wallbox can draw, for meters that run ahead.
constexpr double margin = 1.5;
// Seconds: a reading may be up to one poll older than the poll that brought it.
constexpr qint64 readingAge = 2;

} // namespace

SessionMeter::Result SessionMeter::read(double wattHours, qint64 now, double maxWatts)
{
    if (!std::isfinite(wattHours) || wattHours < 0)
        return refuse(Verdict::Implausible);
    if (!m_started) {
        m_started = true;
        m_highestWh = m_lastWh = wattHours;
        m_movedAt = now;
        return Result();
    }

    if (m_jumped && wattHours >= m_jumpWh) {
        if (wattHours == m_jumpWh || wattHours - m_jumpWh > deliverableWh(m_jumpAt, now, maxWatts)) {
            if (wattHours != m_jumpWh) {
                m_jumpWh = wattHours;
                m_jumpAt = now;
            }
            return refuse(m_moved ? Verdict::Implausible : Verdict::Unjudged);
        }
        // The meter went on from where it jumped to: that is its level now, but the jump itself
        // was never delivered.
        m_highestWh = m_lastWh = m_jumpWh;
        m_movedAt = m_jumpAt;
    }

    // Below a refused jump, only what the wallbox can have delivered before it counts: a meter
    // that comes back after a long while is no proof of the energy in between.
    const qint64 until = m_jumped && wattHours < m_jumpWh ? m_jumpAt : now;
    Result result;
    if (wattHours < m_lastWh) {
        // A session meter counts from 0. A fall is a new session when a meter starting again can
        // have reached the reading since the meter last moved, or when it falls to half of the
        // session's highest reading or below (a level that was never real); any other fall is a
        // dip, after which only a rise above the highest reading counts. Telling them apart by the
        // connector status would need a status seen between two sessions, which a poll can miss.
        if (wattHours <= m_highestWh / 2 || wattHours <= deliverableWh(m_movedAt, until, maxWatts))
            m_highestWh = wattHours;
    } else if (wattHours > m_highestWh) {
        const double rise = wattHours - m_highestWh;
        if (rise > deliverableWh(m_movedAt, until, maxWatts)) {
            m_jumped = true;
            m_jumpWh = wattHours;
            m_jumpAt = now;
            return refuse(m_moved ? Verdict::Implausible : Verdict::Unjudged);
        }
        result.addedWh = rise;
        m_highestWh = wattHours;
    }
    take(wattHours, now);
    return result;
}

double SessionMeter::deliverableWh(qint64 from, qint64 until, double maxWatts) const
{
    const qint64 seconds = qMax<qint64>(until - from, 0) + readingAge;
    return maxWatts * margin * double(seconds) / 3600.0;
}

SessionMeter::Result SessionMeter::refuse(Verdict verdict)
{
    Result result;
    result.verdict = verdict;
    bool &seen = verdict == Verdict::Implausible ? m_implausibleSeen : m_unjudgedSeen;
    result.firstOfEpisode = !seen;
    seen = true;
    return result;
}

void SessionMeter::take(double wattHours, qint64 now)
{
    if (wattHours != m_lastWh) {
        m_lastWh = wattHours;
        m_movedAt = now;
        m_moved = true;
    }
    m_jumped = false;
    m_implausibleSeen = m_unjudgedSeen = false;
}
