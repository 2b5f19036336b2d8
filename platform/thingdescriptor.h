// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "paramlist.h"

#include <QList>
#include <QString>

// What a discovery or an auto-thing announcement offers the host: a thing to create, or, with
// a thing id, an existing thing to reconfigure.
class ThingDescriptor
{
public:
    // Leaves both the descriptor id and the class id null, so isValid() is false. Neither has a
    // setter: such an object becomes valid only when a valid descriptor is assigned to it.
    ThingDescriptor() = default;
    explicit ThingDescriptor(const ThingClassId &thingClassId, const QString &title = QString(),
                             const QString &description = QString(), const ThingId &parentId = ThingId());

    ThingDescriptorId id() const { return m_id; }
    // Checks only the two ids that the other constructor fills. Title, params, parent and thing id
    // may all be empty in a valid descriptor.
    bool isValid() const { return !m_id.isNull() && !m_thingClassId.isNull(); }

    ThingClassId thingClassId() const { return m_thingClassId; }
    ThingId thingId() const { return m_thingId; }
    void setThingId(const ThingId &thingId) { m_thingId = thingId; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    ThingId parentId() const { return m_parentId; }
    void setParentId(const ThingId &parentId) { m_parentId = parentId; }
    ParamList params() const { return m_params; }
    void setParams(const ParamList &params) { m_params = params; }

private:
    ThingDescriptorId m_id;
    ThingClassId m_thingClassId;
    // Null for a new thing; set for an existing one that is to be reconfigured.
    ThingId m_thingId;
    QString m_title;
    QString m_description;
    ThingId m_parentId;
    ParamList m_params;
};

using ThingDescriptors = QList<ThingDescriptor>;
// Lets a descriptor, and below a list of them, be carried in a QVariant.
Q_DECLARE_METATYPE(ThingDescriptor)
Q_DECLARE_METATYPE(ThingDescriptors)
