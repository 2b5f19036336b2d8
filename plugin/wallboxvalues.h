// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

// One wallbox's entry of a values reply, read in one pass. A member that is missing or of
// another JSON type keeps its default here.
class WallboxValues
{
public:
    static WallboxValues fromJson(const QJsonObject &entry);

    QString timestamp;              // ISO 8601 date-time; empty: none
    double phases[3] = {0, 0, 0};   // ampere, "phase_1" to "phase_3"
    double meterValue = 0;          // watt-hours of the running session
    bool hasMeterValue = false;     // "meter_value" is there, as a number
    QString status;                 // OCPP connector status
};
