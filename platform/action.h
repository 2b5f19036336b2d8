// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "paramlist.h"

// Ties an action type id to a thing id and the param values that go with them. Params are found by
// their type id, through the linear search of ParamList or of param(), and a missing one gives an
// invalid result.
class Action
{
public:
    Action() = default;
    Action(const ActionTypeId &actionTypeId, const ThingId &thingId, const ParamList &params = ParamList());

    ActionTypeId actionTypeId() const { return m_actionTypeId; }
    ThingId thingId() const { return m_thingId; }
    ParamList params() const { return m_params; }
    void setParams(const ParamList &params) { m_params = params; }
    Param param(const ParamTypeId &paramTypeId) const;
    QVariant paramValue(const ParamTypeId &paramTypeId) const { return m_params.paramValue(paramTypeId); }

private:
    ActionTypeId m_actionTypeId;
    ThingId m_thingId;
    ParamList m_params;
};
