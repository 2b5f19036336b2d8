// SPDX-License-Identifier: GPL-3.0-or-later
#include "wallboxvalues.h"

// Goes through the members once and sorts the known names into their fields, so their order does
// not matter and unknown ones are passed over.
WallboxValues WallboxValues::fromJson(const QJsonObject &entry)
{
    WallboxValues values;
    for (auto member = entry.constBegin(); member != entry.constEnd(); ++member) {
        const QString key = member.key();
        const QJsonValue value = member.value();
        if (key == QLatin1String("timestamp"))
            values.timestamp = value.toString();
        else if (key == QLatin1String("phase_1"))
            values.phases[0] = value.toDouble(0);
        else if (key == QLatin1String("phase_2"))
            values.phases[1] = value.toDouble(0);
        else if (key == QLatin1String("phase_3"))
            values.phases[2] = value.toDouble(0);
        else if (key == QLatin1String("meter_value")) {
            values.meterValue = value.toDouble(0);
            // A "meter_value" sent as text leaves 0 in meterValue, just as a real 0 does; this
            // flag tells the two apart.
            values.hasMeterValue = value.isDouble();
        } else if (key == QLatin1String("status")) {
            values.status = value.toString();
        }
    }
    return values;
}
