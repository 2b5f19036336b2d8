// SPDX-License-Identifier: GPL-3.0-or-later
// The model of `watch --table`: which columns our wallbox and gateway things get, and how
// notifications change the rows.
#include "thingtable.h"

#include <QJsonArray>
#include <QTest>

namespace {
// Without a unit the key is still present, holding an empty string.
QJsonObject stateType(const QString &name, const QString &unit = QString())
{
    return QJsonObject{{"name", name}, {"unit", unit}};
}

QJsonObject thing(const QString &id, const QString &classId, const QString &name, const QJsonArray &states)
{
    return QJsonObject{{"id", id}, {"thingClassId", classId}, {"name", name}, {"setupStatus", "complete"}, {"states", states}};
}

QJsonObject state(const QString &name, const QJsonValue &value)
{
    return QJsonObject{{"name", name}, {"value", value}};
}

// Our wallbox class's states, in their declared order, and the gateway's one state.
const QStringList wallboxStates = {"connected", "pluggedIn", "charging", "phaseCount", "currentPower", "totalEnergyConsumed",
                                   "power", "maxChargingCurrent", "sessionEnergy", "state", "currentPhaseA", "currentPhaseB",
                                   "currentPhaseC", "timestamp"};
}

class TestHostTable : public QObject
{
    Q_OBJECT
private slots:
    void wallboxColumns();
    void notificationsChangeRows();
    void classWithoutMainStatesShowsItsOwn();
};

// The starting point of two tests: one gateway and one wallbox, so two rows. The classes are set
// before the things that refer to them by thingClassId.
static ThingTable wallboxTable()
{
    QJsonArray wallboxTypes;
    for (const QString &name : wallboxStates) {
        // The first match decides: currentPhaseB gets Ampere, currentPower Watt, sessionEnergy and
        // totalEnergyConsumed KiloWattHour, and phaseCount none.
        const QString unit = name.startsWith("currentPhase") || name == "maxChargingCurrent" ? "Ampere"
                           : name == "currentPower" ? "Watt" : name.contains("Energy") ? "KiloWattHour" : QString();
        wallboxTypes.append(stateType(name, unit));
    }
    ThingTable table;
    table.setThingClasses({QJsonObject{{"id", "gw"}, {"name", "ubra"}, {"stateTypes", QJsonArray{stateType("connected")}}},
                           QJsonObject{{"id", "wb1"}, {"name", "wallbox1"}, {"stateTypes", wallboxTypes}}});
    QJsonArray states;
    for (const QString &name : wallboxStates)
        states.append(state(name, name == "state" ? QJsonValue("Charging") : name == "charging" ? QJsonValue(true) : QJsonValue(0)));
    table.setThings({thing("g", "gw", "Gateway", {state("connected", true)}),
                     thing("w", "wb1", "EVSE-7", states)});
    return table;
}

void TestHostTable::wallboxColumns()
{
    const ThingTable table = wallboxTable();
    // Three fixed columns, then 12 of the wallbox's 14 states: power and timestamp are left out.
    // The order is the table's own, not the declared one, as connected is declared first but comes
    // last. Both classes have that state, yet it gets a single column.
    QCOMPARE(table.columns(), (QStringList{"name", "class", "setup", "state", "pluggedIn", "charging", "currentPower",
                                           "currentPhaseA", "currentPhaseB", "currentPhaseC", "phaseCount",
                                           "maxChargingCurrent", "sessionEnergy", "totalEnergyConsumed", "connected"}));
    const QStringList lines = table.render().split('\n', Qt::SkipEmptyParts);
    // The header and one line for each of the two things.
    QCOMPARE(lines.count(), 3);
    QVERIFY(lines.at(0).startsWith("name"));
    // Columns line up: every row's "class" cell starts where the header's does.
    const int classColumn = lines.at(0).indexOf("class");
    QCOMPARE(lines.at(1).indexOf("ubra"), classColumn);
    QCOMPARE(lines.at(2).indexOf("wallbox1"), classColumn);
    QVERIFY(lines.at(2).contains("Charging"));
    // The bool true of charging is shown as "yes"; it is the one true value in this row.
    QVERIFY(lines.at(2).contains("yes"));
}

void TestHostTable::notificationsChangeRows()
{
    ThingTable table = wallboxTable();
    // The return value tells whether the notification applied to the table. Numbers with a
    // fraction get two decimals and the unit its short sign, so 7360.5 in Watt becomes 7360.50 W.
    QVERIFY(table.applyNotification({{"notification", "Integrations.StateChanged"},
                                     {"params", QJsonObject{{"thingId", "w"}, {"name", "currentPower"}, {"value", 7360.5}}}}));
    QVERIFY(table.render().contains("7360.50 W"));
    QVERIFY(table.applyNotification({{"notification", "Integrations.StateChanged"},
                                     {"params", QJsonObject{{"thingId", "w"}, {"name", "currentPhaseA"}, {"value", 15.75}}}}));
    QVERIFY(table.render().contains("15.75 A"));
    // A state change for a thing that is not in the table has to be refused.
    QVERIFY(!table.applyNotification({{"notification", "Integrations.StateChanged"},
                                      {"params", QJsonObject{{"thingId", "unknown"}, {"name", "x"}, {"value", 1}}}}));
    // The new thing brings just one of its class's states, so a row must cope with missing values.
    // The count goes from 2 to 3, and the removal below takes it back to 2.
    QVERIFY(table.applyNotification({{"notification", "Integrations.ThingAdded"},
                                     {"params", QJsonObject{{"thing", thing("w2", "wb1", "EVSE-8", {state("state", "Available")})}}}}));
    QCOMPARE(table.rowCount(), 3);
    QVERIFY(table.render().contains("EVSE-8"));
    QVERIFY(table.applyNotification({{"notification", "Integrations.ThingRemoved"}, {"params", QJsonObject{{"thingId", "w"}}}}));
    QCOMPARE(table.rowCount(), 2);
    QVERIFY(!table.render().contains("EVSE-7"));
}

// The meter has none of the states that the wallbox table picks out. Its own states then become
// the columns, in declared order, behind the three fixed ones.
void TestHostTable::classWithoutMainStatesShowsItsOwn()
{
    ThingTable table;
    table.setThingClasses({QJsonObject{{"id", "m"}, {"name", "meter"},
                                       {"stateTypes", QJsonArray{stateType("voltage", "Volt"), stateType("frequency")}}}});
    table.setThings({thing("1", "m", "Meter", {state("voltage", 230.5), state("frequency", 50)})});
    QCOMPARE(table.columns(), (QStringList{"name", "class", "setup", "voltage", "frequency"}));
    QVERIFY(table.render().contains("230.50 V"));
    // An empty list replaces the earlier things, and render() then shows a placeholder text.
    table.setThings({});
    QVERIFY(table.render().contains("(no things)"));
}

QTEST_GUILESS_MAIN(TestHostTable)
#include "tst_hosttable.moc"
