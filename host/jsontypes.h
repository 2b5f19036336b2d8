// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON-RPC wire format of things, classes, descriptors and params, in one place. Ids are
// uuid texts without braces; errors are named by Thing::ThingError's enum keys.
#pragma once

#include "thing.h"
#include "thingdescriptor.h"

#include <QJsonArray>
#include <QJsonObject>

class JsonTypes
{
public:
    static QString idText(const QUuid &id);
    static QString errorName(Thing::ThingError error);
    static QString typeName(int type);
    static QString setupStatusName(Thing::ThingSetupStatus status);
    static QJsonValue value(const QVariant &value);

    static QJsonObject paramType(const ParamType &paramType);
    static QJsonObject stateType(const StateType &stateType);
    static QJsonObject thingClass(const ThingClass &thingClass);
    static QJsonObject thing(const Thing *thing);
    static QJsonObject descriptor(const ThingDescriptor &descriptor, const ThingClass &thingClass);
    static QJsonArray params(const ParamList &params, const ParamTypes &paramTypes);

    // [{"paramTypeId" or "name", "value"}] resolved against the param types. An empty text on
    // success, otherwise what is wrong (never the values themselves: they may be secrets).
    static QString parseParams(const QJsonValue &json, const ParamTypes &paramTypes, ParamList *result);
    // A uuid text with or without braces; null when it is none.
    static QUuid parseId(const QJsonValue &json);
};
