// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "typeutils.h"

#include <QList>
#include <QVariant>

// The current value of one state of a thing, with the limits in force for it right now.
class State
{
public:
    State() = default;
    State(const StateTypeId &stateTypeId, const ThingId &thingId, const QVariant &value,
          const QVariant &minValue = QVariant(), const QVariant &maxValue = QVariant());

    StateTypeId stateTypeId() const { return m_stateTypeId; }
    ThingId thingId() const { return m_thingId; }
    QVariant value() const { return m_value; }
    QVariant minValue() const { return m_minValue; }
    QVariant maxValue() const { return m_maxValue; }

    void setValue(const QVariant &value) { m_value = value; }
    void setMinValue(const QVariant &minValue) { m_minValue = minValue; }
    void setMaxValue(const QVariant &maxValue) { m_maxValue = maxValue; }

private:
    StateTypeId m_stateTypeId;
    ThingId m_thingId;
    QVariant m_value;
    QVariant m_minValue;
    QVariant m_maxValue;
};

using States = QList<State>;
