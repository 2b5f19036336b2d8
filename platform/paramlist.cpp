// SPDX-License-Identifier: GPL-3.0-or-later
#include "paramlist.h"

// Looks params up by a linear scan in which the first match wins.
bool ParamList::hasParam(const ParamTypeId &paramTypeId) const
{
    for (const Param &param : *this) {
        if (param.paramTypeId() == paramTypeId)
            return true;
    }
    return false;
}

QVariant ParamList::paramValue(const ParamTypeId &paramTypeId) const
{
    for (const Param &param : *this) {
        if (param.paramTypeId() == paramTypeId)
            return param.value();
    }
    return QVariant();
}

// Changes the first match in place and appends only without one, so it never adds a second param
// of the same type.
void ParamList::setParamValue(const ParamTypeId &paramTypeId, const QVariant &value)
{
    for (Param &param : *this) {
        if (param.paramTypeId() == paramTypeId) {
            param.setValue(value);
            return;
        }
    }
    append(Param(paramTypeId, value));
}
