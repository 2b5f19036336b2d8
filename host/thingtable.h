// SPDX-License-Identifier: GPL-3.0-or-later
// The model behind `integration-host watch --table`: things and their main states, built from
// GetThingClasses and GetThings replies and kept current by notifications. Columns are the main
// states of our wallbox and gateway classes that some thing has, in a fixed order; a class that
// has none of them shows its own states.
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
    // Integrations.StateChanged, ThingAdded or ThingRemoved; returns whether a row changed.
    bool applyNotification(const QJsonObject &notification);

    QStringList columns() const;
    int rowCount() const { return m_order.count(); }
    // The table as text lines of aligned columns, a header first.
    QString render() const;
    // Moves the cursor home and clears the screen, so that the next render() redraws in place.
    static QByteArray redrawSequence();

private:
    struct Row
    {
        QString name;
        QString thingClassId;
        QString setupStatus;
        QHash<QString, QJsonValue> states; // by state name
    };

    void addThing(const QJsonObject &thing);
    QString cell(const Row &row, const QString &column) const;
    QString unit(const QString &stateName) const;

    QHash<QString, QJsonObject> m_classes; // by id
    QStringList m_order;                   // thing ids, in the order they came
    QHash<QString, Row> m_rows;
};
