// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingsetupinfo.h"

// Hands the parent to RequestInfo and stores the thing.
ThingSetupInfo::ThingSetupInfo(Thing *thing, QObject *parent)
    : RequestInfo(parent), m_thing(thing)
{
}
