// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "paramtype.h"

// Plain description of an action with the params it takes.
class ActionType
{
public:
    ActionTypeId id;
    QString name;
    QString displayName;
    ParamTypes paramTypes;
};

using ActionTypes = QList<ActionType>;
