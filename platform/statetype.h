// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "typeutils.h"

#include <QList>
#include <QString>
#include <QVariant>

class StateType
{
public:
    StateTypeId id;
    QString name;
    QString displayName;
    int type = QMetaType::UnknownType; // a QMetaType id
    QString unit;
    QVariant defaultValue;             // already of `type`
    QVariant minValue;                 // invalid when not limited
    QVariant maxValue;
    bool cached = true;                // the value survives a restart of the host
    bool writable = false;             // gives an action of the same id
    QString displayNameEvent;
    QString displayNameAction;
};

using StateTypes = QList<StateType>;
