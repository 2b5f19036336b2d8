// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginmetadata.h"

#include "valueconversion.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

namespace {
// The values readThingClass() accepts in "createMethods". Any other value makes the whole metadata
// invalid, not just that class.
const QStringList knownCreateMethods = {QStringLiteral("user"), QStringLiteral("discovery"), QStringLiteral("auto")};
}

// Walks the JSON once; the first error wins and stops further work.
class PluginMetadata::Parser
{
public:
    // Stays empty until something fails. fromJson() copies it into m_errorText, which isValid()
    // tests.
    QString error;
    // One set for the plugin, its vendors, classes, params and states, so an id may not be shared
    // between different kinds of entry either.
    QSet<QUuid> seenIds;

    // Always returns false, so a reader can record the problem and leave in one statement. A later
    // call keeps the earlier message.
    bool fail(const QString &where, const QString &what)
    {
        if (error.isEmpty())
            error = where + QStringLiteral(": ") + what;
        return false;
    }

    // When `required` is false, only a missing key is accepted: a key that is present must still
    // hold a non-empty string. A missing optional key leaves `out` as it was.
    bool readString(const QJsonObject &json, const QString &key, const QString &where, QString *out, bool required = true)
    {
        const QJsonValue value = json.value(key);
        if (value.isUndefined() && !required)
            return true;
        if (!value.isString() || value.toString().isEmpty())
            return fail(where, QStringLiteral("\"%1\" must be a non-empty string").arg(key));
        *out = value.toString();
        return true;
    }

    // Ids are written as 36 lower-case hexadecimal digits with hyphens, no braces, and are unique.
    bool readId(const QJsonObject &json, const QString &where, QUuid *out)
    {
        const QJsonValue value = json.value(QStringLiteral("id"));
        const QString text = value.toString();
        // QUuid also parses braces and upper-case digits, and gives a null uuid for text it can't
        // read. The null test therefore catches bad text, and the comparison with the canonical
        // spelling below catches the other accepted forms.
        const QUuid uuid(text);
        if (!value.isString() || uuid.isNull())
            return fail(where, QStringLiteral("\"id\" must be a uuid"));
        if (text != uuid.toString(QUuid::WithoutBraces))
            return fail(where, QStringLiteral("\"id\" %1 must be written in lower case without braces").arg(text));
        if (seenIds.contains(uuid))
            return fail(where, QStringLiteral("\"id\" %1 is used twice").arg(text));
        // Recorded only after all checks have passed. Whoever needs the same id again, as the
        // action of a writable state does, must reuse the uuid and not read it a second time.
        seenIds.insert(uuid);
        *out = uuid;
        return true;
    }

    // Reads a value that may be absent: without the key it succeeds and leaves `out` alone, which
    // for a fresh QVariant means invalid. Callers that need the value must test for the key
    // themselves, as readStateTypes() does.
    bool readTypedValue(const QJsonObject &json, const QString &key, int type, const QString &unit,
                        const QString &where, QVariant *out)
    {
        const QJsonValue value = json.value(key);
        if (value.isUndefined())
            return true;
        QVariant raw = value.toVariant();
        // A Unix time may be declared with a readable date-time text as its default.
        if (unit == QLatin1String("UnixTime") && value.isString()) {
            // Text that doesn't match this format is left as it is and goes to the normal
            // conversion below.
            QDateTime when = QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (when.isValid()) {
                // fromString() yields local time. Setting the spec keeps the clock reading and
                // declares it UTC, so the result doesn't depend on the host's time zone:
                // "1970-01-02 00:00:00" becomes 86400 everywhere.
                when.setTimeSpec(Qt::UTC);
                raw = when.toSecsSinceEpoch();
            }
        }
        if (!ValueConversion::convert(raw, type, out))
            return fail(where, QStringLiteral("\"%1\" %2 is not of type %3")
                        .arg(key, ValueConversion::describe(raw), QString::fromLatin1(QMetaType::typeName(type))));
        return true;
    }

    // Must run before the default value and the limits are read, since those are converted to the
    // type found here. A missing "type" gives an empty name, which is looked up like any other.
    bool readType(const QJsonObject &json, const QString &where, int *type)
    {
        const QString name = json.value(QStringLiteral("type")).toString();
        *type = ValueConversion::typeFromName(name);
        if (*type == QMetaType::UnknownType)
            return fail(where, QStringLiteral("unknown type \"%1\"").arg(name));
        return true;
    }

    // Either limit may be absent and then stays invalid, meaning no limit. The unit is passed as
    // empty, so the date-time text allowed for a UnixTime default is not parsed for limits.
    bool readLimits(const QJsonObject &json, int type, const QString &where, QVariant *min, QVariant *max)
    {
        if (!readTypedValue(json, QStringLiteral("minValue"), type, QString(), where, min)
                || !readTypedValue(json, QStringLiteral("maxValue"), type, QString(), where, max))
            return false;
        // Compared as doubles, and only when both are present. Equal limits are accepted and leave
        // one permitted value.
        if (min->isValid() && max->isValid() && min->toDouble() > max->toDouble())
            return fail(where, QStringLiteral("\"minValue\" is above \"maxValue\""));
        return true;
    }

    // Builds the location used in error messages. Index 0 with the name "lamp" gives vendors[0]
    // "lamp"; without a name the index alone must identify the entry.
    static QString describe(const QString &where, const QString &name)
    {
        return name.isEmpty() ? where : QStringLiteral("%1 \"%2\"").arg(where, name);
    }

    // Appends to `out` as it goes, so after a failure the list may be partly filled. That does no
    // harm because fromJson() drops all classes on any error.
    bool readParamTypes(const QJsonObject &json, const QString &key, const QString &where, ParamTypes *out)
    {
        const QJsonValue list = json.value(key);
        if (list.isUndefined())
            return true;
        if (!list.isArray())
            return fail(where, QStringLiteral("\"%1\" must be a list").arg(key));
        // Names must be unique within this one list only, unlike ids. The same name may appear in
        // both "paramTypes" and "discoveryParamTypes" of a class.
        QSet<QString> names;
        const QJsonArray array = list.toArray();
        for (int i = 0; i < array.count(); ++i) {
            // An entry that isn't an object turns into an empty one here and then fails in
            // readId().
            const QJsonObject p = array.at(i).toObject();
            const QString at = describe(QStringLiteral("%1.%2[%3]").arg(where, key).arg(i), p.value(QStringLiteral("name")).toString());
            ParamType paramType;
            QUuid id;
            if (!readId(p, at, &id) || !readString(p, QStringLiteral("name"), at, &paramType.name)
                    || !readString(p, QStringLiteral("displayName"), at, &paramType.displayName)
                    || !readType(p, at, &paramType.type))
                return false;
            paramType.id = ParamTypeId(id);
            paramType.unit = p.value(QStringLiteral("unit")).toString();
            if (!readTypedValue(p, QStringLiteral("defaultValue"), paramType.type, paramType.unit, at, &paramType.defaultValue)
                    || !readLimits(p, paramType.type, at, &paramType.minValue, &paramType.maxValue))
                return false;
            paramType.readOnly = p.value(QStringLiteral("readOnly")).toBool(false);
            if (names.contains(paramType.name))
                return fail(at, QStringLiteral("the name is used twice"));
            names.insert(paramType.name);
            out->append(paramType);
        }
        return true;
    }

    // Reads the states of a class and derives an action type from each writable one, so a state
    // that can be set needs no action of its own in the JSON.
    bool readStateTypes(const QJsonObject &json, const QString &where, ThingClass *thingClass)
    {
        const QJsonValue list = json.value(QStringLiteral("stateTypes"));
        if (list.isUndefined())
            return true;
        if (!list.isArray())
            return fail(where, QStringLiteral("\"stateTypes\" must be a list"));
        QSet<QString> names;
        const QJsonArray array = list.toArray();
        for (int i = 0; i < array.count(); ++i) {
            const QJsonObject s = array.at(i).toObject();
            const QString at = describe(QStringLiteral("%1.stateTypes[%2]").arg(where).arg(i), s.value(QStringLiteral("name")).toString());
            StateType stateType;
            QUuid id;
            if (!readId(s, at, &id) || !readString(s, QStringLiteral("name"), at, &stateType.name)
                    || !readString(s, QStringLiteral("displayName"), at, &stateType.displayName)
                    || !readType(s, at, &stateType.type))
                return false;
            stateType.id = StateTypeId(id);
            stateType.unit = s.value(QStringLiteral("unit")).toString();
            // Mandatory for a state, although optional for a param. readTypedValue() would accept
            // the missing key silently, hence the separate test.
            if (!s.contains(QStringLiteral("defaultValue")))
                return fail(at, QStringLiteral("\"defaultValue\" is missing"));
            if (!readTypedValue(s, QStringLiteral("defaultValue"), stateType.type, stateType.unit, at, &stateType.defaultValue)
                    || !readLimits(s, stateType.type, at, &stateType.minValue, &stateType.maxValue))
                return false;
            // States are cached unless the metadata says false, and read-only unless it says true.
            // A value that isn't a boolean counts as absent.
            stateType.cached = s.value(QStringLiteral("cached")).toBool(true);
            stateType.writable = s.value(QStringLiteral("writable")).toBool(false);
            stateType.displayNameEvent = s.value(QStringLiteral("displayNameEvent")).toString();
            // The action's display name is required only for a writable state, so `writable` has
            // to be read first.
            if (!readString(s, QStringLiteral("displayNameAction"), at, &stateType.displayNameAction, stateType.writable))
                return false;
            if (names.contains(stateType.name))
                return fail(at, QStringLiteral("the name is used twice"));
            names.insert(stateType.name);
            thingClass->stateTypes.append(stateType);

            // The state, its action and the action's single param all share one uuid, wrapped in
            // three id types. A caller can thus get the action and param ids from the state's id.
            // The param takes over the type, default and limits of the state, so a check against
            // the param applies the declared range.
            if (stateType.writable) {
                ParamType paramType;
                paramType.id = ParamTypeId(id);
                paramType.name = stateType.name;
                paramType.displayName = stateType.displayName;
                paramType.type = stateType.type;
                paramType.unit = stateType.unit;
                paramType.defaultValue = stateType.defaultValue;
                paramType.minValue = stateType.minValue;
                paramType.maxValue = stateType.maxValue;
                ActionType actionType;
                actionType.id = ActionTypeId(id);
                actionType.name = stateType.name;
                actionType.displayName = stateType.displayNameAction;
                actionType.paramTypes.append(paramType);
                thingClass->actionTypes.append(actionType);
            }
        }
        return true;
    }

    // A missing key and an empty list both succeed and add nothing, so the caller can't tell them
    // apart. Items are appended before later ones are checked.
    bool readStringList(const QJsonObject &json, const QString &key, const QString &where, QStringList *out)
    {
        const QJsonValue value = json.value(key);
        if (value.isUndefined())
            return true;
        if (!value.isArray())
            return fail(where, QStringLiteral("\"%1\" must be a list of strings").arg(key));
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return fail(where, QStringLiteral("\"%1\" must be a list of strings").arg(key));
            out->append(item.toString());
        }
        return true;
    }

    // Fills a fresh ThingClass. The vendor and plugin ids come from the caller because the class's
    // own JSON isn't asked for them, and both must be known by then.
    bool readThingClass(const QJsonObject &c, const QString &at, const VendorId &vendorId,
                        const PluginId &pluginId, ThingClass *thingClass)
    {
        QUuid id;
        if (!readId(c, at, &id) || !readString(c, QStringLiteral("name"), at, &thingClass->name)
                || !readString(c, QStringLiteral("displayName"), at, &thingClass->displayName))
            return false;
        thingClass->id = ThingClassId(id);
        thingClass->vendorId = vendorId;
        thingClass->pluginId = pluginId;
        if (!readStringList(c, QStringLiteral("createMethods"), at, &thingClass->createMethods)
                || !readStringList(c, QStringLiteral("interfaces"), at, &thingClass->interfaces)
                || !readStringList(c, QStringLiteral("providedInterfaces"), at, &thingClass->providedInterfaces))
            return false;
        // Covers both a missing and an empty "createMethods": such a class can be added by the
        // user.
        if (thingClass->createMethods.isEmpty())
            thingClass->createMethods.append(QStringLiteral("user"));
        for (const QString &method : qAsConst(thingClass->createMethods)) {
            if (!knownCreateMethods.contains(method))
                return fail(at, QStringLiteral("unknown create method \"%1\"").arg(method));
        }
        // The chain stops at the first failure. Params are read before states, so a uuid used by
        // both is reported at the state.
        return readParamTypes(c, QStringLiteral("paramTypes"), at, &thingClass->paramTypes)
                && readParamTypes(c, QStringLiteral("discoveryParamTypes"), at, &thingClass->discoveryParamTypes)
                && readStateTypes(c, at, thingClass);
    }
};

// Reads the plugin's own fields, then each vendor and its classes, with `ok` ending both loops at
// the first error. The result is all or nothing for vendors and classes: one bad state in the last
// class leaves both lists empty.
PluginMetadata PluginMetadata::fromJson(const QJsonObject &json)
{
    PluginMetadata metadata;
    Parser parser;
    const QString top = QStringLiteral("plugin");
    QUuid pluginUuid;
    bool ok = parser.readId(json, top, &pluginUuid)
            && parser.readString(json, QStringLiteral("name"), top, &metadata.m_pluginName)
            && parser.readString(json, QStringLiteral("displayName"), top, &metadata.m_pluginDisplayName);
    if (ok && !json.value(QStringLiteral("vendors")).isArray())
        ok = parser.fail(top, QStringLiteral("\"vendors\" must be a list"));
    // Set before the loops because each thing class receives a copy. If the id was unreadable it
    // wraps a null uuid, and isValid() fails on that as well as on the error text.
    metadata.m_pluginId = PluginId(pluginUuid);

    // Declared outside the vendor loop, so class names must be unique across the whole plugin and
    // not just within a vendor.
    QSet<QString> classNames;
    const QJsonArray vendors = json.value(QStringLiteral("vendors")).toArray();
    for (int v = 0; ok && v < vendors.count(); ++v) {
        const QJsonObject vendorJson = vendors.at(v).toObject();
        const QString vendorAt = Parser::describe(QStringLiteral("vendors[%1]").arg(v), vendorJson.value(QStringLiteral("name")).toString());
        Vendor vendor;
        QUuid vendorUuid;
        ok = parser.readId(vendorJson, vendorAt, &vendorUuid)
                && parser.readString(vendorJson, QStringLiteral("name"), vendorAt, &vendor.name)
                && parser.readString(vendorJson, QStringLiteral("displayName"), vendorAt, &vendor.displayName);
        // Must precede the class loop, which hands this id to readThingClass().
        vendor.id = VendorId(vendorUuid);
        if (ok && !vendorJson.value(QStringLiteral("thingClasses")).isArray())
            ok = parser.fail(vendorAt, QStringLiteral("\"thingClasses\" must be a list"));
        if (!ok)
            break;
        // Added before its classes have been read; the cleanup at the end removes it again if one
        // of them fails.
        metadata.m_vendors.append(vendor);
        const QJsonArray classes = vendorJson.value(QStringLiteral("thingClasses")).toArray();
        for (int c = 0; ok && c < classes.count(); ++c) {
            const QJsonObject classJson = classes.at(c).toObject();
            const QString name = classJson.value(QStringLiteral("name")).toString();
            const QString classAt = Parser::describe(QStringLiteral("%1.thingClasses[%2]").arg(vendorAt).arg(c), name);
            ThingClass thingClass;
            ok = parser.readThingClass(classJson, classAt, vendor.id, metadata.m_pluginId, &thingClass);
            if (ok && classNames.contains(thingClass.name))
                ok = parser.fail(classAt, QStringLiteral("the class name is used twice"));
            classNames.insert(thingClass.name);
            if (ok)
                metadata.m_thingClasses.append(thingClass);
        }
    }
    // The plugin's id and names are kept where they could be read, so the host can still say which
    // plugin the error text belongs to.
    if (!ok) {
        metadata.m_errorText = parser.error;
        metadata.m_vendors.clear();
        metadata.m_thingClasses.clear();
    }
    return metadata;
}

ThingClass PluginMetadata::thingClass(const ThingClassId &id) const
{
    for (const ThingClass &thingClass : m_thingClasses) {
        if (thingClass.id == id)
            return thingClass;
    }
    // An unknown id gives a default-constructed class, so callers have to examine the result to
    // notice that nothing matched.
    return ThingClass();
}
