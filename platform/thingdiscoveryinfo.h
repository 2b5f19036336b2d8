// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "requestinfo.h"
#include "thingdescriptor.h"

// Discovery request for one thing class: it carries the class id and the discovery params in, and
// gathers the descriptors found as its result. Results go in through the add methods, before the
// request finishes.
class ThingDiscoveryInfo : public RequestInfo
{
    Q_OBJECT
public:
    ThingDiscoveryInfo(const ThingClassId &thingClassId, const ParamList &params, QObject *parent = nullptr);

    ThingClassId thingClassId() const { return m_thingClassId; }
    ParamList params() const { return m_params; }
    ThingDescriptors thingDescriptors() const { return m_thingDescriptors; }
    void addThingDescriptor(const ThingDescriptor &thingDescriptor);
    void addThingDescriptors(const ThingDescriptors &thingDescriptors);

private:
    ThingClassId m_thingClassId;
    ParamList m_params;
    ThingDescriptors m_thingDescriptors;
};
