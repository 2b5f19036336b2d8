// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "typeutils.h"

#include <QList>
#include <QString>
#include <QVariant>

// One param of a thing class, a discovery param or an action param, as declared in the metadata.
class ParamType
{
public:
    ParamTypeId id;
    QString name;
    QString displayName;
    int type = QMetaType::UnknownType; // a QMetaType id
    QString unit;
    QVariant defaultValue;             // already of `type`
    QVariant minValue;                 // invalid when not limited
    QVariant maxValue;
    bool readOnly = false;

    // Checks a value against type, minimum and maximum. Returns an empty text when it fits,
    // otherwise a message for the user. `converted` receives the value in the param's type.
    QString check(const QVariant &value, QVariant *converted = nullptr) const;
};

using ParamTypes = QList<ParamType>;
