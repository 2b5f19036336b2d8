// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "param.h"

#include <QList>

class ParamList : public QList<Param>
{
public:
    ParamList() = default;
    ParamList(const QList<Param> &other) : QList<Param>(other) {}
    ParamList(std::initializer_list<Param> params) : QList<Param>(params) {}

    bool hasParam(const ParamTypeId &paramTypeId) const;
    // The value of the first param of this type; an invalid QVariant when there is none.
    QVariant paramValue(const ParamTypeId &paramTypeId) const;
    // Replaces the value of an existing param or appends a new one.
    void setParamValue(const ParamTypeId &paramTypeId, const QVariant &value);
};

Q_DECLARE_METATYPE(ParamList)
