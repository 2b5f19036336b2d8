// SPDX-License-Identifier: GPL-3.0-or-later
#include "simcar.h"

#include <algorithm>
#include <array>

namespace {

// Works out how much charging current a car takes at its present battery level, and draws random
// cars from weighted charger profiles. acceptedCurrent() builds on isFull() and stateOfCharge(),
// which read nothing but the car's own fields. random() fills those fields from the caller's
// generator and moves that generator on, so successive calls give different cars.
struct ChargerProfile
{
    double maxCurrent;
    int phases;
    int weight;
};

// 11 kW three-phase chargers dominate; 22 kW, single-phase 7.4 kW and two-phase 16 A exist.
constexpr std::array<ChargerProfile, 5> chargerProfiles{{
    {16.0, 3, 50}, {32.0, 3, 15}, {32.0, 1, 15}, {16.0, 2, 10}, {16.0, 1, 10}}};

constexpr std::array<double, 6> batteryCapacitiesWh{{40000.0, 58000.0, 64000.0, 77000.0, 82000.0, 100000.0}};

constexpr double taperStart = 0.8;       // state of charge where the current starts to fall
constexpr double taperEndFactor = 0.3;   // share of the maximum current left at 100 %
constexpr double minStaySeconds = 1800.0;
constexpr double meanExtraStaySeconds = 3.5 * 3600.0;
constexpr double maxStaySeconds = 12.0 * 3600.0;

} // namespace

double SimCar::stateOfCharge() const
{
    // A capacity of zero or less counts as full, which also keeps the division below from dividing
    // by zero.
    if (capacityWh <= 0.0)
        return 1.0;
    return std::clamp(energyWh / capacityWh, 0.0, 1.0);
}

bool SimCar::isFull() const
{
    return energyWh >= capacityWh;
}

double SimCar::acceptedCurrent() const
{
    if (isFull())
        return 0.0;
    const double soc = stateOfCharge();
    if (soc <= taperStart)
        return maxCurrent;
    // For a 32 A car at 90 % the fraction is 0.5, so it takes 32 * (1 - 0.7 * 0.5) = 20.8 A.
    const double fraction = (soc - taperStart) / (1.0 - taperStart);
    return maxCurrent * (1.0 - (1.0 - taperEndFactor) * fraction);
}

SimCar SimCar::random(std::mt19937_64 &rng, double arrivalTime)
{
    std::array<int, chargerProfiles.size()> weights{};
    for (size_t i = 0; i < chargerProfiles.size(); ++i)
        weights[i] = chargerProfiles[i].weight;
    std::discrete_distribution<int> profileDist(weights.begin(), weights.end());
    const ChargerProfile &profile = chargerProfiles[profileDist(rng)];

    // The order of the draws from rng is part of the result: swapping them changes the cars that a
    // given seed produces.
    std::uniform_int_distribution<size_t> capacityDist(0, batteryCapacitiesWh.size() - 1);
    std::uniform_real_distribution<double> socDist(0.1, 0.7);
    std::exponential_distribution<double> stayDist(1.0 / meanExtraStaySeconds);

    SimCar car;
    car.maxCurrent = profile.maxCurrent;
    car.phases = profile.phases;
    car.capacityWh = batteryCapacitiesWh[capacityDist(rng)];
    car.energyWh = car.capacityWh * socDist(rng);
    car.departAt = arrivalTime + std::min(maxStaySeconds, minStaySeconds + stayDist(rng));
    return car;
}
