// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "requestinfo.h"

#include <QPointer>

// Request to set up a thing. The weak pointer makes thing() null once the thing is destroyed.
class ThingSetupInfo : public RequestInfo
{
    Q_OBJECT
public:
    explicit ThingSetupInfo(Thing *thing, QObject *parent = nullptr);

    Thing *thing() const { return m_thing; }

private:
    QPointer<Thing> m_thing;
};
