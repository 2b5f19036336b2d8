// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "action.h"
#include "requestinfo.h"

#include <QPointer>

// Request to run an action on a thing. The thing is held weakly, so thing() returns null once it
// is destroyed.
class ThingActionInfo : public RequestInfo
{
    Q_OBJECT
public:
    ThingActionInfo(Thing *thing, const Action &action, QObject *parent = nullptr);

    Thing *thing() const { return m_thing; }
    Action action() const { return m_action; }

private:
    QPointer<Thing> m_thing;
    Action m_action;
};
