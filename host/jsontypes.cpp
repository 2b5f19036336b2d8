// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsontypes.h"

#include <QMetaEnum>

// Converts between the host's types and the JSON that clients see. The outward functions build on
// each other: classes nest param, state and action types, while things and descriptors pair their
// stored values with names taken from the class. Ids and variants pass through idText and value,
// so their form is the same everywhere. The inward pair, parseId and parseParams, reports bad
// input through a null id or an error text. The functions keep no state.
QString JsonTypes::idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

QString JsonTypes::errorName(Thing::ThingError error)
{
    // A number without an enum key makes valueToKey() return null, which becomes an empty string
    // here.
    return QString::fromLatin1(QMetaEnum::fromType<Thing::ThingError>().valueToKey(error));
}

QString JsonTypes::typeName(int type)
{
    // The names are Qt's own, such as "int" or "QString". An id unknown to the meta type system
    // gives an empty string.
    return QString::fromLatin1(QMetaType::typeName(type));
}

QString JsonTypes::setupStatusName(Thing::ThingSetupStatus status)
{
    // There is no default case, so a compiler that checks switches over enums can point out a
    // status added later. A setup that has not begun is reported like a running one.
    switch (status) {
    case Thing::ThingSetupStatusComplete:
        return QStringLiteral("complete");
    case Thing::ThingSetupStatusFailed:
        return QStringLiteral("failed");
    case Thing::ThingSetupStatusNone:
    case Thing::ThingSetupStatusInProgress:
        break;
    }
    return QStringLiteral("inProgress");
}

QJsonValue JsonTypes::value(const QVariant &value)
{
    // Unset values, such as a missing minimum or maximum, thus appear as an explicit null and the
    // key stays present.
    if (!value.isValid())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue::fromVariant(value);
}

QJsonObject JsonTypes::paramType(const ParamType &paramType)
{
    return QJsonObject{
        {QStringLiteral("id"), idText(paramType.id)},
        {QStringLiteral("name"), paramType.name},
        {QStringLiteral("displayName"), paramType.displayName},
        {QStringLiteral("type"), typeName(paramType.type)},
        {QStringLiteral("unit"), paramType.unit},
        {QStringLiteral("defaultValue"), value(paramType.defaultValue)},
        {QStringLiteral("minValue"), value(paramType.minValue)},
        {QStringLiteral("maxValue"), value(paramType.maxValue)},
        {QStringLiteral("readOnly"), paramType.readOnly},
    };
}

QJsonObject JsonTypes::stateType(const StateType &stateType)
{
    return QJsonObject{
        {QStringLiteral("id"), idText(stateType.id)},
        {QStringLiteral("name"), stateType.name},
        {QStringLiteral("displayName"), stateType.displayName},
        {QStringLiteral("type"), typeName(stateType.type)},
        {QStringLiteral("unit"), stateType.unit},
        {QStringLiteral("defaultValue"), value(stateType.defaultValue)},
        {QStringLiteral("minValue"), value(stateType.minValue)},
        {QStringLiteral("maxValue"), value(stateType.maxValue)},
        {QStringLiteral("writable"), stateType.writable},
        {QStringLiteral("cached"), stateType.cached},
    };
}

QJsonObject JsonTypes::thingClass(const ThingClass &thingClass)
{
    QJsonArray paramTypes;
    for (const ParamType &p : thingClass.paramTypes)
        paramTypes.append(paramType(p));
    QJsonArray discoveryParamTypes;
    for (const ParamType &p : thingClass.discoveryParamTypes)
        discoveryParamTypes.append(paramType(p));
    QJsonArray stateTypes;
    for (const StateType &s : thingClass.stateTypes)
        stateTypes.append(stateType(s));
    QJsonArray actionTypes;
    for (const ActionType &a : thingClass.actionTypes) {
        QJsonArray actionParams;
        for (const ParamType &p : a.paramTypes)
            actionParams.append(paramType(p));
        actionTypes.append(QJsonObject{{QStringLiteral("id"), idText(a.id)}, {QStringLiteral("name"), a.name},
                                       {QStringLiteral("displayName"), a.displayName},
                                       {QStringLiteral("paramTypes"), actionParams}});
    }
    return QJsonObject{
        {QStringLiteral("id"), idText(thingClass.id)},
        {QStringLiteral("pluginId"), idText(thingClass.pluginId)},
        {QStringLiteral("vendorId"), idText(thingClass.vendorId)},
        {QStringLiteral("name"), thingClass.name},
        {QStringLiteral("displayName"), thingClass.displayName},
        {QStringLiteral("createMethods"), QJsonArray::fromStringList(thingClass.createMethods)},
        {QStringLiteral("interfaces"), QJsonArray::fromStringList(thingClass.interfaces)},
        {QStringLiteral("paramTypes"), paramTypes},
        {QStringLiteral("discoveryParamTypes"), discoveryParamTypes},
        {QStringLiteral("stateTypes"), stateTypes},
        {QStringLiteral("actionTypes"), actionTypes},
    };
}

// Params store only the id of their type, so the name is looked up in paramTypes. A param whose id
// is not found there is still listed, with an empty name.
QJsonArray JsonTypes::params(const ParamList &params, const ParamTypes &paramTypes)
{
    QJsonArray result;
    for (const Param &param : params) {
        QString name;
        for (const ParamType &paramType : paramTypes) {
            if (paramType.id == param.paramTypeId())
                name = paramType.name;
        }
        result.append(QJsonObject{{QStringLiteral("paramTypeId"), idText(param.paramTypeId())},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("value"), value(param.value())}});
    }
    return result;
}

QJsonObject JsonTypes::thing(const Thing *thing)
{
    QJsonArray states;
    // Walks the state types of the class, so the list has one entry per declared state, in the
    // order of the class.
    for (const StateType &stateType : thing->thingClass().stateTypes) {
        const State state = thing->state(stateType.id);
        states.append(QJsonObject{{QStringLiteral("stateTypeId"), idText(stateType.id)},
                                  {QStringLiteral("name"), stateType.name},
                                  {QStringLiteral("value"), value(state.value())},
                                  {QStringLiteral("minValue"), value(state.minValue())},
                                  {QStringLiteral("maxValue"), value(state.maxValue())}});
    }
    return QJsonObject{
        {QStringLiteral("id"), idText(thing->id())},
        {QStringLiteral("thingClassId"), idText(thing->thingClassId())},
        {QStringLiteral("className"), thing->thingClass().name},
        {QStringLiteral("name"), thing->name()},
        {QStringLiteral("parentId"), thing->parentId().isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(idText(thing->parentId()))},
        {QStringLiteral("setupStatus"), setupStatusName(thing->setupStatus())},
        {QStringLiteral("params"), params(thing->params(), thing->thingClass().paramTypes)},
        {QStringLiteral("states"), states},
    };
}

QJsonObject JsonTypes::descriptor(const ThingDescriptor &descriptor, const ThingClass &thingClass)
{
    QJsonObject json{
        {QStringLiteral("id"), idText(descriptor.id())},
        {QStringLiteral("thingClassId"), idText(descriptor.thingClassId())},
        {QStringLiteral("title"), descriptor.title()},
        {QStringLiteral("description"), descriptor.description()},
        {QStringLiteral("params"), params(descriptor.params(), thingClass.paramTypes)},
    };
    // Here the two ids are left out when null, whereas thing() writes a null parentId as an
    // explicit null. Clients have to cope with both forms.
    if (!descriptor.thingId().isNull())
        json.insert(QStringLiteral("thingId"), idText(descriptor.thingId()));
    if (!descriptor.parentId().isNull())
        json.insert(QStringLiteral("parentId"), idText(descriptor.parentId()));
    return json;
}

// Missing values, other JSON types and malformed texts all end as a null id, and so does the
// all-zero uuid. Callers therefore need just one isNull() test.
QUuid JsonTypes::parseId(const QJsonValue &json)
{
    if (!json.isString())
        return QUuid();
    return QUuid(json.toString());
}

// Resolves each entry to a param type and collects the values, stopping at the first bad entry.
// For types "host" and "port", [{"name":"host","value":"a"},{"name":"prt","value":1}] fails with
// "param 1 names no known param type", as entries are counted from 0. The caller's list is
// assigned only when the whole array is good, so an error never leaves it half filled. Absent or
// null input succeeds and leaves the list as it was, so callers pass in an empty one.
QString JsonTypes::parseParams(const QJsonValue &json, const ParamTypes &paramTypes, ParamList *result)
{
    if (json.isUndefined() || json.isNull())
        return QString();
    if (!json.isArray())
        return QStringLiteral("params must be a list of {\"paramTypeId\" or \"name\", \"value\"}");
    ParamList params;
    const QJsonArray array = json.toArray();
    for (int i = 0; i < array.count(); ++i) {
        // An entry that is not an object turns into an empty one. It then has neither key and is
        // looked up by an empty name, which normally ends in the "no known param type" error.
        const QJsonObject item = array.at(i).toObject();
        int index = -1;
        // The id takes precedence: when the key is present but matches nothing, the name is not
        // tried as a fallback.
        if (item.contains(QStringLiteral("paramTypeId"))) {
            const ParamTypeId id(parseId(item.value(QStringLiteral("paramTypeId"))));
            // The null test keeps an unreadable uuid from matching a param type whose own id is
            // null.
            for (int j = 0; j < paramTypes.count() && !id.isNull(); ++j) {
                if (paramTypes.at(j).id == id)
                    index = j;
            }
        } else {
            const QString name = item.value(QStringLiteral("name")).toString();
            for (int j = 0; j < paramTypes.count(); ++j) {
                if (paramTypes.at(j).name == name)
                    index = j;
            }
        }
        if (index < 0)
            return QStringLiteral("param %1 names no known param type").arg(i);
        // Tests for the key alone, so an explicit null counts as a value and is passed on.
        if (!item.contains(QStringLiteral("value")))
            return QStringLiteral("param \"%1\" has no value").arg(paramTypes.at(index).name);
        params.append(Param(paramTypes.at(index).id, item.value(QStringLiteral("value")).toVariant()));
    }
    *result = params;
    return QString();
}
