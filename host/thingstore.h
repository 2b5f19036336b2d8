// SPDX-License-Identifier: GPL-3.0-or-later
// things.conf: every thing's id, class, name, parent, params and the values of its cached states,
// as a QSettings INI file. save() writes a complete new file beside the old one and renames it
// over it, so a crash leaves either the old or the new file, never half of one.
#pragma once

#include "typeutils.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class ThingStore
{
public:
    struct Entry
    {
        ThingId id;
        ThingClassId thingClassId;
        QString name;
        ThingId parentId;
        QVariantMap params; // param type id (text without braces) to value
        QVariantMap states; // state type id (text without braces) to value
    };

    explicit ThingStore(const QString &fileName);

    QString fileName() const { return m_fileName; }
    QList<Entry> load() const;
    bool save(const QList<Entry> &entries) const;

private:
    QString m_fileName;
};
