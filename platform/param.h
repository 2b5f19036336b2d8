// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "typeutils.h"

#include <QDebug>
#include <QVariant>

// Pairs a param type id with a value of any type. A default-constructed one has neither and counts
// as invalid.
class Param
{
public:
    Param() = default;
    Param(const ParamTypeId &paramTypeId, const QVariant &value = QVariant());

    ParamTypeId paramTypeId() const;
    QVariant value() const;
    void setValue(const QVariant &value);

    bool isValid() const;
    bool operator==(const Param &other) const;

private:
    ParamTypeId m_paramTypeId;
    QVariant m_value;
};

QDebug operator<<(QDebug debug, const Param &param);
// Lets a Param itself be stored in a QVariant.
Q_DECLARE_METATYPE(Param)
