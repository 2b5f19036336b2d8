// SPDX-License-Identifier: GPL-3.0-or-later
// The model behind `ubractl watch --table`: nymead's things and their states, built from the
// GetThingClasses and GetThings replies and kept current by Integrations notifications
// (StateChanged, ThingAdded, ThingChanged, ThingRemoved). nymead names states by stateTypeId;
// the classes give their names. Wallboxes (things of a class with the wallbox states) are rows of
// a table with short headings and a legend; every other thing, such as the gateway, is one line
// above it. render() keeps every line within the given width, 80 columns by default, and within
// the given height, with the heading always shown.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

class ThingTable
{
public:
    void setThingClasses(const QJsonArray &thingClasses);
    void setThings(const QJsonArray &things);
    // Returns whether the table changed.
    bool applyNotification(const QJsonObject &notification);

    int thingCount() const { return m_rows.count(); }
    int wallboxCount() const;
    // The lines of the table within width columns and, when height is above 0, height lines.
    QStringList render(int width = 80, int height = 0) const;
    // What the columns mean: below a table that fits, and in ubractl --help.
    static QStringList legendLines();

    // What redraws the lines in place on a terminal: cursor home, each line cleared to its end,
    // and the rest of the screen cleared, so that a shorter table leaves nothing behind.
    static QByteArray frame(const QStringList &lines);
    // "ThingSetupStatusComplete" -> "complete", and so on.
    static QString shortSetupStatus(const QString &setupStatus);

private:
    struct ThingClassInfo
    {
        QString name;
        QHash<QString, QString> stateNames;  // by stateTypeId
        bool isWallbox = false;
    };
    struct Row
    {
        QString name;
        QString thingClassId;
        QString setupStatus;
        QHash<QString, QJsonValue> states;   // by state name
    };

    void upsertThing(const QJsonObject &thing);
    QStringList wallboxCells(const Row &row) const;
    QString summaryLine(const Row &row) const;
    QList<const Row *> sortedRows(bool wallboxes) const;

    QHash<QString, ThingClassInfo> m_classes;  // by id
    QHash<QString, Row> m_rows;                // by thing id
};
