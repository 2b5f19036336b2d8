// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingtable.h"

#include <QSet>

namespace {
// Keep in sync with the wallbox classes' state names; the gateway's "connected" is last.
const QStringList mainStates = {
    QStringLiteral("state"), QStringLiteral("pluggedIn"), QStringLiteral("charging"),
    QStringLiteral("currentPower"), QStringLiteral("currentPhaseA"), QStringLiteral("currentPhaseB"),
    QStringLiteral("currentPhaseC"), QStringLiteral("phaseCount"), QStringLiteral("maxChargingCurrent"),
    QStringLiteral("sessionEnergy"), QStringLiteral("totalEnergyConsumed"), QStringLiteral("connected"),
};
// cell() checks these names before it looks at the states, so a state called "name" would show the
// thing's name, not its value.
const QStringList fixedColumns = {QStringLiteral("name"), QStringLiteral("class"), QStringLiteral("setup")};
// Short headings for the main states, so that a wallbox row fits a terminal line.
const QHash<QString, QString> headings = {
    {QStringLiteral("state"), QStringLiteral("status")}, {QStringLiteral("pluggedIn"), QStringLiteral("plugged")},
    {QStringLiteral("currentPower"), QStringLiteral("power")}, {QStringLiteral("currentPhaseA"), QStringLiteral("L1")},
    {QStringLiteral("currentPhaseB"), QStringLiteral("L2")}, {QStringLiteral("currentPhaseC"), QStringLiteral("L3")},
    {QStringLiteral("phaseCount"), QStringLiteral("phases")}, {QStringLiteral("maxChargingCurrent"), QStringLiteral("max")},
    {QStringLiteral("sessionEnergy"), QStringLiteral("session")}, {QStringLiteral("totalEnergyConsumed"), QStringLiteral("total")},
    {QStringLiteral("connected"), QStringLiteral("online")},
};

// An unknown unit gives an empty text, which makes cell() print the bare number.
QString shortUnit(const QString &unit)
{
    static const QHash<QString, QString> units{
        {QStringLiteral("Watt"), QStringLiteral("W")}, {QStringLiteral("KiloWatt"), QStringLiteral("kW")},
        {QStringLiteral("KiloWattHour"), QStringLiteral("kWh")}, {QStringLiteral("Ampere"), QStringLiteral("A")},
        {QStringLiteral("Volt"), QStringLiteral("V")}, {QStringLiteral("Percentage"), QStringLiteral("%")},
    };
    return units.value(unit);
}

// Whole numbers lose their decimals and others get two: 16.0 becomes "16", 7.256 becomes "7.26".
// Arrays and objects are not spelled out and show as "?".
QString formatValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == qint64(number))
            return QString::number(qint64(number));
        return QString::number(number, 'f', 2);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        // A state that exists without a value; a state the thing does not have is left blank by
        // cell() instead.
        return QStringLiteral("-");
    default:
        return QStringLiteral("?");
    }
}
}

// Rows hold only a class id and look the class up when columns and cells are built, so classes and
// things may be set in either order. A thing of an unknown class still gets a row, with an empty
// class cell.
void ThingTable::setThingClasses(const QJsonArray &thingClasses)
{
    m_classes.clear();
    for (const QJsonValue &value : thingClasses) {
        const QJsonObject thingClass = value.toObject();
        m_classes.insert(thingClass.value(QStringLiteral("id")).toString(), thingClass);
    }
}

void ThingTable::setThings(const QJsonArray &things)
{
    m_order.clear();
    m_rows.clear();
    for (const QJsonValue &value : things)
        addThing(value.toObject());
}

// Also serves as an update: a known id keeps its place in the table while its whole row, states
// included, is replaced.
void ThingTable::addThing(const QJsonObject &thing)
{
    const QString id = thing.value(QStringLiteral("id")).toString();
    Row row;
    row.name = thing.value(QStringLiteral("name")).toString();
    row.thingClassId = thing.value(QStringLiteral("thingClassId")).toString();
    row.setupStatus = thing.value(QStringLiteral("setupStatus")).toString();
    for (const QJsonValue &state : thing.value(QStringLiteral("states")).toArray())
        row.states.insert(state.toObject().value(QStringLiteral("name")).toString(), state.toObject().value(QStringLiteral("value")));
    // Has to come before the insert below, after which the id would be found every time and never
    // be listed in m_order.
    if (!m_rows.contains(id))
        m_order.append(id);
    m_rows.insert(id, row);
}

// The result tells the caller whether to redraw. A state change counts even when the new value
// equals the old one; other notifications, and those for unknown things, return false.
bool ThingTable::applyNotification(const QJsonObject &notification)
{
    const QString name = notification.value(QStringLiteral("notification")).toString();
    const QJsonObject params = notification.value(QStringLiteral("params")).toObject();
    // Handled before the lookup by thingId, because here the id sits inside the "thing" object and
    // usually has no row yet.
    if (name == QLatin1String("Integrations.ThingAdded")) {
        addThing(params.value(QStringLiteral("thing")).toObject());
        return true;
    }
    const QString thingId = params.value(QStringLiteral("thingId")).toString();
    // Without this, m_rows[thingId] further down would create a row that m_order does not list.
    if (!m_rows.contains(thingId))
        return false;
    if (name == QLatin1String("Integrations.ThingRemoved")) {
        m_rows.remove(thingId);
        // Both containers must change together: m_order decides which rows are drawn, m_rows what
        // they hold.
        m_order.removeAll(thingId);
        return true;
    }
    if (name == QLatin1String("Integrations.StateChanged")) {
        m_rows[thingId].states.insert(params.value(QStringLiteral("name")).toString(), params.value(QStringLiteral("value")));
        return true;
    }
    return false;
}

// One pass over the rows gathers the main states in use and the own states of classes without any;
// the list is then put together in a fixed order. With one thing that has "currentPower" and
// "state" and another that has only "temperature", the result is name, class, setup, state,
// currentPower, temperature.
QStringList ThingTable::columns() const
{
    QSet<QString> present;
    QStringList own;
    QSet<QString> seenClasses;
    for (const QString &id : m_order) {
        const Row &row = m_rows[id];
        bool hasMain = false;
        for (auto it = row.states.cbegin(); it != row.states.cend(); ++it) {
            if (mainStates.contains(it.key())) {
                present.insert(it.key());
                hasMain = true;
            }
        }
        // A row with a main state adds no columns beyond the main ones. Otherwise the first such
        // row speaks for its class, and later rows of that class are skipped.
        if (hasMain || seenClasses.contains(row.thingClassId))
            continue;
        seenClasses.insert(row.thingClassId);
        // Keep the class's own order for classes without any main state.
        for (const QJsonValue &stateType : m_classes.value(row.thingClassId).value(QStringLiteral("stateTypes")).toArray()) {
            const QString name = stateType.toObject().value(QStringLiteral("name")).toString();
            if (row.states.contains(name) && !own.contains(name))
                own.append(name);
        }
        // Without a class description there is no declared order to follow, so the states are
        // taken as the hash yields them, in no particular order.
        if (m_classes.value(row.thingClassId).isEmpty()) {
            for (auto it = row.states.cbegin(); it != row.states.cend(); ++it) {
                if (!own.contains(it.key()))
                    own.append(it.key());
            }
        }
    }
    QStringList result = fixedColumns;
    // Walks mainStates, not the set, because a QSet has no usable order.
    for (const QString &state : mainStates) {
        if (present.contains(state))
            result.append(state);
    }
    for (const QString &state : qAsConst(own)) {
        // Keeps a state that shares its name with a fixed column from adding that column twice.
        if (!result.contains(state))
            result.append(state);
    }
    return result;
}

// Searches by state name across the classes and takes the first match, so a state name is expected
// to carry the same unit in each class that uses it.
QString ThingTable::unit(const QString &stateName) const
{
    for (const QJsonObject &thingClass : m_classes) {
        for (const QJsonValue &stateType : thingClass.value(QStringLiteral("stateTypes")).toArray()) {
            if (stateType.toObject().value(QStringLiteral("name")).toString() == stateName)
                return shortUnit(stateType.toObject().value(QStringLiteral("unit")).toString());
        }
    }
    return QString();
}

QString ThingTable::cell(const Row &row, const QString &column) const
{
    if (column == QLatin1String("name"))
        return row.name;
    if (column == QLatin1String("class"))
        return m_classes.value(row.thingClassId).value(QStringLiteral("name")).toString();
    if (column == QLatin1String("setup"))
        return row.setupStatus;
    if (!row.states.contains(column))
        return QString();
    QString text = formatValue(row.states.value(column));
    const QString u = unit(column);
    // Only numbers get a unit: 16 with "Ampere" becomes "16 A", while a null value stays "-".
    if (!u.isEmpty() && row.states.value(column).isDouble())
        text += QLatin1Char(' ') + u;
    return text;
}

// Builds all cells first, then measures, then pads, since a column's width is known only once its
// last row is. The heading is an ordinary line here and so counts towards the widths.
QString ThingTable::render() const
{
    const QStringList header = columns();
    QStringList headingLine;
    for (const QString &column : header)
        headingLine.append(headings.value(column, column));
    QList<QStringList> lines{headingLine};
    for (const QString &id : m_order) {
        QStringList cells;
        // Each row gets a cell for every header column, so the index into widths is valid for
        // every line.
        for (const QString &column : header)
            cells.append(cell(m_rows[id], column));
        lines.append(cells);
    }
    QVector<int> widths(header.count(), 0);
    for (const QStringList &line : qAsConst(lines)) {
        for (int i = 0; i < line.count(); ++i)
            widths[i] = std::max(widths[i], int(line.at(i).size()));
    }
    QString text;
    for (const QStringList &line : qAsConst(lines)) {
        // A cell "W1" in a column 4 wide gets two spaces of padding, then the two that separate
        // columns. The padding after the last cell is trimmed away.
        QStringList padded;
        for (int i = 0; i < line.count(); ++i)
            padded.append(line.at(i).leftJustified(widths.at(i)));
        text += padded.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    }
    if (m_order.isEmpty())
        text += QStringLiteral("(no things)\n");
    return text;
}

QByteArray ThingTable::redrawSequence()
{
    return QByteArrayLiteral("\x1b[H\x1b[2J");
}
