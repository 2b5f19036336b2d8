// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingdiscoveryinfo.h"

// Collects the descriptors of one discovery for as long as the request is unfinished.
ThingDiscoveryInfo::ThingDiscoveryInfo(const ThingClassId &thingClassId, const ParamList &params, QObject *parent)
    : RequestInfo(parent), m_thingClassId(thingClassId), m_params(params)
{
}

void ThingDiscoveryInfo::addThingDescriptor(const ThingDescriptor &thingDescriptor)
{
    // A descriptor that arrives after the finish is dropped silently, so the result no longer
    // changes.
    if (!isFinished())
        m_thingDescriptors.append(thingDescriptor);
}

void ThingDiscoveryInfo::addThingDescriptors(const ThingDescriptors &thingDescriptors)
{
    // Goes through the single add so that its check for a finished request applies to each
    // descriptor.
    for (const ThingDescriptor &descriptor : thingDescriptors)
        addThingDescriptor(descriptor);
}
