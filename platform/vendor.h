// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "typeutils.h"

#include <QList>
#include <QString>

// Plain record of a vendor: its id, name and display name.
class Vendor
{
public:
    VendorId id;
    QString name;
    QString displayName;
};

using Vendors = QList<Vendor>;
