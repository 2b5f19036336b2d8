// SPDX-License-Identifier: GPL-3.0-or-later
#include "action.h"

// Carries the ids and param values of one action. param() returns the first match, or a default
// Param whose isValid() is false.
Action::Action(const ActionTypeId &actionTypeId, const ThingId &thingId, const ParamList &params)
    : m_actionTypeId(actionTypeId), m_thingId(thingId), m_params(params)
{
}

Param Action::param(const ParamTypeId &paramTypeId) const
{
    for (const Param &param : m_params) {
        if (param.paramTypeId() == paramTypeId)
            return param;
    }
    return Param();
}
