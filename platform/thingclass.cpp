// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingclass.h"

// Implements the look-ups of ThingClass as linear scans, with one template comparing names and one
// comparing ids. The first match wins and its position is returned, so of two entries with the
// same name at 1 and 3 the answer is 1. Positions follow the list's order, which Thing relies on
// to use a state type's index for its states.
template <typename List, typename Key>
static int indexByName(const List &list, const Key &name)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list.at(i).name == name)
            return i;
    }
    return -1;
}

// The entry's id and the key are compared as the same distinct id type, so passing another kind of
// id does not compile.
template <typename List, typename Id>
static int indexById(const List &list, const Id &id)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list.at(i).id == id)
            return i;
    }
    return -1;
}

int ThingClass::paramTypeIndex(const QString &name) const { return indexByName(paramTypes, name); }
int ThingClass::paramTypeIndex(const ParamTypeId &id) const { return indexById(paramTypes, id); }
int ThingClass::discoveryParamTypeIndex(const QString &name) const { return indexByName(discoveryParamTypes, name); }
int ThingClass::discoveryParamTypeIndex(const ParamTypeId &id) const { return indexById(discoveryParamTypes, id); }
int ThingClass::stateTypeIndex(const QString &name) const { return indexByName(stateTypes, name); }
int ThingClass::stateTypeIndex(const StateTypeId &id) const { return indexById(stateTypes, id); }
int ThingClass::actionTypeIndex(const QString &name) const { return indexByName(actionTypes, name); }
int ThingClass::actionTypeIndex(const ActionTypeId &id) const { return indexById(actionTypes, id); }
