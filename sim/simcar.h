// SPDX-License-Identifier: GPL-3.0-or-later
// An electric car as a wallbox sees it: how much current its on-board charger takes on how many
// phases, how full its battery is, and when its driver comes back for it.
#pragma once

#include <limits>
#include <random>

struct SimCar
{
    double maxCurrent = 32.0;       // ampere per phase that the on-board charger takes at most
    int phases = 3;                 // phases the on-board charger uses, 1 to 3
    double capacityWh = 60000.0;    // usable battery capacity, watt-hours
    double energyWh = 15000.0;      // energy in the battery, watt-hours
    double departAt = std::numeric_limits<double>::infinity(); // model seconds; infinity: until told to leave

    double stateOfCharge() const;   // 0 to 1
    bool isFull() const;
    // Ampere per phase the car takes now: its maximum up to 80 % state of charge, then falling
    // linearly to 30 % of it at 100 % (the constant-voltage phase of a lithium battery).
    double acceptedCurrent() const;

    // A car drawn from a mix of common on-board chargers and batteries, arriving at arrivalTime
    // (model seconds) and staying for half an hour to twelve hours.
    static SimCar random(std::mt19937_64 &rng, double arrivalTime);
};
