// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingscommand.h"

#include "console.h"
#include "thingtable.h"

#include <QHash>

#include <algorithm>

// The requests are nested because the listing needs both replies: the classes are captured by the
// second handler, and finish() is reached only after the text is written.
void ThingsCommand::run()
{
    request(QStringLiteral("Integrations.GetThingClasses"), QJsonObject(), [this](const QJsonObject &classes) {
        request(QStringLiteral("Integrations.GetThings"), QJsonObject(), [this, classes](const QJsonObject &things) {
            const QStringList lines = listing(classes.value(QStringLiteral("thingClasses")).toArray(),
                                              things.value(QStringLiteral("things")).toArray());
            Console::out(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            finish(ExitSuccess);
        });
    });
}

// Joins each thing to its class name by thingClassId and builds the text without any output, so it
// can be used without a connection.
QStringList ThingsCommand::listing(const QJsonArray &thingClasses, const QJsonArray &things)
{
    QHash<QString, QString> classNames;
    for (const QJsonValue &value : thingClasses)
        classNames.insert(value.toObject().value(QStringLiteral("id")).toString(), value.toObject().value(QStringLiteral("name")).toString());

    QList<QStringList> rows;
    for (const QJsonValue &value : things) {
        const QJsonObject thing = value.toObject();
        rows.append({thing.value(QStringLiteral("name")).toString(),
                     classNames.value(thing.value(QStringLiteral("thingClassId")).toString(), QStringLiteral("?")),
                     ThingTable::shortSetupStatus(thing.value(QStringLiteral("setupStatus")).toString()),
                     thing.value(QStringLiteral("id")).toString()});
    }
    // nymead lists things in no particular order; by name, then id, they stay put between calls.
    std::sort(rows.begin(), rows.end(), [](const QStringList &a, const QStringList &b) {
        // An order of 0 means that the names are equal in the current locale; only then do the ids
        // decide.
        const int order = QString::localeAwareCompare(a.at(0), b.at(0));
        return order != 0 ? order < 0 : a.at(3) < b.at(3);
    });
    // Added after sorting, so the heading stays on top, and before measuring, so it counts for the
    // widths. With "Garage" as the longest name the first column is 6 wide, and "name" gets 2
    // spaces of padding.
    rows.prepend({QStringLiteral("name"), QStringLiteral("class"), QStringLiteral("setup"), QStringLiteral("id")});
    QVector<int> widths(4, 0);
    for (const QStringList &row : qAsConst(rows)) {
        for (int i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], int(row.at(i).size()));
    }
    QStringList lines;
    // The id comes last and is not padded, which keeps lines free of trailing spaces.
    for (const QStringList &row : qAsConst(rows)) {
        lines.append(row.at(0).leftJustified(widths[0]) + QStringLiteral("  ") + row.at(1).leftJustified(widths[1])
                     + QStringLiteral("  ") + row.at(2).leftJustified(widths[2]) + QStringLiteral("  ") + row.at(3));
    }
    // With no things the result is the heading and this line, never an empty list.
    if (things.isEmpty())
        lines.append(QStringLiteral("(no things)"));
    return lines;
}
