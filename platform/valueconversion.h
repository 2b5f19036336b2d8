// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>

// Strict conversion of values into the types that params and states declare: a text is a number
// only when it reads as one, a fraction is not an integer, a negative number is not unsigned.
class ValueConversion
{
public:
    static bool isSupportedType(int type);
    static int typeFromName(const QString &name);
    static bool convert(const QVariant &value, int type, QVariant *result);
    static QString describe(const QVariant &value);
};
