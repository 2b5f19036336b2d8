// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingdescriptor.h"

// Gives each described thing a fresh descriptor id; the thing id and the params stay empty until
// their setters are called.
ThingDescriptor::ThingDescriptor(const ThingClassId &thingClassId, const QString &title,
                                 const QString &description, const ThingId &parentId)
    : m_id(ThingDescriptorId::createThingDescriptorId()), m_thingClassId(thingClassId),
      m_title(title), m_description(description), m_parentId(parentId)
{
}
