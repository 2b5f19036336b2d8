// SPDX-License-Identifier: GPL-3.0-or-later
// What one wallbox's session meter, read poll by poll from the backend, adds to the wallbox's
// energy total. Chargers report their meter every so often, so the meter stands still and then
// moves in a step; it may dip below an earlier reading of its session; and it starts again from a
// low reading with every new session. The total grows only by what the meter rose above the
// session's highest reading, and only as far as the wallbox can have delivered that since the
// meter last moved.
//
// A plain value, one per wallbox thing, kept by the plugin; it knows nothing of things or states.
#pragma once

#include <QtGlobal>

class SessionMeter
{
public:
    enum class Verdict {
        Taken,        // the reading is the meter's; it may add nothing (still, a dip, a new session)
        Implausible,  // not finite, negative, or a rise the wallbox cannot have delivered
        Unjudged,     // a rise too large for the time since the first reading after a start, before
                      // the meter moved: when it moved before that is not known
    };

    struct Result {
        Verdict verdict = Verdict::Taken;
        double addedWh = 0;           // what the total gains, watt-hours
        bool firstOfEpisode = false;  // the first of its verdict since a reading was taken
    };

    // `wattHours`: the session meter as the backend reports it; `now`: seconds since the epoch;
    // `maxWatts`: the most the wallbox can draw.
    Result read(double wattHours, qint64 now, double maxWatts);

private:
    double deliverableWh(qint64 from, qint64 until, double maxWatts) const;
    Result refuse(Verdict verdict);
    void take(double wattHours, qint64 now);

    bool m_started = false;     // a reading was taken since the start
    bool m_moved = false;       // and a later one differed from it
    double m_highestWh = 0;     // the highest reading taken in the session
    double m_lastWh = 0;        // the last reading taken
    qint64 m_movedAt = 0;       // when the reading taken last changed
    // A rise that was refused: the meter may stay up there and go on from it.
    bool m_jumped = false;
    double m_jumpWh = 0;
    qint64 m_jumpAt = 0;
    // Refused readings of each verdict since the last one taken.
    bool m_implausibleSeen = false;
    bool m_unjudgedSeen = false;
};
