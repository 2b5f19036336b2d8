// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "thing.h"

#include <QList>

class Things : public QList<Thing *>
{
public:
    Things() = default;
    Things(const QList<Thing *> &other) : QList<Thing *>(other) {}

    Thing *findById(const ThingId &id) const;
    // The things whose param of this type equals the value.
    Things filterByParam(const ParamTypeId &paramTypeId, const QVariant &value) const;
    Things filterByThingClassId(const ThingClassId &thingClassId) const;
    Things filterByParentId(const ThingId &parentId) const;
};
