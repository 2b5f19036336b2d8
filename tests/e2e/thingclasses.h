// SPDX-License-Identifier: GPL-3.0-or-later
// nymead's thing classes as a client needs them to read and drive things: things, descriptors
// and actions carry paramTypeId/stateTypeId/actionTypeId, so names are resolved through
// Integrations.GetThingClasses, asked once per class and kept (the ids stay the same across
// restarts of nymead). named() gives a thing or descriptor the names beside its ids, so that the
// tests read "connected" instead of a uuid.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

class RpcClient;

class ThingClasses
{
public:
    explicit ThingClasses(RpcClient *rpc);

    // The class as GetThingClasses reports it; empty when nymead has none with this id.
    QJsonObject thingClass(const QString &thingClassId);
    // The id of the class with this name, among all classes nymead knows; empty if none.
    QString idOf(const QString &className);
    // Type ids by name within a class: "paramTypes", "discoveryParamTypes", "stateTypes",
    // "actionTypes". Empty when there is none of that name.
    QString typeId(const QString &thingClassId, const QString &list, const QString &name);
    // The parameter type id of an action's parameter, by the action's and the parameter's name.
    QString actionParamTypeId(const QString &thingClassId, const QString &action, const QString &param);

    // A thing or thing descriptor with "className" and a "name" beside every param and state id.
    QJsonObject named(const QJsonObject &thing);

    // A uuid in the one text form used here (no braces); empty for a null or malformed one.
    static QString normalized(const QString &uuid);

private:
    void fetch(const QJsonObject &params);

    RpcClient *m_rpc = nullptr;
    QHash<QString, QJsonObject> m_classes;
    bool m_haveAll = false;
};
