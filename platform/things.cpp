// SPDX-License-Identifier: GPL-3.0-or-later
#include "things.h"

// Searches a list of things by going through it in order, so entries must not be null. The filters
// return new lists holding the same pointers, in the same order, and own nothing; no match gives
// an empty list.
Thing *Things::findById(const ThingId &id) const
{
    for (Thing *thing : *this) {
        if (thing->id() == id)
            return thing;
    }
    return nullptr;
}

Things Things::filterByParam(const ParamTypeId &paramTypeId, const QVariant &value) const
{
    Things result;
    for (Thing *thing : *this) {
        // Asking hasParam() first keeps out things without the param, whatever value is looked
        // for.
        if (thing->params().hasParam(paramTypeId) && thing->paramValue(paramTypeId) == value)
            result.append(thing);
    }
    return result;
}

Things Things::filterByThingClassId(const ThingClassId &thingClassId) const
{
    Things result;
    for (Thing *thing : *this) {
        if (thing->thingClassId() == thingClassId)
            result.append(thing);
    }
    return result;
}

// A null id selects the things that have no parent.
Things Things::filterByParentId(const ThingId &parentId) const
{
    Things result;
    for (Thing *thing : *this) {
        if (thing->parentId() == parentId)
            result.append(thing);
    }
    return result;
}
