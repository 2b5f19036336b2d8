// SPDX-License-Identifier: GPL-3.0-or-later
#include "state.h"

// Stores the value and limits as given, without converting or checking them against each other.
State::State(const StateTypeId &stateTypeId, const ThingId &thingId, const QVariant &value,
             const QVariant &minValue, const QVariant &maxValue)
    : m_stateTypeId(stateTypeId), m_thingId(thingId), m_value(value), m_minValue(minValue), m_maxValue(maxValue)
{
}
