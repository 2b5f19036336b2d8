// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingactioninfo.h"

// Hands the parent to RequestInfo and stores the thing and the action.
ThingActionInfo::ThingActionInfo(Thing *thing, const Action &action, QObject *parent)
    : RequestInfo(parent), m_thing(thing), m_action(action)
{
}
