// SPDX-License-Identifier: GPL-3.0-or-later
#include "paramtype.h"

#include "valueconversion.h"

// Converts first and then compares the converted value with the limits as doubles. Limits are
// inclusive: with a maximum of 100, 100 passes and 101 is refused. An invalid limit is skipped.
QString ParamType::check(const QVariant &value, QVariant *converted) const
{
    QVariant typed;
    if (!ValueConversion::convert(value, type, &typed))
        return QStringLiteral("value %1 for \"%2\" is not of type %3")
                .arg(ValueConversion::describe(value), name, QString::fromLatin1(QMetaType::typeName(type)));
    if (minValue.isValid() && typed.toDouble() < minValue.toDouble())
        return QStringLiteral("value %1 for \"%2\" is below its minimum %3")
                .arg(ValueConversion::describe(typed), name, minValue.toString());
    if (maxValue.isValid() && typed.toDouble() > maxValue.toDouble())
        return QStringLiteral("value %1 for \"%2\" is above its maximum %3")
                .arg(ValueConversion::describe(typed), name, maxValue.toString());
    // Reached only after all checks, so the caller's variable stays unchanged when the value is
    // refused.
    if (converted)
        *converted = typed;
    return QString();
}
