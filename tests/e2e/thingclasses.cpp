// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingclasses.h"

#include "rpcclient.h"

#include <QUuid>

namespace {

// The id must already be in normalized() form, since only the id inside each type is converted
// before the comparison. Without a match the name is empty.
QString nameIn(const QJsonArray &types, const QString &id)
{
    for (const QJsonValue &type : types) {
        if (ThingClasses::normalized(type.toObject().value(QStringLiteral("id")).toString()) == id)
            return type.toObject().value(QStringLiteral("name")).toString();
    }
    return QString();
}

// The first exact, case-sensitive match wins. Callers recognise a miss by the empty object.
QJsonObject byName(const QJsonArray &types, const QString &name)
{
    for (const QJsonValue &type : types) {
        if (type.toObject().value(QStringLiteral("name")).toString() == name)
            return type.toObject();
    }
    return QJsonObject();
}

} // namespace

ThingClasses::ThingClasses(RpcClient *rpc)
    : m_rpc(rpc)
{
}

QString ThingClasses::normalized(const QString &uuid)
{
    // QUuid reads the text with or without braces and in either letter case, so "{ABCDEF01-...}"
    // and "abcdef01-..." end up as the same lower-case key. Unparsable text gives a null QUuid and
    // thus an empty string.
    const QUuid id(uuid);
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

// Merges the reply into m_classes, replacing entries with the same id. A reply without
// "thingClasses" reads as an empty array and leaves the cache as it was.
void ThingClasses::fetch(const QJsonObject &params)
{
    const QJsonArray classes = m_rpc->call(QStringLiteral("Integrations.GetThingClasses"), params).value(QStringLiteral("params")).toObject()
            .value(QStringLiteral("thingClasses")).toArray();
    for (const QJsonValue &value : classes) {
        const QJsonObject thingClass = value.toObject();
        m_classes.insert(normalized(thingClass.value(QStringLiteral("id")).toString()), thingClass);
    }
}

QJsonObject ThingClasses::thingClass(const QString &thingClassId)
{
    const QString id = normalized(thingClassId);
    // Only found classes are cached, so an id that nymead does not know is asked for again on each
    // call. An empty id never causes a request.
    if (!id.isEmpty() && !m_classes.contains(id))
        fetch({{QStringLiteral("thingClassIds"), QJsonArray{id}}});
    return m_classes.value(id);
}

QString ThingClasses::idOf(const QString &className)
{
    // The first pass searches what is cached already. On a miss the whole list is fetched with
    // empty params and the second pass searches that; m_haveAll then makes later misses end after
    // one pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = m_classes.cbegin(); it != m_classes.cend(); ++it) {
            if (it.value().value(QStringLiteral("name")).toString() == className)
                return it.key();
        }
        if (m_haveAll)
            break;
        fetch(QJsonObject());
        m_haveAll = true;
    }
    return QString();
}

QString ThingClasses::typeId(const QString &thingClassId, const QString &list, const QString &name)
{
    const QJsonObject type = byName(thingClass(thingClassId).value(list).toArray(), name);
    return type.isEmpty() ? QString() : normalized(type.value(QStringLiteral("id")).toString());
}

QString ThingClasses::actionParamTypeId(const QString &thingClassId, const QString &action, const QString &param)
{
    // An unknown class or action yields an empty object, whose "paramTypes" is an empty array, so
    // a miss at either level falls through to the empty result.
    const QJsonObject actionType = byName(thingClass(thingClassId).value(QStringLiteral("actionTypes")).toArray(), action);
    const QJsonObject paramType = byName(actionType.value(QStringLiteral("paramTypes")).toArray(), param);
    return paramType.isEmpty() ? QString() : normalized(paramType.value(QStringLiteral("id")).toString());
}

QJsonObject ThingClasses::named(const QJsonObject &thing)
{
    const QJsonObject thingClass = this->thingClass(thing.value(QStringLiteral("thingClassId")).toString());
    QJsonObject result = thing;
    result.insert(QStringLiteral("className"), thingClass.value(QStringLiteral("name")));
    // Each row ties a member of the thing to the class's type list and to the key that holds the
    // type id: an entry in "states" is looked up in "stateTypes" by its "stateTypeId".
    const struct { const char *member; const char *types; const char *idKey; } lists[] = {
        {"params", "paramTypes", "paramTypeId"},
        {"states", "stateTypes", "stateTypeId"},
    };
    for (const auto &list : lists) {
        // A descriptor may lack one of the lists; skipping it avoids adding an empty array that
        // the input did not have.
        if (!thing.contains(QLatin1String(list.member)))
            continue;
        const QJsonArray types = thingClass.value(QLatin1String(list.types)).toArray();
        QJsonArray entries;
        for (const QJsonValue &value : thing.value(QLatin1String(list.member)).toArray()) {
            QJsonObject entry = value.toObject();
            // An id the class does not declare still keeps its entry, with an empty name.
            entry.insert(QStringLiteral("name"), nameIn(types, normalized(entry.value(QLatin1String(list.idKey)).toString())));
            entries.append(entry);
        }
        result.insert(QLatin1String(list.member), entries);
    }
    return result;
}
