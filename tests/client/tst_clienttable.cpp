// SPDX-License-Identifier: GPL-3.0-or-later
// ubractl without a server: the live table built from JSON that nymead 1.8.4 sent (recorded in
// data/: GetThingClasses and GetThings replies with a gateway and two wallboxes, and the
// notifications of `ubractl watch` while the gateway was added and cars charged), the things
// listing, the command line, the reply checks and the token store on real files.
#include "authenticator.h"
#include "callcommand.h"
#include "clientcommand.h"
#include "clientoptions.h"
#include "fingerprintstore.h"
#include "rpcconnection.h"
#include "thingscommand.h"
#include "thingtable.h"
#include "tokenstore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Looks in the folder named by the environment variable UBRA_CLIENT_DATA. A file that cannot be
// opened ends the whole run through qFatal, because no test that uses the recordings could mean
// anything without it.
QByteArray readData(const QString &name)
{
    QFile file(QDir(qEnvironmentVariable("UBRA_CLIENT_DATA")).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s (UBRA_CLIENT_DATA)", qPrintable(file.fileName()));
    return file.readAll();
}

// Both helpers read and parse the file again on each call, so a test may change what it gets
// without touching another test. Text that is not JSON would come back as an empty array here, and
// only a later comparison would show it.
QJsonArray recordedClasses() { return QJsonDocument::fromJson(readData(QStringLiteral("thingclasses.json"))).array(); }
QJsonArray recordedThings() { return QJsonDocument::fromJson(readData(QStringLiteral("things.json"))).array(); }

// The recording holds one JSON object per line, in the order the notifications arrived. That order
// matters to the replay, since a state change only counts once its thing is in the table.
QList<QJsonObject> recordedNotifications()
{
    QList<QJsonObject> notifications;
    for (const QByteArray &line : readData(QStringLiteral("notifications.jsonl")).split('\n')) {
        // Splitting at newlines leaves an empty piece after the last one. Without this check it
        // would be added as an empty object.
        if (!line.trimmed().isEmpty())
            notifications.append(QJsonDocument::fromJson(line).object());
    }
    return notifications;
}

// Gives the whole class object, or an empty one if the recording has no class of that name.
// Callers use the empty object as the answer "not there", as cellFormats does for wallbox2.
QJsonObject classNamed(const QString &name)
{
    for (const QJsonValue &value : recordedClasses()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    }
    return QJsonObject();
}

// Notifications name a state by id alone, so tests translate a readable name such as currentPower
// into the recorded id. The search stays within one class. An unknown class or state gives an
// empty string, which matches no state type in the table.
QString stateTypeId(const QString &className, const QString &stateName)
{
    // toArray() returns an array of its own, which the loop keeps alive although the class object
    // it came from is a temporary.
    for (const QJsonValue &value : classNamed(className).value(QStringLiteral("stateTypes")).toArray()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == stateName)
            return value.toObject().value(QStringLiteral("id")).toString();
    }
    return QString();
}

// Returns a copy that tests edit and send back as a notification: a new name, a new id or another
// setup status on top of otherwise real data.
QJsonObject thingNamed(const QString &name)
{
    for (const QJsonValue &value : recordedThings()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    }
    return QJsonObject();
}

// The value is a QJsonValue so that numbers, booleans, text and null all pass through the same
// helper, as the rows of cellFormats need.
QJsonObject stateChanged(const QString &thingId, const QString &stateTypeId, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("notification"), QStringLiteral("Integrations.StateChanged")},
                       {QStringLiteral("params"), QJsonObject{{QStringLiteral("thingId"), thingId},
                                                              {QStringLiteral("stateTypeId"), stateTypeId},
                                                              {QStringLiteral("value"), value}}}};
}

QJsonObject thingNotification(const QString &name, const QJsonObject &thing)
{
    return QJsonObject{{QStringLiteral("notification"), name}, {QStringLiteral("params"), QJsonObject{{QStringLiteral("thing"), thing}}}};
}

// Classes go in before things, the order kept wherever a table is filled here: a thing refers to
// its class only by thingClassId.
ThingTable recordedTable()
{
    ThingTable table;
    table.setThingClasses(recordedClasses());
    table.setThings(recordedThings());
    return table;
}

// The line of the table that starts with a thing's name.
QString rowOf(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        // The space after the name keeps a short name from matching a longer one: WB-1 must not
        // find the row of WB-10. Names that are cut to fit are not found this way either.
        if (line.startsWith(name + QLatin1Char(' ')))
            return line;
    }
    // An empty result means there is no such row, and the test of a removed thing relies on it.
    return QString();
}

// The cell under a heading: the table's cells hold no spaces, so a row splits into them.
QString cellOf(const QStringList &lines, const QString &name, const QString &heading)
{
    // The heading line is found like a row, since it starts with "name ". A thing name or cell
    // with a space in it would shift the split and pair cells with the wrong headings, so tests of
    // such rows search the row's text instead.
    const QStringList headings = rowOf(lines, QStringLiteral("name")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList cells = rowOf(lines, name).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int index = int(headings.indexOf(heading));
    // A heading or row that is not there gives a null string, so the comparison in the test fails
    // with a readable message instead of an index out of range.
    return index >= 0 && index < cells.size() ? cells.at(index) : QString();
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name. Each test builds its own table or temporary folder, so none
// relies on another having run first.
class TestClientTable : public QObject
{
    Q_OBJECT
private slots:
    void recordedTableLayout();
    void notificationsKeepTheSnapshot();
    void notificationsChangeRows();
    void cellFormats_data();
    void cellFormats();
    void fitsTheWidth_data();
    void fitsTheWidth();
    void fitsTheHeight_data();
    void fitsTheHeight();
    void otherThingsAndEmptyTables();
    void frameRedrawsInPlace();
    void thingsListing();

    void options_data();
    void options();
    void replySuccess_data();
    void replySuccess();
    void printedRepliesHideTokens();
    void tokenStore();
    void tokenStoreNarrowsAndRejects_data();
    void tokenStoreNarrowsAndRejects();
    void generatedPasswordsPassNymeadsRules();
    void connectionPlan_data();
    void connectionPlan();
    void fingerprintStore();
};

void TestClientTable::recordedTableLayout()
{
    // Expected at 80 columns: the gateway's line, a blank one, the heading, two wallbox rows and
    // the legend, so 3 + 2 + 3 = 8 lines.
    const QStringList lines = recordedTable().render(80);
    QCOMPARE(lines.at(0), QStringLiteral("Hevelstrom UBRA (ubra): complete, online"));
    QCOMPARE(lines.at(1), QString());
    const QString heading = lines.at(2);
    QCOMPARE(heading.split(QLatin1Char(' '), Qt::SkipEmptyParts),
             (QStringList{"name", "status", "on", "plug", "chrg", "sw", "kW", "L1", "L2", "L3", "ph", "max", "sess", "total"}));
    QVERIFY(lines.at(3).startsWith(QStringLiteral("WB-0001 ")));
    QVERIFY(lines.at(4).startsWith(QStringLiteral("WB-0002 ")));
    // Comparing everything from the sixth line on with the legend also shows that no further row
    // or message stands between the wallboxes and the legend.
    QCOMPARE(lines.mid(5), ThingTable::legendLines());
    QCOMPARE(lines.size(), 8);
    // Left-aligned cells start under their heading, right-aligned ones end under it.
    for (int row = 3; row <= 4; ++row) {
        const QString line = lines.at(row);
        const QString status = cellOf(lines, line.section(QLatin1Char(' '), 0, 0), QStringLiteral("status"));
        // Both searches include the space before the word and then step over it, so they compare
        // the columns where the first letters stand. The spaces around the cell also keep its text
        // from being found inside a longer word.
        QCOMPARE(line.indexOf(QLatin1Char(' ') + status + QLatin1Char(' ')) + 1, heading.indexOf(QStringLiteral(" status")) + 1);
        const QString total = cellOf(lines, line.section(QLatin1Char(' '), 0, 0), QStringLiteral("total"));
        // The last column is right-aligned, so a row as long as the heading that also ends with
        // its total proves that both end in the same column.
        QCOMPARE(line.size(), heading.size());
        QVERIFY(line.endsWith(total));
    }
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

// Replaying what `watch` received from an empty table gives the table of the later GetThings.
void TestClientTable::notificationsKeepTheSnapshot()
{
    ThingTable replayed;
    // The classes are not part of the replay. They have to be known beforehand, because the
    // notifications speak of state types and thing classes by id.
    replayed.setThingClasses(recordedClasses());
    replayed.setThings({});
    int changes = 0;
    // applyNotification returns true only when the table has changed, so this counts the changes
    // and not the notifications received.
    for (const QJsonObject &notification : recordedNotifications())
        changes += replayed.applyNotification(notification) ? 1 : 0;
    // Proof that the replay did the work: the table started empty, and well over a single added
    // thing has to have come in through notifications.
    QVERIFY(changes > 10);
    // The gateway counts as a thing too: one gateway and two wallboxes. wallboxCount(), used
    // further down, leaves it out.
    QCOMPARE(replayed.thingCount(), 3);
    // The rendered text is compared, so the check covers what a user sees. A state without a
    // column could differ unnoticed.
    QCOMPARE(replayed.render(80), recordedTable().render(80));
}

void TestClientTable::notificationsChangeRows()
{
    ThingTable table = recordedTable();
    const QString wallbox = thingNamed(QStringLiteral("WB-0001")).value(QStringLiteral("id")).toString();
    const QString power = stateTypeId(QStringLiteral("wallbox1"), QStringLiteral("currentPower"));
    // An empty id would make the next steps fail for a reason that is hard to read, so the lookups
    // are checked first.
    QVERIFY(!wallbox.isEmpty() && !power.isEmpty());

    // 7360.5 W is shown in kW with one decimal: 7.3605 becomes 7.4.
    QVERIFY(table.applyNotification(stateChanged(wallbox, power, 7360.5)));
    QCOMPARE(cellOf(table.render(), QStringLiteral("WB-0001"), QStringLiteral("kW")), QStringLiteral("7.4"));
    QVERIFY2(!table.applyNotification(stateChanged(wallbox, power, 7360.5)), "the same value again needs no redraw");
    // An unknown thing or an unknown state type must be ignored, and false tells the caller that
    // there is nothing to redraw.
    QVERIFY(!table.applyNotification(stateChanged(QStringLiteral("{00000000-0000-0000-0000-000000000001}"), power, 1)));
    QVERIFY(!table.applyNotification(stateChanged(wallbox, QStringLiteral("{00000000-0000-0000-0000-000000000002}"), 1)));
    // The thing id is a known one here, so only the notification's name can be the reason to
    // ignore it.
    QVERIFY(!table.applyNotification({{QStringLiteral("notification"), QStringLiteral("Logging.LogEntryAdded")},
                                      {QStringLiteral("params"), QJsonObject{{QStringLiteral("thingId"), wallbox}}}}));

    QJsonObject failed = thingNamed(QStringLiteral("WB-0002"));
    failed.insert(QStringLiteral("setupStatus"), QStringLiteral("ThingSetupStatusFailed"));
    // A changed thing arrives as a whole object with the same id and takes the place of the old
    // one, so the row stays and only its setup status differs.
    QVERIFY(table.applyNotification(thingNotification(QStringLiteral("Integrations.ThingChanged"), failed)));
    // The text "setup failed" has a space in it, so cellOf would see two cells. The spaces around
    // it make sure it stands as a cell of its own.
    QVERIFY(rowOf(table.render(), QStringLiteral("WB-0002")).contains(QStringLiteral(" setup failed ")));

    QJsonObject added = thingNamed(QStringLiteral("WB-0001"));
    // The new id is what makes this a third wallbox. With the id of WB-0001 it would not be a
    // different thing.
    added.insert(QStringLiteral("id"), QStringLiteral("{11111111-1111-1111-1111-111111111111}"));
    added.insert(QStringLiteral("name"), QStringLiteral("WB-0003"));
    QVERIFY(table.applyNotification(thingNotification(QStringLiteral("Integrations.ThingAdded"), added)));
    QCOMPARE(table.wallboxCount(), 3);
    QVERIFY(!rowOf(table.render(), QStringLiteral("WB-0003")).isEmpty());

    QVERIFY(table.applyNotification({{QStringLiteral("notification"), QStringLiteral("Integrations.ThingRemoved")},
                                     {QStringLiteral("params"), QJsonObject{{QStringLiteral("thingId"), wallbox}}}}));
    // Two recorded wallboxes, plus the added WB-0003, minus the removed WB-0001.
    QCOMPARE(table.wallboxCount(), 2);
    QVERIFY(rowOf(table.render(), QStringLiteral("WB-0001")).isEmpty());
}

void TestClientTable::cellFormats_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("cell");

    // Each row sets one state and names the heading under which the text must appear, so it tests
    // both the format and which state feeds which column.
    QTest::newRow("watts as kW") << "currentPower" << QJsonValue(7360.5) << "kW" << "7.4";
    QTest::newRow("no power") << "currentPower" << QJsonValue(0) << "kW" << "0.0";
    QTest::newRow("phase current") << "currentPhaseB" << QJsonValue(15.75) << "L2" << "15.8";
    // A null value shows as a dash and not as blank space. An empty cell would vanish when a row
    // is split at spaces and move each later cell one heading to the left.
    QTest::newRow("no value yet") << "currentPhaseC" << QJsonValue(QJsonValue::Null) << "L3" << "-";
    QTest::newRow("plugged in") << "pluggedIn" << QJsonValue(true) << "plug" << "yes";
    QTest::newRow("not charging") << "charging" << QJsonValue(false) << "chrg" << "no";
    // The state named power is the switch, under "sw" with on and off. The column headed "on"
    // shows the connected state with yes and no, as the offline row has it.
    QTest::newRow("switched off") << "power" << QJsonValue(false) << "sw" << "off";
    QTest::newRow("switched on") << "power" << QJsonValue(true) << "sw" << "on";
    QTest::newRow("offline") << "connected" << QJsonValue(false) << "on" << "no";
    QTest::newRow("phases") << "phaseCount" << QJsonValue(3) << "ph" << "3";
    QTest::newRow("limit") << "maxChargingCurrent" << QJsonValue(16) << "max" << "16";
    // Energies keep two decimals, so 1.5 becomes 1.50, while power and currents have one.
    QTest::newRow("session energy") << "sessionEnergy" << QJsonValue(1.5) << "sess" << "1.50";
    QTest::newRow("meter") << "totalEnergyConsumed" << QJsonValue(48210.24) << "total" << "48210.24";
    QTest::newRow("OCPP status") << "state" << QJsonValue("SuspendedEVSE") << "status" << "SuspendedEVSE";
}

void TestClientTable::cellFormats()
{
    QFETCH(QString, state);
    QFETCH(QJsonValue, value);
    QFETCH(QString, heading);
    QFETCH(QString, cell);
    ThingTable table = recordedTable();
    const QString wallbox = thingNamed(QStringLiteral("WB-0002")).value(QStringLiteral("id")).toString();
    // A recording may hold one wallbox class or two. The state type ids have to come from the
    // class that WB-0002 belongs to, so wallbox1 is used when there is no wallbox2.
    const QString className = classNamed(QStringLiteral("wallbox2")).isEmpty() ? QStringLiteral("wallbox1") : QStringLiteral("wallbox2");
    // The result is not checked, because a row may set the value that the recording already has,
    // and then applyNotification returns false.
    table.applyNotification(stateChanged(wallbox, stateTypeId(className, state), value));
    QCOMPARE(cellOf(table.render(), QStringLiteral("WB-0002"), heading), cell);
}

void TestClientTable::fitsTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("nameWhole");

    QTest::newRow("80 columns, a short name") << 80 << "EVSE-12" << 1234.5 << true;
    // The name is 37 characters long. At 80 columns it has to be cut so that the numbers keep
    // their place, while at 132 it fits whole.
    QTest::newRow("80 columns, a long name") << 80 << "Tiefgarage Nord, Stellplatz 117 links" << 1234.5 << false;
    // The total prints as 1234567.80, ten characters, and neither it nor the short name may be cut
    // at 80 columns.
    QTest::newRow("80 columns, a big meter") << 80 << "WB-7" << 1234567.8 << true;
    QTest::newRow("a wide terminal keeps long names") << 132 << "Tiefgarage Nord, Stellplatz 117 links" << 1234.5 << true;
    // At 50 columns even a name of seven characters is cut. Here the test asks only that no line
    // is wider than the terminal.
    QTest::newRow("a narrow terminal") << 50 << "WB-0001" << 1234.5 << false;
}

void TestClientTable::fitsTheWidth()
{
    QFETCH(int, width);
    QFETCH(QString, name);
    QFETCH(double, total);
    QFETCH(bool, nameWhole);
    ThingTable table = recordedTable();
    QJsonObject wallbox = thingNamed(QStringLiteral("WB-0001"));
    wallbox.insert(QStringLiteral("name"), name);
    table.applyNotification(thingNotification(QStringLiteral("Integrations.ThingChanged"), wallbox));
    // The widest values of every other column.
    const QString id = wallbox.value(QStringLiteral("id")).toString();
    // SuspendedEVSE also marks the row: the name may be cut or contain spaces, so the test later
    // finds the row by this status.
    table.applyNotification(stateChanged(id, stateTypeId(QStringLiteral("wallbox1"), QStringLiteral("state")), QStringLiteral("SuspendedEVSE")));
    table.applyNotification(stateChanged(id, stateTypeId(QStringLiteral("wallbox1"), QStringLiteral("currentPower")), 22080.0));
    table.applyNotification(stateChanged(id, stateTypeId(QStringLiteral("wallbox1"), QStringLiteral("currentPhaseA")), 32.0));
    table.applyNotification(stateChanged(id, stateTypeId(QStringLiteral("wallbox1"), QStringLiteral("sessionEnergy")), 99.99));
    table.applyNotification(stateChanged(id, stateTypeId(QStringLiteral("wallbox1"), QStringLiteral("totalEnergyConsumed")), total));

    const QStringList lines = table.render(width);
    for (const QString &line : lines)
        QVERIFY2(line.size() <= width, qPrintable(QStringLiteral("%1 columns: %2").arg(line.size()).arg(line)));
    // Exactly one row may match. This rests on the recorded WB-0002 having another status.
    const QStringList rows = lines.filter(QStringLiteral(" SuspendedEVSE "));
    QCOMPARE(rows.size(), 1);
    const QString row = rows.first();
    // Equality checks both directions: a name that fits must not be shortened, and one marked
    // false must not appear whole.
    QCOMPARE(row.startsWith(name), nameWhole);
    // The meter reading is the last column and must survive in full from 80 columns up. For 1234.5
    // the row ends with 1234.50.
    if (width >= 80)
        QVERIFY2(row.endsWith(QString::number(total, 'f', 2)), qPrintable(row));
}

void TestClientTable::fitsTheHeight_data()
{
    QTest::addColumn<int>("wallboxes");
    QTest::addColumn<int>("height");          // 0: no limit
    QTest::addColumn<int>("rowsShown");
    QTest::addColumn<QString>("lastLine");    // its start

    // The gateway's line, a blank line, the heading, the rows and the three lines of the legend.
    QTest::newRow("no limit") << 32 << 0 << 32 << "sess, total: kWh";
    // One gateway line, one blank, one heading, four rows and three legend lines make exactly 10,
    // so nothing gives way.
    QTest::newRow("exactly tall enough") << 4 << 10 << 4 << "sess, total: kWh";
    // One line less and the whole legend is replaced by a single hint, not cut in the middle, and
    // all four rows stay.
    QTest::newRow("one line short: the legend gives way") << 4 << 9 << 4 << "ubractl --help explains the columns";
    // The gateway's line, the heading and the closing line take three of the 24 lines. That leaves
    // 21 rows, with no room for the blank line, and 32 - 21 = 11 wallboxes are counted in the last
    // line.
    QTest::newRow("32 wallboxes in 24 lines") << 32 << 24 << 21 << "+11 more wallboxes: a taller terminal shows them";
    // The same sum for a lower terminal: 17 - 3 = 14 rows, and 32 - 14 = 18 not shown.
    QTest::newRow("32 wallboxes below the demo's lines") << 32 << 17 << 14 << "+18 more wallboxes";
    QTest::newRow("a tiny terminal keeps heading and one row") << 32 << 2 << 1 << "+31 more wallboxes";
}

// The heading stays on the screen however many wallboxes there are: what does not fit gives way
// below it, and one line says so.
void TestClientTable::fitsTheHeight()
{
    QFETCH(int, wallboxes);
    QFETCH(int, height);
    QFETCH(int, rowsShown);
    QFETCH(QString, lastLine);
    QJsonArray things;
    for (const QJsonValue &value : recordedThings()) {
        // Only the gateway is taken from the recording. The recorded wallboxes would otherwise add
        // to the number that the row asks for.
        if (value.toObject().value(QStringLiteral("name")).toString() == QLatin1String("Hevelstrom UBRA"))
            things.append(value);
    }
    const QJsonObject wallbox = thingNamed(QStringLiteral("WB-0001"));
    for (int i = 1; i <= wallboxes; ++i) {
        QJsonObject copy = wallbox;
        // The copies share all their data with WB-0001, so each needs an id of its own to count as
        // a separate thing.
        copy.insert(QStringLiteral("id"), QUuid::createUuid().toString());
        // Padded with zeros to four digits, 1 becomes WB-0001 and 32 becomes WB-0032, which the
        // pattern that counts the rows depends on.
        copy.insert(QStringLiteral("name"), QStringLiteral("WB-%1").arg(i, 4, 10, QLatin1Char('0')));
        things.append(copy);
    }
    ThingTable table;
    table.setThingClasses(recordedClasses());
    table.setThings(things);

    const QStringList lines = table.render(80, height);
    // Two lines cannot hold the gateway's line, the heading, one row and the closing line. That
    // minimum is kept all the same, so the limit is not checked for such a height.
    if (height > 2)
        QVERIFY2(lines.size() <= height, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.first(), QStringLiteral("Hevelstrom UBRA (ubra): complete, online"));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^name +status "))).size(), 1);
    // Counts real rows only: the closing line starts with a plus sign or other text and never
    // matches.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^WB-\\d{4} "))).size(), rowsShown);
    QVERIFY2(lines.last().startsWith(lastLine), qPrintable(lines.last()));
    QVERIFY(rowOf(lines, QStringLiteral("WB-0001")).size() > 0);
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void TestClientTable::otherThingsAndEmptyTables()
{
    ThingTable table;
    // A class that is neither gateway nor wallbox, with no connected state. Such a thing still
    // gets its line at the top, but without the "online" part that the recorded gateway has.
    table.setThingClasses({QJsonObject{{"id", "m"}, {"name", "meter"},
                                       {"stateTypes", QJsonArray{QJsonObject{{"id", "v"}, {"name", "voltage"}}}}}});
    table.setThings({QJsonObject{{"id", "1"}, {"thingClassId", "m"}, {"name", "Meter"},
                                 {"setupStatus", "ThingSetupStatusInProgress"}, {"states", QJsonArray{}}}});
    QCOMPARE(table.render(), (QStringList{"Meter (meter): setting up", "", "(no wallboxes)"}));
    // setThings replaces what was there, so an empty list clears the table. With no things at all,
    // one message stands for the whole output.
    table.setThings({});
    QCOMPARE(table.render(), QStringList{"(no things)"});
}

void TestClientTable::frameRedrawsInPlace()
{
    const QByteArray frame = ThingTable::frame({QStringLiteral("a"), QStringLiteral("bb")});
    // ESC [H moves the cursor to the top left, ESC [K after each line clears what a longer earlier
    // line left behind, and ESC [J at the end clears the lines below. The screen is never wiped
    // first, which would make it flicker.
    QCOMPARE(frame, QByteArray("\x1b[H" "a\x1b[K\n" "bb\x1b[K\n" "\x1b[J"));
}

void TestClientTable::thingsListing()
{
    // The recording is handed over backwards, so the expected order, the gateway first and then
    // the wallboxes by name, has to come from listing() and not from the order of this input.
    QJsonArray reversed;
    for (const QJsonValue &thing : recordedThings())
        reversed.prepend(thing);
    const QStringList lines = ThingsCommand::listing(recordedClasses(), reversed);
    // One heading and three things. Unlike the live table, the listing has no blank line or
    // legend.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0).split(QLatin1Char(' '), Qt::SkipEmptyParts), (QStringList{"name", "class", "setup", "id"}));
    const QString gateway = thingNamed(QStringLiteral("Hevelstrom UBRA")).value(QStringLiteral("id")).toString();
    bool seen = false;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("Hevelstrom UBRA "))) {
            // The gateway's name is two words, so the first two pieces are skipped and class,
            // setup status and id remain.
            QCOMPARE(line.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(2), (QStringList{"ubra", "complete", gateway}));
            seen = true;
        }
        // Each line needs a gap of at least two spaces somewhere, which sets columns apart from
        // the single space within a name.
        QCOMPARE(line.indexOf(QStringLiteral("  ")) >= 0, true);
    }
    QVERIFY(seen);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("Hevelstrom UBRA ")));
    QVERIFY(lines.at(2).startsWith(QStringLiteral("WB-0001 ")));
    QVERIFY(lines.at(3).startsWith(QStringLiteral("WB-0002 ")));
    QCOMPARE(ThingsCommand::listing({}, {}).last(), QStringLiteral("(no things)"));
}

void TestClientTable::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");       // empty: accepted
    QTest::addColumn<QString>("address");

    QTest::newRow("things, default server") << QStringList{"things"} << "" << "127.0.0.1:2222";
    QTest::newRow("connect after the command") << QStringList{"things", "--connect", "127.0.0.1:4000"} << "" << "127.0.0.1:4000";
    // The brackets stay part of the address, since they separate the IPv6 address from the port.
    QTest::newRow("IPv6") << QStringList{"--connect", "[::1]:2222", "watch", "--table"} << "" << "[::1]:2222";
    QTest::newRow("call with params") << QStringList{"call", "Integrations.GetThings", "{\"thingId\": \"x\"}"} << "" << "127.0.0.1:2222";
    QTest::newRow("add-gateway") << QStringList{"add-gateway", "--url", "https://backend.example:8443/api", "--group", "g"} << "" << "127.0.0.1:2222";
    QTest::newRow("no command") << QStringList{} << "give a command" << "";
    QTest::newRow("unknown command") << QStringList{"thing"} << "unknown command" << "";
    QTest::newRow("unknown option") << QStringList{"things", "--secret", "x"} << "Unknown option" << "";
    QTest::newRow("port missing") << QStringList{"--connect", "127.0.0.1", "things"} << "HOST:PORT" << "";
    QTest::newRow("port zero") << QStringList{"--connect", "127.0.0.1:0", "things"} << "HOST:PORT" << "";
    // "::1:2222" is itself a valid IPv6 address, so it is impossible to tell whether 2222 is a
    // port. It is refused instead of guessed at.
    QTest::newRow("bare IPv6") << QStringList{"--connect", "::1:2222", "things"} << "HOST:PORT" << "";
    QTest::newRow("call without method") << QStringList{"call"} << "METHOD" << "";
    QTest::newRow("method without namespace") << QStringList{"call", "GetThings"} << "Namespace.Method" << "";
    // Two different mistakes get two different messages: text that is not JSON, and in the next
    // row valid JSON that is an array instead of an object.
    QTest::newRow("params not JSON") << QStringList{"call", "A.B", "{thingId}"} << "JSON object" << "";
    QTest::newRow("params an array") << QStringList{"call", "A.B", "[1]"} << "not an object" << "";
    QTest::newRow("add-gateway without group") << QStringList{"add-gateway", "--url", "http://127.0.0.1:1"} << "--group ID" << "";
    QTest::newRow("add-gateway, not http") << QStringList{"add-gateway", "--url", "ftp://x", "--group", "g"} << "http://" << "";
    QTest::newRow("table without watch") << QStringList{"things", "--table"} << "--table goes with watch" << "";
    QTest::newRow("url without add-gateway") << QStringList{"watch", "--url", "http://x"} << "go with add-gateway" << "";
    QTest::newRow("extra argument") << QStringList{"things", "now"} << "unexpected argument" << "";
    QTest::newRow("plain") << QStringList{"--plain", "--connect", "nymea.local:2222", "things"} << "" << "nymea.local:2222";
}

void TestClientTable::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, address);
    ClientOptions options;
    QString message;
    const bool ok = ClientOptions::parse(arguments, &options, &message);
    // A row with an expected error must be refused and one without must be accepted. The address
    // is compared only after success.
    QCOMPARE(ok, error.isEmpty());
    if (ok)
        QCOMPARE(options.address(), address);
    else
        QVERIFY2(message.contains(error), qPrintable(message));
}

void TestClientTable::replySuccess_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("success");

    QTest::newRow("success") << QByteArray(R"({"id":1,"status":"success","params":{"version":"1.8.4"}})") << true;
    QTest::newRow("no thing error") << QByteArray(R"({"id":1,"status":"success","params":{"thingError":"ThingErrorNoError"}})") << true;
    // The status says success although the action failed, because it only covers the call itself.
    // isSuccess therefore also has to look into the params: at thingError, at error and at
    // success.
    QTest::newRow("thing error") << QByteArray(R"({"id":1,"status":"success","params":{"thingError":"ThingErrorThingNotFound"}})") << false;
    QTest::newRow("user error") << QByteArray(R"({"id":1,"status":"success","params":{"error":"UserErrorBadPassword"}})") << false;
    QTest::newRow("authentication refused") << QByteArray(R"({"id":1,"status":"success","params":{"success":false}})") << false;
    QTest::newRow("error reply") << QByteArray(R"({"id":1,"status":"error","error":"No such method"})") << false;
    QTest::newRow("unauthorized") << QByteArray(R"({"id":1,"status":"unauthorized","error":"Forbidden: Invalid token."})") << false;
}

void TestClientTable::replySuccess()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, success);
    QCOMPARE(ClientCommand::isSuccess(QJsonDocument::fromJson(reply).object()), success);
    // Each kind of failure must give some text to print, whichever field it was found in.
    if (!success)
        QVERIFY(!ClientCommand::failureText(QJsonDocument::fromJson(reply).object()).isEmpty());
}

void TestClientTable::printedRepliesHideTokens()
{
    // One token lies directly in the params and one in an object inside an array, so hiding has to
    // reach nested values as well.
    const QJsonObject reply = QJsonDocument::fromJson(
        R"({"id":3,"status":"success","params":{"success":true,"token":"QABN6F+nOQvdKPGZ=","username":"admin",
            "tokens":[{"token":"abc/def=","deviceName":"x"}]}})").object();
    const QByteArray printed = QJsonDocument(CallCommand::printable(reply)).toJson();
    QVERIFY(!printed.contains("QABN6F"));
    QVERIFY(!printed.contains("abc/def"));
    // Exactly two replacements, and the user name below must still be there: only the values of
    // the token fields are hidden, not the rest of the reply.
    QCOMPARE(printed.count("(hidden)"), 2);
    QVERIFY(printed.contains("admin"));
}

void TestClientTable::tokenStore()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Neither config nor ubractl exists yet, so the first save has to create both.
    const QString folder = dir.filePath(QStringLiteral("config/ubractl"));
    const TokenStore first(QStringLiteral("127.0.0.1:2222"), folder);
    // The first address is the beginning of this one. If files were chosen by a prefix of the
    // address, the two tokens would get mixed up.
    const TokenStore second(QStringLiteral("127.0.0.1:22220"), folder);
    // An address with path separators must not lead out of the folder. The test checks further
    // down that its file lies directly in it.
    const TokenStore escaping(QStringLiteral("../../x:1"), folder);
    // Before anything is saved, loading gives an empty token and not an error.
    QVERIFY(first.load().isEmpty());

    QString error;
    QVERIFY2(first.save("QABN6F+nOQvdKPGZIhtt/hEJjguUEjDLZm2A4elrPsE=", &error), qPrintable(error));
    QVERIFY(second.save("other=", &error));
    QVERIFY(escaping.save("third=", &error));
    QCOMPARE(first.load(), QByteArray("QABN6F+nOQvdKPGZIhtt/hEJjguUEjDLZm2A4elrPsE="));
    QCOMPARE(second.load(), QByteArray("other="));
    QCOMPARE(QFileInfo(escaping.filePath()).absolutePath(), QFileInfo(folder).absoluteFilePath());

    // Qt reports the rights of the owner and of the current user in separate bits. The mask drops
    // the owner bits and keeps user, group and others, so the comparison demands exactly read and
    // write for the user.
    QCOMPARE(QFile::permissions(first.filePath()) & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(first.filePath()) & others, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(folder) & others, QFileDevice::Permissions());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);   // no temporary file left behind

    // Removing one server's token must leave those of the others alone.
    first.remove();
    QVERIFY(first.load().isEmpty());
    QCOMPARE(second.load(), QByteArray("other="));
}

void TestClientTable::tokenStoreNarrowsAndRejects_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("loaded");

    // Covers the punctuation a token may contain. The newline at the end of the file is not part
    // of the token.
    QTest::newRow("a token") << QByteArray("abc+/=_.-9\n") << QByteArray("abc+/=_.-9");
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    QTest::newRow("two words") << QByteArray("abc def\n") << QByteArray();
    QTest::newRow("a JSON line") << QByteArray("{\"token\": \"x\"}\n") << QByteArray();
    // Each character is allowed, so only the length can be the reason to refuse it.
    QTest::newRow("too long") << QByteArray(5000, 'a') << QByteArray();
}

// A token file written by something else: one readable by others is made private before it is
// used, and what nymead would not take as a token is never sent.
void TestClientTable::tokenStoreNarrowsAndRejects()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, loaded);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const TokenStore store(QStringLiteral("127.0.0.1:2222"), dir.path());
    // Written directly at the path the store names, past save(), so the file gets content and
    // rights that save() would not give it.
    QFile file(store.filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QCOMPARE(store.load(), loaded);
    // Checked for every row, so load() has to take the read rights from group and others even when
    // it then rejects the content.
    QCOMPARE(QFile::permissions(store.filePath()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

void TestClientTable::generatedPasswordsPassNymeadsRules()
{
    // nymead's UserManager::validatePassword, 1.8.4.
    static const QRegularExpression lower(QStringLiteral("[a-z]"));
    static const QRegularExpression upper(QStringLiteral("[A-Z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString password = Authenticator::generatePassword();
        QVERIFY2(password.size() >= 8 && password.contains(lower) && password.contains(upper) && password.contains(digit),
                 qPrintable(password));
        seen.insert(password);
    }
    // The set drops duplicates, so a size of 200 means that no password came twice.
    QCOMPARE(seen.size(), 200);
}

// Supplies main() with a QCoreApplication and no GUI, so the tests run without a display. It may
// stand before the remaining definitions because the class is already declared in full.
QTEST_GUILESS_MAIN(TestClientTable)
void TestClientTable::connectionPlan_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("plainWanted");
    QTest::addColumn<int>("plan");

    // The plans are stored as int to match the column's type, and the test converts the result of
    // planFor the same way.
    const int tls = int(RpcConnection::Plan::Tls);
    const int plainOrTls = int(RpcConnection::Plan::PlainOrTls);
    const int plain = int(RpcConnection::Plan::Plain);
    const int exposed = int(RpcConnection::Plan::PlainExposed);
    QTest::newRow("127.0.0.1") << "127.0.0.1" << false << plainOrTls;
    QTest::newRow("anywhere in 127.0.0.0/8") << "127.45.6.7" << false << plainOrTls;
    QTest::newRow("::1") << "::1" << false << plainOrTls;
    QTest::newRow("a LAN address") << "192.168.1.20" << false << tls;
    QTest::newRow("a public address") << "203.0.113.9" << false << tls;
    QTest::newRow("IPv6 elsewhere") << "2001:db8::1" << false << tls;
    // An IPv4 address written in IPv6 form must be judged by the address inside it, which is not
    // loopback here.
    QTest::newRow("a LAN address mapped into IPv6") << "::ffff:192.168.1.20" << false << tls;
    QTest::newRow("--plain on loopback") << "127.0.0.1" << true << plain;
    // --plain is obeyed away from loopback too, but with a plan of its own, so the caller can tell
    // this case from plain text on loopback.
    QTest::newRow("--plain elsewhere: in clear, with a warning") << "192.168.1.20" << true << exposed;
    QTest::newRow("--plain to IPv6 elsewhere") << "2001:db8::1" << true << exposed;
}

// Where the password and token may go in clear: on loopback only, unless --plain says so.
void TestClientTable::connectionPlan()
{
    QFETCH(QString, peer);
    QFETCH(bool, plainWanted);
    QFETCH(int, plan);
    QCOMPARE(int(RpcConnection::planFor(QHostAddress(peer), plainWanted)), plan);
}

void TestClientTable::fingerprintStore()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("ubractl"));
    const FingerprintStore store(QStringLiteral("[::1]:2222"), folder);
    // Brackets and colons are percent-encoded in the file name: [ becomes %5B, each colon %3A and
    // ] becomes %5D.
    QCOMPARE(QFileInfo(store.filePath()).fileName(), QStringLiteral("%5B%3A%3A1%5D%3A2222.certificate"));
    QCOMPARE(store.load(), QByteArray());

    // 31 times "0A:" and a final "FF" give 32 bytes in hex, the length of a SHA-256 digest, as 95
    // characters with the colons.
    const QByteArray fingerprint = QByteArray("0A:").repeated(31) + "FF";
    QString error;
    QVERIFY2(store.save(fingerprint, &error), qPrintable(error));
    QCOMPARE(store.load(), fingerprint);
    // Everything but read and write for the owner is masked out and the rest must be empty, so an
    // execute bit would fail the test as well.
    QCOMPARE(QFile::permissions(store.filePath()) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    QFile file(store.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The exact bytes matter, as load() accepts only this form: the algorithm's name, a space, the
    // fingerprint and a newline.
    QCOMPARE(file.readAll(), QByteArray("sha256 ") + fingerprint + '\n');
    file.close();

    // What the file holds is only believed in that form: anything else reads as no certificate
    // kept, never as a match.
    for (const QByteArray &content : {QByteArray("sha256 0a:0a"), fingerprint + '\n', QByteArray("sha256 ") + fingerprint.left(20)}) {
        // The file is emptied each time, so nothing of a longer earlier content stays behind the
        // new one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QCOMPARE(store.load(), QByteArray());
    }
}

#include "tst_clienttable.moc"
