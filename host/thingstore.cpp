// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingstore.h"

#include "hostlogging.h"

#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cstdio>

// Keeps the list of things in an INI file: one group per thing under "Things", named by its id,
// with subgroups for params and states. save() numbers the entries by their place in the list, and
// load() sorts by that number, so the order survives a round trip. The object holds only the file
// name; each call opens the file anew and shares nothing with the one before.
ThingStore::ThingStore(const QString &fileName)
    : m_fileName(fileName)
{
}

// A missing file, an unreadable one and one without things all give an empty list; of these, the
// unreadable one leaves a warning in the log.
QList<ThingStore::Entry> ThingStore::load() const
{
    QList<Entry> entries;
    if (!QFile::exists(m_fileName))
        return entries;
    QSettings settings(m_fileName, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        qCWarning(dcHost) << "Cannot read" << m_fileName;
        return entries;
    }
    QList<QPair<int, Entry>> ordered;
    settings.beginGroup(QStringLiteral("Things"));
    // QSettings lists groups sorted by name, here by id, so the saved order has to come from each
    // entry's index.
    for (const QString &group : settings.childGroups()) {
        settings.beginGroup(group);
        Entry entry;
        entry.id = ThingId(group);
        entry.thingClassId = ThingClassId(settings.value(QStringLiteral("thingClassId")).toString());
        entry.name = settings.value(QStringLiteral("name")).toString();
        entry.parentId = ThingId(settings.value(QStringLiteral("parentId")).toString());
        // An entry without a readable index counts as 0 and so sorts among the first.
        const int index = settings.value(QStringLiteral("index"), 0).toInt();
        settings.beginGroup(QStringLiteral("Params"));
        // INI text does not keep the type of numbers and booleans, so these may come back as
        // strings.
        for (const QString &key : settings.childKeys())
            entry.params.insert(key, settings.value(key));
        settings.endGroup();
        settings.beginGroup(QStringLiteral("States"));
        for (const QString &key : settings.childKeys())
            entry.states.insert(key, settings.value(key));
        settings.endGroup();
        settings.endGroup();
        // Checked only after the nested groups are closed: an earlier continue would leave the
        // next beginGroup() inside this thing's group.
        if (entry.id.isNull() || entry.thingClassId.isNull()) {
            qCWarning(dcHost) << "Skipping a malformed thing entry" << group << "in" << m_fileName;
            continue;
        }
        ordered.append(qMakePair(index, entry));
    }
    settings.endGroup();
    // With indexes 2, 0, 1 the entries come out as 0, 1, 2; equal indexes stay in group order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const QPair<int, Entry> &a, const QPair<int, Entry> &b) { return a.first < b.first; });
    for (const auto &pair : qAsConst(ordered))
        entries.append(pair.second);
    return entries;
}

bool ThingStore::save(const QList<Entry> &entries) const
{
    // The same directory as the target, since rename(2) cannot cross file systems.
    const QString tempName = m_fileName + QStringLiteral(".new");
    // QSettings merges into a file that exists, so keys left by an interrupted save would end up
    // in the new one.
    QFile::remove(tempName);
    {
        // Lives in its own block so that it is destroyed, and done with the file, before the
        // rename.
        QSettings settings(tempName, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Things"));
        for (int i = 0; i < entries.count(); ++i) {
            const Entry &entry = entries.at(i);
            settings.beginGroup(entry.id.toString(QUuid::WithoutBraces));
            settings.setValue(QStringLiteral("index"), i);
            settings.setValue(QStringLiteral("thingClassId"), entry.thingClassId.toString(QUuid::WithoutBraces));
            settings.setValue(QStringLiteral("name"), entry.name);
            settings.setValue(QStringLiteral("parentId"),
                              entry.parentId.isNull() ? QString() : entry.parentId.toString(QUuid::WithoutBraces));
            settings.beginGroup(QStringLiteral("Params"));
            for (auto it = entry.params.cbegin(); it != entry.params.cend(); ++it)
                settings.setValue(it.key(), it.value());
            settings.endGroup();
            settings.beginGroup(QStringLiteral("States"));
            for (auto it = entry.states.cbegin(); it != entry.states.cend(); ++it)
                settings.setValue(it.key(), it.value());
            settings.endGroup();
            settings.endGroup();
        }
        settings.endGroup();
        // Writes now, so that status() below tells whether the write succeeded.
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            qCWarning(dcHost) << "Cannot write" << tempName;
            QFile::remove(tempName);
            return false;
        }
    }
    // An empty QSettings writes no file at all; an empty file still says "no things".
    if (!QFile::exists(tempName)) {
        QFile empty(tempName);
        if (!empty.open(QIODevice::WriteOnly)) {
            qCWarning(dcHost) << "Cannot write" << tempName;
            return false;
        }
    }
    // rename(2) replaces the old file in one step.
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(m_fileName).constData()) != 0) {
        qCWarning(dcHost) << "Cannot replace" << m_fileName;
        // The old file is still in place here; only the new copy is dropped.
        QFile::remove(tempName);
        return false;
    }
    return true;
}
