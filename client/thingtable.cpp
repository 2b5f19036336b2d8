// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingtable.h"

#include <QSet>

#include <algorithm>

namespace {

enum class Align { Left, Right };
// How formatValue() writes a state's value. Kilo1 divides by 1000 first; the digit in the other
// names is the number of decimals.
enum class Format { Text, YesNo, OnOff, Kilo1, Decimal1, Decimal2, Whole };

// One column of the wallbox table: where its value comes from and how it is shown.
struct Column
{
    QString state;     // state name; empty for the thing's name
    QString heading;
    Align align;
    Format format;
};

// Keep in sync with the wallbox classes' state names; units are in the legend.
const QVector<Column> &columns()
{
    // The order here is the order on screen. The name has to stay first, because render() shrinks
    // column 0 when the terminal is too narrow.
    static const QVector<Column> list{
        {QString(), QStringLiteral("name"), Align::Left, Format::Text},
        {QStringLiteral("state"), QStringLiteral("status"), Align::Left, Format::Text},
        {QStringLiteral("connected"), QStringLiteral("on"), Align::Left, Format::YesNo},
        {QStringLiteral("pluggedIn"), QStringLiteral("plug"), Align::Left, Format::YesNo},
        {QStringLiteral("charging"), QStringLiteral("chrg"), Align::Left, Format::YesNo},
        {QStringLiteral("power"), QStringLiteral("sw"), Align::Left, Format::OnOff},
        {QStringLiteral("currentPower"), QStringLiteral("kW"), Align::Right, Format::Kilo1},
        {QStringLiteral("currentPhaseA"), QStringLiteral("L1"), Align::Right, Format::Decimal1},
        {QStringLiteral("currentPhaseB"), QStringLiteral("L2"), Align::Right, Format::Decimal1},
        {QStringLiteral("currentPhaseC"), QStringLiteral("L3"), Align::Right, Format::Decimal1},
        {QStringLiteral("phaseCount"), QStringLiteral("ph"), Align::Right, Format::Whole},
        {QStringLiteral("maxChargingCurrent"), QStringLiteral("max"), Align::Right, Format::Whole},
        {QStringLiteral("sessionEnergy"), QStringLiteral("sess"), Align::Right, Format::Decimal2},
        {QStringLiteral("totalEnergyConsumed"), QStringLiteral("total"), Align::Right, Format::Decimal2},
    };
    return list;
}

// What the short headings mean, and what the values cannot show: the backend reports no plug, so
// every wallbox reads plugged in; "power" is on unless an action switched charging off; the
// total only grows by the session meter's rises that nymead saw, so when nymead (re)started during
// a session it is below the session's energy. Each line fits 80 columns.
const QStringList legend = {
    QStringLiteral("on: online  plug: always yes (the backend reports no plug)  chrg: charging"),
    QStringLiteral("sw: charging enabled (off only by an action)  kW: power  L1-L3, max: A"),
    QStringLiteral("sess, total: kWh; total adds the rises nymead saw: below sess after a (re)start"),
};

// A class is a wallbox class when it has these states.
const QStringList wallboxStates = {QStringLiteral("state"), QStringLiteral("currentPower"),
                                   QStringLiteral("maxChargingCurrent")};

// Equal to the length of the heading "name", so that heading is not cut even when the column is
// shrunk to its minimum.
constexpr int minNameWidth = 4;

// Turns one state value into cell text. A value the thing has not reported becomes "-", so it
// cannot be mistaken for 0 or "no".
QString formatValue(const QJsonValue &value, Format format)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("-");
    switch (format) {
    case Format::YesNo:
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case Format::OnOff:
        return value.toBool() ? QStringLiteral("on") : QStringLiteral("off");
    case Format::Kilo1:
        // The state is in watts and the column in kilowatts: 11040 becomes "11.0".
        return QString::number(value.toDouble() / 1000.0, 'f', 1);
    case Format::Decimal1:
        return QString::number(value.toDouble(), 'f', 1);
    case Format::Decimal2:
        return QString::number(value.toDouble(), 'f', 2);
    case Format::Whole:
        // Rounds to the nearest whole number, so 15.6 reads "16".
        return QString::number(qRound64(value.toDouble()));
    case Format::Text:
        break;
    }
    // A Text value need not be a string; numbers and booleans are written through QVariant.
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// The ellipsis counts towards the width: "Carport north" at width 8 becomes "Carport" and the
// ellipsis, 8 characters in all.
QString elide(const QString &text, int width)
{
    if (text.size() <= width)
        return text;
    return text.left(width - 1) + QChar(0x2026);
}

} // namespace

// Has to run before setThings(). upsertThing() translates state type ids to names through these
// classes and drops states it cannot name; rows already in the table are not translated again
// here.
void ThingTable::setThingClasses(const QJsonArray &thingClasses)
{
    m_classes.clear();
    for (const QJsonValue &value : thingClasses) {
        const QJsonObject object = value.toObject();
        ThingClassInfo info;
        info.name = object.value(QStringLiteral("name")).toString();
        QSet<QString> names;
        for (const QJsonValue &stateType : object.value(QStringLiteral("stateTypes")).toArray()) {
            const QJsonObject type = stateType.toObject();
            const QString name = type.value(QStringLiteral("name")).toString();
            info.stateNames.insert(type.value(QStringLiteral("id")).toString(), name);
            names.insert(name);
        }
        // All three names must be there: a class with "state" and "currentPower" but no
        // "maxChargingCurrent" is not a wallbox, and its things get a summary line instead of a
        // table row.
        info.isWallbox = std::all_of(wallboxStates.cbegin(), wallboxStates.cend(),
                                     [&names](const QString &name) { return names.contains(name); });
        m_classes.insert(object.value(QStringLiteral("id")).toString(), info);
    }
}

// Replaces the whole table, so things absent from the new list disappear.
void ThingTable::setThings(const QJsonArray &things)
{
    m_rows.clear();
    for (const QJsonValue &value : things)
        upsertThing(value.toObject());
}

// Builds the row from scratch and puts it in place of any older one with the same id. States that
// the object does not carry are therefore gone afterwards, not kept from before.
void ThingTable::upsertThing(const QJsonObject &thing)
{
    Row row;
    row.name = thing.value(QStringLiteral("name")).toString();
    row.thingClassId = thing.value(QStringLiteral("thingClassId")).toString();
    row.setupStatus = thing.value(QStringLiteral("setupStatus")).toString();
    // An unknown class gives an empty ThingClassInfo: the thing still gets its row, but without
    // states.
    const ThingClassInfo info = m_classes.value(row.thingClassId);
    for (const QJsonValue &value : thing.value(QStringLiteral("states")).toArray()) {
        const QJsonObject state = value.toObject();
        const QString name = info.stateNames.value(state.value(QStringLiteral("stateTypeId")).toString());
        if (!name.isEmpty())
            row.states.insert(name, state.value(QStringLiteral("value")));
    }
    m_rows.insert(thing.value(QStringLiteral("id")).toString(), row);
}

// Applies one notification and returns whether it was used to update the table. Added and changed
// things are handled first, since they carry a whole thing and need no existing row; the others
// name a thingId that must already be in the table.
bool ThingTable::applyNotification(const QJsonObject &notification)
{
    const QString name = notification.value(QStringLiteral("notification")).toString();
    const QJsonObject params = notification.value(QStringLiteral("params")).toObject();
    if (name == QLatin1String("Integrations.ThingAdded") || name == QLatin1String("Integrations.ThingChanged")) {
        const QJsonObject thing = params.value(QStringLiteral("thing")).toObject();
        if (thing.value(QStringLiteral("id")).toString().isEmpty())
            return false;
        upsertThing(thing);
        return true;
    }
    const QString thingId = params.value(QStringLiteral("thingId")).toString();
    auto row = m_rows.find(thingId);
    if (row == m_rows.end())
        return false;
    if (name == QLatin1String("Integrations.ThingRemoved")) {
        m_rows.erase(row);
        return true;
    }
    if (name == QLatin1String("Integrations.StateChanged")) {
        // The type id is looked up in the class of this very thing. A state that its class does
        // not list is ignored, as in upsertThing().
        const QString stateName = m_classes.value(row->thingClassId).stateNames.value(params.value(QStringLiteral("stateTypeId")).toString());
        if (stateName.isEmpty())
            return false;
        const QJsonValue value = params.value(QStringLiteral("value"));
        // A repeated value counts as no change.
        if (row->states.value(stateName) == value)
            return false;
        row->states.insert(stateName, value);
        return true;
    }
    return false;
}

int ThingTable::wallboxCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(),
                             [this](const Row &row) { return m_classes.value(row.thingClassId).isWallbox; }));
}

// Returns either the wallboxes or all other things, by name. The pointers lead into m_rows, so
// they are only for use until the table next changes.
QList<const ThingTable::Row *> ThingTable::sortedRows(bool wallboxes) const
{
    QList<const Row *> rows;
    for (const Row &row : m_rows) {
        if (m_classes.value(row.thingClassId).isWallbox == wallboxes)
            rows.append(&row);
    }
    std::sort(rows.begin(), rows.end(), [](const Row *a, const Row *b) {
        const int order = QString::localeAwareCompare(a->name, b->name);
        return order != 0 ? order < 0 : a < b;
    });
    return rows;
}

// Also used for the listing of ThingsCommand. A status not in the map is shown as it came, and an
// empty one as "-".
QString ThingTable::shortSetupStatus(const QString &setupStatus)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("ThingSetupStatusNone"), QStringLiteral("not set up")},
        {QStringLiteral("ThingSetupStatusInProgress"), QStringLiteral("setting up")},
        {QStringLiteral("ThingSetupStatusComplete"), QStringLiteral("complete")},
        {QStringLiteral("ThingSetupStatusFailed"), QStringLiteral("setup failed")},
    };
    return names.value(setupStatus, setupStatus.isEmpty() ? QStringLiteral("-") : setupStatus);
}

// Gives one cell for each entry of columns(), in the same order; render() relies on this when it
// pairs cells, widths and headings by index.
QStringList ThingTable::wallboxCells(const Row &row) const
{
    QStringList cells;
    const bool setUp = row.setupStatus == QLatin1String("ThingSetupStatusComplete");
    for (const Column &column : columns()) {
        if (column.state.isEmpty())
            cells.append(row.name);
        else if (column.state == QLatin1String("state") && !setUp)
            cells.append(shortSetupStatus(row.setupStatus));
        else
            cells.append(formatValue(row.states.value(column.state), column.format));
    }
    return cells;
}

// Describes a thing that is not a wallbox, for example "Meter (Energy meter): complete, online".
// The online part appears only if the thing has a "connected" state.
QString ThingTable::summaryLine(const Row &row) const
{
    QStringList parts{shortSetupStatus(row.setupStatus)};
    if (row.states.contains(QStringLiteral("connected")))
        parts.append(row.states.value(QStringLiteral("connected")).toBool() ? QStringLiteral("online") : QStringLiteral("offline"));
    const QString className = m_classes.value(row.thingClassId).name;
    // The three texts go in with one arg() call, so a "%2" inside a thing's name is not taken for
    // a placeholder.
    return QStringLiteral("%1 (%2): %3").arg(row.name, className.isEmpty() ? QStringLiteral("?") : className,
                                             parts.join(QStringLiteral(", ")));
}

// Puts the summary lines above the wallbox table and fits the table to the terminal. A height of 0
// or less means no limit on the number of lines.
QStringList ThingTable::render(int width, int height) const
{
    QStringList summaries;
    for (const Row *row : sortedRows(false))
        summaries.append(summaryLine(*row));
    const QList<const Row *> wallboxes = sortedRows(true);

    QStringList lines = summaries;
    if (wallboxes.isEmpty()) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(m_rows.isEmpty() ? QStringLiteral("(no things)") : QStringLiteral("(no wallboxes)"));
    } else {
        const QVector<Column> &cols = columns();
        QList<QStringList> cells;
        for (const Row *row : wallboxes)
            cells.append(wallboxCells(*row));
        QVector<int> widths(cols.size());
        for (int i = 0; i < cols.size(); ++i) {
            widths[i] = cols.at(i).heading.size();
            for (const QStringList &rowCells : qAsConst(cells))
                widths[i] = std::max(widths[i], int(rowCells.at(i).size()));
        }
        // The names give way first, so that the numbers stay whole.
        int total = int(cols.size()) - 1;
        // total starts as the single spaces between columns, 13 for 14 columns, and becomes the
        // full table width.
        for (int w : qAsConst(widths))
            total += w;
        // With a total of 90 in a width of 80, a name column of 20 shrinks to 10. One of 12 stops
        // at 4 rather than 2, and the cut at the end of render() takes the rest.
        if (total > width)
            widths[0] = std::max(minNameWidth, widths[0] - (total - width));

        auto line = [&](const QStringList &texts) {
            QStringList padded;
            for (int i = 0; i < cols.size(); ++i) {
                const QString text = elide(texts.at(i), widths.at(i));
                padded.append(cols.at(i).align == Align::Left ? text.leftJustified(widths.at(i)) : text.rightJustified(widths.at(i)));
            }
            QString joined = padded.join(QLatin1Char(' '));
            while (joined.endsWith(QLatin1Char(' ')))
                joined.chop(1);
            return joined;
        };
        QStringList headings;
        for (const Column &column : cols)
            headings.append(column.heading);

        // A terminal too short for all of it keeps the heading: the blank line and the legend
        // give way first, then the last rows, with one line saying what is left out.
        const int full = int(summaries.size()) + (summaries.isEmpty() ? 0 : 1) + 1 + int(cells.size()) + int(legend.size());
        // Example with 2 summaries and 3 wallboxes: 2, a blank line, the heading, 3 rows and 3
        // legend lines make 10, so a height of 10 shows everything.
        if (height <= 0 || full <= height) {
            if (!summaries.isEmpty())
                lines.append(QString());
            lines.append(line(headings));
            for (const QStringList &rowCells : qAsConst(cells))
                lines.append(line(rowCells));
            lines.append(legend);
        } else {
            // The 2 stands for the heading and the closing line. In the same example a height of 6
            // leaves 6 - 2 - 2 = 2 rows, with "+1 more wallboxes" below; a height of 8 shows all 3
            // rows without the legend. One row is kept however small the height is.
            const int shown = std::max(1, std::min(int(cells.size()), height - int(summaries.size()) - 2));
            lines.append(line(headings));
            for (int i = 0; i < shown; ++i)
                lines.append(line(cells.at(i)));
            const int hidden = int(cells.size()) - shown;
            lines.append(hidden > 0 ? QStringLiteral("+%1 more wallboxes: a taller terminal shows them (ubractl --help: the columns)").arg(hidden)
                                    : QStringLiteral("ubractl --help explains the columns"));
        }
    }
    // Covers summaries, legend and closing line as well, which the column widths do not limit; a
    // longer line would wrap and upset the line count.
    for (QString &text : lines)
        text = elide(text, width);
    return lines;
}

QStringList ThingTable::legendLines()
{
    return legend;
}

// Draws over the previous frame from the top left corner instead of clearing the screen first,
// which avoids flicker. Each line erases what an older, longer line left to its right.
QByteArray ThingTable::frame(const QStringList &lines)
{
    QByteArray text = QByteArrayLiteral("\x1b[H");
    for (const QString &line : lines)
        text += line.toUtf8() + QByteArrayLiteral("\x1b[K\n");
    // Erases everything below the last line: when a frame of 7 lines follows one of 10, the 3 old
    // lines go.
    text += QByteArrayLiteral("\x1b[J");
    return text;
}
