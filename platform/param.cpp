// SPDX-License-Identifier: GPL-3.0-or-later
#include "param.h"

// Holds a param type id with its value and prints the pair for logs. The value defaults to an
// invalid QVariant, so a Param built from an id alone fails isValid() until setValue() supplies
// one.
Param::Param(const ParamTypeId &paramTypeId, const QVariant &value)
    : m_paramTypeId(paramTypeId), m_value(value)
{
}

ParamTypeId Param::paramTypeId() const { return m_paramTypeId; }
QVariant Param::value() const { return m_value; }
void Param::setValue(const QVariant &value) { m_value = value; }
bool Param::isValid() const { return !m_paramTypeId.isNull() && m_value.isValid(); }

bool Param::operator==(const Param &other) const
{
    return m_paramTypeId == other.m_paramTypeId && m_value == other.m_value;
}

QDebug operator<<(QDebug debug, const Param &param)
{
    // Restores the stream's spacing on return, which nospace() changes for the caller too.
    QDebugStateSaver saver(debug);
    debug.nospace() << "Param(" << param.paramTypeId().toString() << ": " << param.value() << ')';
    return debug;
}
