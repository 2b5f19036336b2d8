// SPDX-License-Identifier: GPL-3.0-or-later
#include "valueconversion.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

// Decides which value types are supported and converts values into them without guessing.
// convert() unwraps JSON, passes a value of the right type through, and otherwise lets toNumber()
// read a number that each target type then checks. Failure is reported by false, and the caller's
// result is written only on success.
bool ValueConversion::isSupportedType(int type)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

// An unknown name and a known but unsupported type both end as UnknownType.
int ValueConversion::typeFromName(const QString &name)
{
    const int type = QMetaType::type(name.toLatin1().constData());
    return isSupportedType(type) ? type : int(QMetaType::UnknownType);
}

static bool toNumber(const QVariant &value, double *number)
{
    bool ok = false;
    switch (value.userType()) {
    // A bool does not count as a number, so true is refused for an int instead of becoming 1.
    case QMetaType::Bool:
        return false;
    case QMetaType::QString:
        *number = value.toString().trimmed().toDouble(&ok);
        return ok;
    case QMetaType::QJsonValue:
        if (!value.toJsonValue().isDouble())
            return false;
        *number = value.toJsonValue().toDouble();
        return true;
    default:
        *number = value.toDouble(&ok);
        return ok;
    }
}

bool ValueConversion::convert(const QVariant &input, int type, QVariant *result)
{
    // A JSON value is unwrapped first, so that the type checks below see the plain type inside it.
    const QVariant value = input.userType() == QMetaType::QJsonValue ? input.toJsonValue().toVariant() : input;
    if (!value.isValid())
        return false;
    // Passed on unchanged: a text for a text target is not trimmed.
    if (value.userType() == type) {
        *result = value;
        return true;
    }
    double number = 0;
    switch (type) {
    case QMetaType::Bool:
        // Text must spell true or false, in any case and with spaces around it allowed; "1" is
        // refused, although the number 1 is accepted below.
        if (value.userType() == QMetaType::QString) {
            const QString text = value.toString().trimmed().toLower();
            if (text != QLatin1String("true") && text != QLatin1String("false"))
                return false;
            *result = QVariant(text == QLatin1String("true"));
            return true;
        }
        // Only 0 and 1 stand for a bool; 2 is refused.
        if (!toNumber(value, &number) || (number != 0 && number != 1))
            return false;
        *result = QVariant(number == 1);
        return true;
    case QMetaType::Int:
        // 21.0 becomes 21, while 21.5 is refused since its floor is 21. The range is checked
        // before the cast because casting an out-of-range double to int is undefined.
        if (!toNumber(value, &number) || std::floor(number) != number
                || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return false;
        *result = QVariant(int(number));
        return true;
    case QMetaType::UInt:
        if (!toNumber(value, &number) || std::floor(number) != number
                || number < 0 || number > std::numeric_limits<uint>::max())
            return false;
        *result = QVariant(uint(number));
        return true;
    case QMetaType::LongLong:
        if (!toNumber(value, &number) || std::floor(number) != number)
            return false;
        *result = QVariant(qlonglong(number));
        return true;
    case QMetaType::Double:
        // Text such as "inf" or "nan" does read as a double, so it has to be refused here.
        if (!toNumber(value, &number) || !std::isfinite(number))
            return false;
        *result = QVariant(number);
        return true;
    case QMetaType::QString:
        if (!value.canConvert<QString>())
            return false;
        *result = QVariant(value.toString());
        return true;
    default:
        return false;
    }
}

// Quotes mark a text, so that "5" and the number 5 look different in a message.
QString ValueConversion::describe(const QVariant &value)
{
    if (value.userType() == QMetaType::QString)
        return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    if (!value.isValid())
        return QStringLiteral("(none)");
    return value.toString();
}
