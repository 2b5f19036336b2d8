// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "actiontype.h"
#include "paramtype.h"
#include "statetype.h"

#include <QStringList>

// A class of things as a plugin declares it in its metadata. A writable state gives an action
// type with the state's id and name and one param of that same id.
class ThingClass
{
public:
    ThingClassId id;
    VendorId vendorId;
    PluginId pluginId;
    QString name;
    QString displayName;
    QStringList createMethods;   // "user", "discovery", "auto"
    QStringList interfaces;
    QStringList providedInterfaces;
    ParamTypes paramTypes;
    ParamTypes discoveryParamTypes;
    StateTypes stateTypes;
    ActionTypes actionTypes;

    bool isValid() const { return !id.isNull(); }

    // Look-ups by name or id; -1 when there is none.
    int paramTypeIndex(const QString &name) const;
    int paramTypeIndex(const ParamTypeId &id) const;
    int discoveryParamTypeIndex(const QString &name) const;
    int discoveryParamTypeIndex(const ParamTypeId &id) const;
    int stateTypeIndex(const QString &name) const;
    int stateTypeIndex(const StateTypeId &id) const;
    int actionTypeIndex(const QString &name) const;
    int actionTypeIndex(const ActionTypeId &id) const;
};

using ThingClasses = QList<ThingClass>;
