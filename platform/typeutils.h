// SPDX-License-Identifier: GPL-3.0-or-later
// Distinct uuid types for every kind of id, so that a state type id cannot be passed where a
// thing id is expected. Each converts to QUuid (and so hashes like one) but never to another id type.
#pragma once

#include <QHash>
#include <QMetaType>
#include <QUuid>

#define UBRA_DECLARE_TYPE_ID(Name)                                                       \
    class Name##Id : public QUuid                                                        \
    {                                                                                    \
    public:                                                                              \
        Name##Id() = default;                                                            \
        explicit Name##Id(const QUuid &uuid) : QUuid(uuid) {}                            \
        explicit Name##Id(const QString &text) : QUuid(text) {}                          \
        explicit Name##Id(const char *text) : QUuid(QString::fromLatin1(text)) {}        \
        static Name##Id create##Name##Id() { return Name##Id(QUuid::createUuid()); }     \
        bool operator==(const Name##Id &other) const { return QUuid::operator==(other); } \
        bool operator!=(const Name##Id &other) const { return QUuid::operator!=(other); } \
    };                                                                                   \
    inline uint qHash(const Name##Id &id, uint seed = 0) { return qHash(static_cast<const QUuid &>(id), seed); } \
    Q_DECLARE_METATYPE(Name##Id)

UBRA_DECLARE_TYPE_ID(Plugin)
UBRA_DECLARE_TYPE_ID(Vendor)
UBRA_DECLARE_TYPE_ID(ThingClass)
UBRA_DECLARE_TYPE_ID(Thing)
UBRA_DECLARE_TYPE_ID(ThingDescriptor)
UBRA_DECLARE_TYPE_ID(ParamType)
UBRA_DECLARE_TYPE_ID(StateType)
UBRA_DECLARE_TYPE_ID(ActionType)
