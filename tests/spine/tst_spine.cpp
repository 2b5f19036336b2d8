// SPDX-License-Identifier: GPL-3.0-or-later
// The built plugin file as the platform sees it: its embedded metadata and API version read
// through Qt's loader and libnymea's PluginMetadata, the plugin object it makes, the file taken
// in by the platform's own thing manager from NYMEA_PLUGINS_PATH, and what the platform's
// nymea-plugininfocompiler generates from the metadata or refuses to.
//
// The platform series differ in the type of maxChargingCurrent (uint, or double from nymea 1.14
// on) and in the type and text of libnymea_api_version(): the expectations take both from the
// platform the build is for (the type the build found, the platform's own generated header).
#include "coreenvironment.h"
#include "pluginharnesshardware.h"
// The definitions the platform's compiler made for this build, among them libnymea_api_version()
// with this platform's return type and text; nothing else of the plugin is linked here.
#include "plugininfo.h"

#include <integrations/integrationplugin.h>
#include <integrations/pluginmetadata.h>
#include <integrations/thingmanagerimplementation.h>
#include <logging/logengine.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <QtTest>

// Checks the built plugin file from several sides: the metadata embedded in it, the object its
// loader makes, the platform's own thing manager taking it in, and the header generated from its
// metadata. initTestCase() finds the file and parses its metadata once; later slots read
// m_pluginFile and m_metadata and do not change them. The compiler tests write a JSON file or take
// the build's, pass it to runCompiler() and judge exit code, messages and header files. Paths and
// the platform's type come from UBRA_ environment variables, which must be set before the program
// starts.
class TestSpine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metadataAndVersion();
    void metadataTypeFollowsThePlatform_data();
    void metadataTypeFollowsThePlatform();
    void instanceIsSharedUntilDeleted();
    void metacast_data();
    void metacast();
    void wallboxClassesMatchTheFirst();
    void writableStatesShareTheirIds();
    void idsNamesAndDefaults();
    void platformLoaderTakesThePluginFile();
    void generatedConstantsAndTranslations();
    void compilerRefusesBrokenMetadata_data();
    void compilerRefusesBrokenMetadata();

private:
    // The committed JSON, where maxChargingCurrent is uint on each wallbox; an empty object when
    // the file cannot be opened.
    QJsonObject sourceMetadata() const;
    // The JSON the build made for this platform, also an empty object when unreadable, so
    // metadataAndVersion() checks that it is not empty before comparing.
    QJsonObject buildMetadata() const;
    // The build's type name for maxChargingCurrent, for example "uint" or "double". It is empty
    // when the variable is unset, which metadataTypeFollowsThePlatform() rules out first.
    static QString platformType() { return qEnvironmentVariable("UBRA_MAX_CHARGING_CURRENT_TYPE"); }
    QProcess *runCompiler(const QString &jsonFile, const QString &outputDir);

    QString m_pluginFile;
    PluginMetadata m_metadata;
};

// Qt Test runs this before the other slots and skips them when it fails, so they can count on an
// existing file and valid metadata.
void TestSpine::initTestCase()
{
    m_pluginFile = qEnvironmentVariable("UBRA_PLUGIN_DIR") + QStringLiteral("/libnymea_integrationpluginubra.so");
    QVERIFY2(QFile::exists(m_pluginFile), qPrintable(m_pluginFile));
    // The loader's metaData() reads the JSON out of the file without creating the plugin object;
    // the plugin's own part sits under "MetaData", beside "IID" and "className".
    QPluginLoader loader(m_pluginFile);
    // As the platform reads it before it loads a plugin file.
    m_metadata = PluginMetadata(loader.metaData().value(QStringLiteral("MetaData")).toObject(), false, false);
    // The validation errors become the failure text, one per line, so that a broken metadata file
    // explains itself in the log.
    QVERIFY2(m_metadata.isValid(), qPrintable(m_metadata.validationErrors().join(QLatin1Char('\n'))));
}

QJsonObject TestSpine::sourceMetadata() const
{
    QFile file(qEnvironmentVariable("UBRA_SOURCE_DIR") + QStringLiteral("/plugin/integrationpluginubra.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject TestSpine::buildMetadata() const
{
    QFile file(qEnvironmentVariable("UBRA_PLUGIN_METADATA"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Where two metadata objects differ, as "path: a -> b".
static QStringList differences(const QJsonValue &a, const QJsonValue &b, const QString &where)
{
    // A key found on one side alone ends here too: value() gives Undefined for the missing one,
    // which is a different type from whatever the other side holds.
    if (a.type() != b.type())
        return {where + QStringLiteral(": type differs")};
    if (a.isObject()) {
        QStringList result;
        const QJsonObject x = a.toObject(), y = b.toObject();
        // Keys of both sides are joined, so that an added key is found as well as a removed one;
        // without removeDuplicates() a shared key would be reported twice.
        QStringList keys = x.keys() + y.keys();
        keys.removeDuplicates();
        // The name comes from the first object. Should the names themselves differ, the path still
        // shows the old one.
        QString name = x.value(QStringLiteral("name")).toString();
        for (const QString &key : keys)
            result += differences(x.value(key), y.value(key), where + QLatin1Char('.') + (name.isEmpty() ? key : name + QLatin1Char(':') + key));
        return result;
    }
    if (a.isArray()) {
        QStringList result;
        const QJsonArray x = a.toArray(), y = b.toArray();
        // Arrays of unequal length give one line and are not searched further, since after an
        // insertion the elements at equal positions no longer belong together.
        if (x.count() != y.count())
            return {where + QStringLiteral(": length differs")};
        for (int i = 0; i < x.count(); ++i)
            result += differences(x.at(i), y.at(i), where);
        return result;
    }
    if (a == b)
        return {};
    return {where + QStringLiteral(": ") + a.toVariant().toString() + QStringLiteral(" -> ") + b.toVariant().toString()};
}

// Blocks until the compiler ends, for at most 30 seconds, then hands over the process so that the
// caller can read exit code and output. The test object is its parent and deletes it; callers must
// not keep it longer than that.
QProcess *TestSpine::runCompiler(const QString &jsonFile, const QString &outputDir)
{
    auto *compiler = new QProcess(this);
    compiler->start(qEnvironmentVariable("UBRA_PLUGININFOCOMPILER"),
                    {jsonFile, QStringLiteral("--output"), outputDir + QStringLiteral("/plugininfo.h"),
                     QStringLiteral("--extern"), outputDir + QStringLiteral("/extern-plugininfo.h")});
    // Both headers go into outputDir, which the caller must have created.
    compiler->waitForFinished(30000);
    return compiler;
}

void TestSpine::metadataAndVersion()
{
    QPluginLoader loader(m_pluginFile);
    const QJsonObject json = loader.metaData();
    // The IID is how Qt ties the file to the plugin interface; className must agree with what
    // instance() really makes, which instanceIsSharedUntilDeleted() checks.
    QCOMPARE(json.value(QStringLiteral("IID")).toString(), QStringLiteral("io.nymea.IntegrationPlugin"));
    QCOMPARE(json.value(QStringLiteral("className")).toString(), QStringLiteral("IntegrationPluginUbra"));
    // The embedded metadata is the build's, and that is the committed JSON with nothing changed
    // but the type of maxChargingCurrent, where the platform wants another one.
    QVERIFY(!buildMetadata().isEmpty());
    QCOMPARE(json.value(QStringLiteral("MetaData")).toObject(), buildMetadata());
    const QStringList changed = differences(sourceMetadata(), buildMetadata(), QStringLiteral("metadata"));
    QStringList expected;
    // With uint as the platform's type the list stays empty and the build must equal the committed
    // file. With double it holds 32 lines, one per wallbox, in the order in which differences()
    // walks the array.
    if (platformType() != QLatin1String("uint")) {
        for (int n = 1; n <= 32; ++n)
            expected << QStringLiteral("metadata.ubra:vendors.ubra:thingClasses.wallbox%1:stateTypes.maxChargingCurrent:type: uint -> %2")
                            .arg(n).arg(platformType());
    }
    QCOMPARE(changed, expected);

    QCOMPARE(m_metadata.pluginName(), QStringLiteral("ubra"));
    QCOMPARE(m_metadata.pluginDisplayName(), QStringLiteral("UBRA"));
    QCOMPARE(m_metadata.vendors().count(), 1);
    QCOMPARE(m_metadata.vendors().first().displayName(), QStringLiteral("Hevelstrom"));
    const ThingClasses classes = m_metadata.thingClasses();
    // One gateway class and 32 wallbox classes. The gateway is at index 0 and wallbox n at index
    // n, an order that the loops in this and other tests rely on.
    QCOMPARE(classes.count(), 33);
    QCOMPARE(classes.first().name(), QStringLiteral("ubra"));
    // The gateway is found by discovery, while the wallbox classes below are created
    // automatically.
    QCOMPARE(classes.first().createMethods(), ThingClass::CreateMethods(ThingClass::CreateMethodDiscovery));
    // A wallbox declares its "connected" state as the platform's connectable interface, so that
    // the platform's apps show a wallbox whose backend is gone as not connected.
    const QJsonArray sourceClasses = sourceMetadata().value(QStringLiteral("vendors")).toArray().first().toObject()
            .value(QStringLiteral("thingClasses")).toArray();
    QCOMPARE(sourceClasses.first().toObject().value(QStringLiteral("interfaces")).toArray(), QJsonArray{QStringLiteral("gateway")});
    for (int n = 1; n <= 32; ++n) {
        QCOMPARE(classes.at(n).name(), QStringLiteral("wallbox%1").arg(n));
        QCOMPARE(classes.at(n).displayName(), QStringLiteral("Wallbox %1").arg(n));
        QCOMPARE(classes.at(n).createMethods(), ThingClass::CreateMethods(ThingClass::CreateMethodAuto));
        // The committed list is compared exactly, order included; of the list the platform parsed,
        // just the presence of "connectable" is required.
        QCOMPARE(sourceClasses.at(n).toObject().value(QStringLiteral("interfaces")).toArray(),
                 (QJsonArray{QStringLiteral("evcharger"), QStringLiteral("smartmeterconsumer"), QStringLiteral("connectable")}));
        QVERIFY(classes.at(n).interfaces().contains(QStringLiteral("connectable")));
    }

    // The plugin file reports the API version of the platform it was built for, through the
    // function type that platform's loader calls.
    QLibrary library(m_pluginFile);
    // decltype takes the function type from this platform's generated header, so the cast follows
    // the series' return type. Calling through a pointer with another return type would be
    // undefined behaviour.
    auto version = reinterpret_cast<decltype(&libnymea_api_version)>(library.resolve("libnymea_api_version"));
    QVERIFY2(version, qPrintable(library.errorString()));
    // QString's constructor takes either return type, a C string or a QString, so the comparison
    // needs no case for each series.
    const QString reported(version());
    QCOMPARE(reported, QString(libnymea_api_version()));
    // Three plain numbers with dots, such as "1.2.3"; an empty text or one with a suffix fails.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$")).match(reported).hasMatch(), qPrintable(reported));
}

// The platform's compiler takes the metadata only with the interface's type of
// maxChargingCurrent and refuses the other series' type, in either direction: the committed
// uint, the build's type and the other one.
void TestSpine::metadataTypeFollowsThePlatform_data()
{
    QTest::addColumn<QString>("type");
    // On a uint platform the rows are uint, uint, double; on a double platform uint, double, uint.
    // Either way at least one type is accepted and one refused.
    const QString other = platformType() == QLatin1String("uint") ? QStringLiteral("double") : QStringLiteral("uint");
    QTest::newRow("the committed type") << QStringLiteral("uint");
    QTest::newRow("the build's type") << platformType();
    QTest::newRow("the other series' type") << other;
}

void TestSpine::metadataTypeFollowsThePlatform()
{
    QFETCH(QString, type);
    // An empty type would make the rows and the expected messages meaningless, so a missing
    // environment variable fails here.
    QVERIFY(!platformType().isEmpty());
    QJsonObject json = sourceMetadata();
    QJsonArray vendors = json.value(QStringLiteral("vendors")).toArray();
    QJsonObject vendor = vendors.first().toObject();
    QJsonArray classes = vendor.value(QStringLiteral("thingClasses")).toArray();
    // Starts at 1 to leave out the gateway, which stands first and is no wallbox.
    for (int c = 1; c < classes.count(); ++c) {
        QJsonObject wallbox = classes.at(c).toObject();
        QJsonArray states = wallbox.value(QStringLiteral("stateTypes")).toArray();
        QJsonObject state = states.at(7).toObject();
        // Index 7 is fixed by hand, so name and old type are checked before the change: a
        // reordered state list fails here and does not get another state's type altered.
        QCOMPARE(state.value(QStringLiteral("name")).toString(), QStringLiteral("maxChargingCurrent"));
        QCOMPARE(state.value(QStringLiteral("type")).toString(), QStringLiteral("uint"));
        // QJson containers are values, so each changed copy has to be put back into its parent:
        // state into states, states into wallbox, and so on up to json. Leaving out one step would
        // send the unchanged metadata to the compiler.
        state.insert(QStringLiteral("type"), type);
        states.replace(7, state);
        wallbox.insert(QStringLiteral("stateTypes"), states);
        classes.replace(c, wallbox);
    }
    vendor.insert(QStringLiteral("thingClasses"), classes);
    vendors.replace(0, vendor);
    json.insert(QStringLiteral("vendors"), vendors);

    QTemporaryDir dir;
    QFile out(dir.path() + QStringLiteral("/metadata.json"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(json).toJson());
    // Closing flushes the buffered text; the compiler is another process and could otherwise read
    // a file cut short.
    out.close();
    QProcess *compiler = runCompiler(out.fileName(), dir.path());
    // Both channels are joined, so the checks do not depend on which of them the compiler writes
    // its messages to.
    const QString error = QString::fromUtf8(compiler->readAllStandardError() + compiler->readAllStandardOutput());
    if (type == platformType()) {
        QVERIFY2(compiler->exitCode() == 0, qPrintable(error));
        QVERIFY(QFile::exists(dir.path() + QStringLiteral("/plugininfo.h")));
    } else {
        // Exit code 2 stands for metadata that was read but refused; text that is not JSON ends
        // with 1, as the rows of compilerRefusesBrokenMetadata_data() show.
        QCOMPARE(compiler->exitCode(), 2);
        // The message names the metadata's type first and the interface's second, so a uint file
        // on a double platform gives "uint" != "double".
        QVERIFY2(error.contains(QStringLiteral("\"maxChargingCurrent\" has not matching type: \"%1\" != \"%2\"").arg(type, platformType())),
                 qPrintable(error));
        // A header left behind after a refusal could be picked up by a build as if it were good.
        QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/plugininfo.h")));
    }
}

void TestSpine::instanceIsSharedUntilDeleted()
{
    QPluginLoader loader(m_pluginFile);
    // QPointer turns null when the object is deleted, which is how the test sees the end of the
    // first instance.
    QPointer<QObject> first = loader.instance();
    QVERIFY2(first, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), first.data());
    QPluginLoader second(m_pluginFile);
    // Qt keeps one root object per plugin file, not per loader, so a second loader for the same
    // path must return the same one.
    QCOMPARE(second.instance(), first.data());

    // Deleting the shared object is allowed: Qt notices that it is gone, and the next instance()
    // call makes a new one.
    delete first.data();
    QVERIFY(first.isNull());
    // This object is left alive on purpose of no deletion here, and metacast(), which runs next,
    // gets it from its own loader.
    QObject *fresh = loader.instance();
    QVERIFY(fresh);
    QCOMPARE(QString::fromLatin1(fresh->metaObject()->className()), QStringLiteral("IntegrationPluginUbra"));
    auto *plugin = qobject_cast<IntegrationPlugin *>(fresh);
    QVERIFY(plugin);
    // The plugin comes without a parent; the thing manager becomes its parent later, as
    // platformLoaderTakesThePluginFile() checks.
    QCOMPARE(plugin->parent(), nullptr);
    // Two signals of its own, no slots, properties or enumerations.
    const QMetaObject *meta = fresh->metaObject();
    // Subtracting the offset leaves out what is inherited, so a new signal, slot or invokable
    // method in the plugin class changes this count. The two names below also depend on the order
    // of declaration.
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 2);
    QCOMPARE(meta->method(meta->methodOffset()).name(), QByteArray("checkAutoCreateFinished"));
    QCOMPARE(meta->method(meta->methodOffset() + 1).name(), QByteArray("missingBootNotification"));
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 0);
    QCOMPARE(meta->enumeratorCount() - meta->enumeratorOffset(), 0);
}

// Names that qt_metacast() must answer, from the class itself up through its bases, together with
// the interface id and one foreign name that must give null.
void TestSpine::metacast_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("answers");
    QTest::newRow("class name") << QByteArray("IntegrationPluginUbra") << true;
    QTest::newRow("interface id") << QByteArray("io.nymea.IntegrationPlugin") << true;
    QTest::newRow("base class") << QByteArray("IntegrationPlugin") << true;
    QTest::newRow("QObject") << QByteArray("QObject") << true;
    QTest::newRow("unrelated") << QByteArray("NetworkHandler") << false;
}

void TestSpine::metacast()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, answers);
    QPluginLoader loader(m_pluginFile);
    QObject *instance = loader.instance();
    QVERIFY(instance);
    void *cast = instance->qt_metacast(name.constData());
    QCOMPARE(cast != nullptr, answers);
    // For a class name the cast must give the object's own address; the interface id is compared
    // separately with what qobject_cast finds.
    if (answers && name != "io.nymea.IntegrationPlugin")
        QCOMPARE(cast, static_cast<void *>(instance));
    if (name == "io.nymea.IntegrationPlugin")
        QCOMPARE(cast, static_cast<void *>(qobject_cast<IntegrationPlugin *>(instance)));
}

// Puts what a param type says into one text line, so that a failed comparison shows the differing
// field. Ids are left out, because the same param has another id in each wallbox class.
static QStringList describe(const ParamTypes &paramTypes)
{
    QStringList lines;
    // The arg() with seven strings fills %1 to %7 in one pass, so a percent sign in one of these
    // texts is not replaced by the next; the two chained calls then fill %8 and %9.
    for (const ParamType &p : paramTypes)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(p.name(), p.displayName(), QString::number(p.type()),
                                                                    QString::number(p.unit()), p.defaultValue().toString(),
                                                                    p.minValue().toString(), p.maxValue().toString())
                 .arg(p.readOnly()).arg(p.inputType());
    return lines;
}

// The same for states, again without ids, with whether the value is cached and writable, its I/O
// type and its logging hint.
static QStringList describe(const StateTypes &stateTypes)
{
    QStringList lines;
    // I/O type and logging hint have their own small pattern, filled before it is appended, so its
    // %1 and %2 do not mix with the nine places of the first one.
    for (const StateType &s : stateTypes)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(s.name(), s.displayName(), QString::number(s.type()),
                                                                    QString::number(s.unit()), s.defaultValue().toString(),
                                                                    s.minValue().toString(), s.maxValue().toString())
                 .arg(s.cached()).arg(s.writable()) + QStringLiteral("|%1|%2").arg(s.ioType()).arg(s.suggestLogging());
    return lines;
}

// An action's params are described by the function above and joined with semicolons, so a
// difference in a param shows up in the action's line.
static QStringList describe(const ActionTypes &actionTypes)
{
    QStringList lines;
    for (const ActionType &a : actionTypes)
        lines << a.name() + QLatin1Char('|') + a.displayName() + QLatin1Char('|') + describe(a.paramTypes()).join(QLatin1Char(';'));
    return lines;
}

void TestSpine::wallboxClassesMatchTheFirst()
{
    const ThingClasses classes = m_metadata.thingClasses();
    // The first wallbox is the pattern: its counts and a few values are checked directly, and the
    // loop then needs to compare wallboxes 2 to 32 just with it.
    const ThingClass first = classes.at(1);
    QCOMPARE(describe(first.paramTypes()).count(), 2);
    QCOMPARE(describe(first.stateTypes()).count(), 14);
    QCOMPARE(describe(first.actionTypes()).count(), 2);
    // Fixes "timestamp" as the last of the 14 states, at index 13.
    QCOMPARE(first.stateTypes().at(13).name(), QStringLiteral("timestamp"));
    // Read as a number the default must be 0; idsNamesAndDefaults() holds the text in the
    // committed file to the epoch.
    QCOMPARE(first.stateTypes().at(13).defaultValue().toInt(), 0); // "1970-01-01 00:00:00"
    QCOMPARE(first.paramTypes().at(0).displayName(), QStringLiteral("Infrastructur ID"));
    for (int n = 2; n <= 32; ++n) {
        const ThingClass &other = classes.at(n);
        QCOMPARE(describe(other.paramTypes()), describe(first.paramTypes()));
        QCOMPARE(describe(other.stateTypes()), describe(first.stateTypes()));
        QCOMPARE(describe(other.actionTypes()), describe(first.actionTypes()));
        QCOMPARE(other.interfaces(), first.interfaces());
        // Everything compared above must be equal, but the class id must not be, or two wallbox
        // classes could not be told apart.
        QVERIFY(other.id() != first.id());
    }
}

void TestSpine::writableStatesShareTheirIds()
{
    // The set drops repeated ids while idCount counts them all, so equal totals at the end prove
    // that no id occurs twice.
    QSet<QUuid> ids;
    int idCount = 2; // plugin and vendor
    ids << m_metadata.pluginId() << m_metadata.vendors().first().id();
    for (const ThingClass &thingClass : m_metadata.thingClasses()) {
        ids << thingClass.id();
        ++idCount;
        // Discovery params have ids of their own and count too. A wallbox adds 2 params and 14
        // states here, 16 ids besides its class id.
        for (const ParamType &p : thingClass.paramTypes() + thingClass.discoveryParamTypes()) {
            ids << p.id();
            ++idCount;
        }
        for (const StateType &s : thingClass.stateTypes()) {
            ids << s.id();
            ++idCount;
        }
        // The gateway has no writable state and therefore no actions, so the checks on shared ids
        // do not apply to it.
        if (thingClass.name() == QLatin1String("ubra")) {
            QVERIFY(thingClass.actionTypes().isEmpty());
            continue;
        }
        QCOMPARE(thingClass.actionTypes().count(), 2);
        for (const QString &name : {QStringLiteral("power"), QStringLiteral("maxChargingCurrent")}) {
            const ActionType action = thingClass.actionTypes().findByName(name);
            const StateType state = thingClass.stateTypes().findByName(name);
            // A writable state, its action and the action's one param carry the same id. Action
            // ids are not put into the set for this reason, as they would look like duplicates.
            QVERIFY2(action.id() == state.id(), qPrintable(name));
            QCOMPARE(action.paramTypes().count(), 1);
            // ParamTypeId and StateTypeId are different C++ types, so both are turned into plain
            // QUuid before they are compared.
            QCOMPARE(QUuid(action.paramTypes().first().id()), QUuid(state.id()));
            QCOMPARE(action.paramTypes().first().displayName(), state.displayName());
        }
    }
    // Apart from the shared ids of writable states, every id is its own.
    QCOMPARE(idCount, 552);
    QCOMPARE(ids.count(), 552);
}

// The platform reads uuids in any case and with braces, and quietly turns a default that does
// not fit its type into a null value; these hold the committed metadata to the canonical form
// and to defaults that mean what they say. Names become parts of the generated C++ identifiers,
// which the platform's compiler does not check.
void TestSpine::idsNamesAndDefaults()
{
    const QRegularExpression canonicalId(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    int ids = 0;
    // Problems are collected and not failed at once, so one run lists every place that needs a
    // correction.
    QStringList problems;
    // Visits the whole JSON tree. It is a std::function because a lambda held in auto cannot call
    // itself by name; "where" grows along the way, as in "metadata.vendors[0].thingClasses[5]".
    std::function<void(const QJsonValue &, const QString &)> walk = [&](const QJsonValue &value, const QString &where) {
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            for (int i = 0; i < array.count(); ++i)
                walk(array.at(i), QStringLiteral("%1[%2]").arg(where).arg(i));
            return;
        }
        // Plain values end the recursion; the checks are made on the object that holds them.
        if (!value.isObject())
            return;
        const QJsonObject object = value.toObject();
        if (object.contains(QStringLiteral("id"))) {
            ++ids;
            if (!canonicalId.match(object.value(QStringLiteral("id")).toString()).hasMatch())
                problems << where + QStringLiteral(": id not in lower case without braces");
        }
        // An object without a name passes, but an empty name does not, since the pattern asks for
        // at least one character.
        if (object.contains(QStringLiteral("name")) && !identifier.match(object.value(QStringLiteral("name")).toString()).hasMatch())
            problems << where + QStringLiteral(": name not usable in a C++ identifier");
        if (object.contains(QStringLiteral("defaultValue"))) {
            const QJsonValue defaultValue = object.value(QStringLiteral("defaultValue"));
            // convert() changes the variant it is called on, so it works on this copy; it returns
            // false when, say, the text "abc" should become an int.
            QVariant converted = defaultValue.toVariant();
            if (object.value(QStringLiteral("unit")).toString() == QLatin1String("UnixTime") && defaultValue.isString()) {
                // A time written as text: the platform makes 0 of it, so it must be the epoch.
                QDateTime time = QDateTime::fromString(defaultValue.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                // fromString() reads the text as local time. setTimeSpec() keeps the clock reading
                // and calls it UTC; without it "1970-01-01 00:00:00" would be -3600 in a zone one
                // hour ahead of UTC.
                time.setTimeSpec(Qt::UTC);
                if (time.toSecsSinceEpoch() != 0)
                    problems << where + QStringLiteral(": a time default other than the epoch");
            } else if (!converted.convert(QVariant::nameToType(object.value(QStringLiteral("type")).toString().toLatin1().constData()))) {
                problems << where + QStringLiteral(": default does not fit the type");
            }
        }
        // Goes into each member whatever its key, so a new kind of entry with an id or a default
        // is checked without a change here.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            walk(it.value(), where + QLatin1Char('.') + it.key());
    };
    walk(sourceMetadata(), QStringLiteral("metadata"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // The same number as in writableStatesShareTheirIds(), here counted in the raw JSON: the
    // parser dropped none, and the actions of writable states have no "id" entry of their own.
    QCOMPARE(ids, 552);
}

void TestSpine::platformLoaderTakesThePluginFile()
{
    // The thing manager of nymead, pointed at the build's plugin folder, in a folder of its own.
    QTemporaryDir data;
    // The environment is set up before the manager is made, because the manager looks for plugins
    // and folders through it.
    CoreEnvironment::prepare(data.path());
    qputenv("NYMEA_PLUGINS_PATH", qgetenv("UBRA_PLUGIN_DIR"));
    qputenv("UBRA_API_TOKEN", "0f0e0d0c-0b0a-4908-8706-050403020100");
    qputenv("UBRA_SECRET_KEY_FILE", (data.path() + QStringLiteral("/keys/secret.key")).toUtf8());
    // InfluxDB is not there, and D-Bus on purpose not.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nLogEngine.info=false\nLogEngine.warning=false\nDBus.warning=false"));

    // Hardware and log engine are declared before the inner block, so they outlive the manager,
    // which holds on to both.
    PluginHarnessHardware hardware;
    std::unique_ptr<LogEngine> logEngine(CoreEnvironment::createLogEngine());
    {
        ThingManagerImplementation manager(&hardware, logEngine.get(), QLocale::c());
        // The manager reports loaded from the event loop, after its constructor has returned. The
        // spy is connected before that loop runs, and wait() keeps it running for up to 10
        // seconds.
        QSignalSpy loaded(&manager, &ThingManager::loaded);
        QVERIFY(loaded.wait(10000));
        // It passed the platform's API version check and metadata validation, and was made.
        QCOMPARE(manager.plugins().count(), 1);
        IntegrationPlugin *plugin = manager.plugin(m_metadata.pluginId());
        QVERIFY(plugin);
        QCOMPARE(QString::fromLatin1(plugin->metaObject()->className()), QStringLiteral("IntegrationPluginUbra"));
        // The manager is now the plugin's parent and deletes it at the end of the block.
        QCOMPARE(plugin->parent(), &manager);
        QCOMPARE(plugin->pluginName(), QStringLiteral("ubra"));
        QCOMPARE(manager.supportedThings().count(), 33);
        QCOMPARE(manager.supportedVendors().count(), 1);
        QVERIFY(manager.findThingClass(m_metadata.thingClasses().first().id()).isValid());
        // The loader caches each plugin's metadata: 1.8 in the user's cache folder, which SNAP
        // does not move, 1.15 in the core's cache folder.
        const QString cached = QStringLiteral("/plugininfo/%1.cache").arg(m_metadata.pluginId().toString(QUuid::WithoutBraces));
        bool found = false;
        for (const QString &folder : {data.path() + QStringLiteral("/cache"), CoreEnvironment::cachePath()}) {
            // Searched with subfolders, since the platform may put folders of its own between the
            // cache folder and "plugininfo"; finding the file in one of the two places is enough.
            QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                if (files.next().endsWith(cached))
                    found = true;
            }
        }
        QVERIFY2(found, qPrintable(cached));
    }
    // Objects given to deleteLater() while the manager was taken down are deleted now, while
    // hardware and log engine still exist. No event loop runs here that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestSpine::generatedConstantsAndTranslations()
{
    QTemporaryDir dir;
    QProcess *compiler = runCompiler(qEnvironmentVariable("UBRA_PLUGIN_METADATA"), dir.path());
    QCOMPARE(compiler->exitStatus(), QProcess::NormalExit);
    // The exit status is checked first, because after a crash the exit code means nothing.
    QVERIFY2(compiler->exitCode() == 0, compiler->readAllStandardError().constData());

    QFile header(dir.path() + QStringLiteral("/plugininfo.h"));
    QVERIFY(header.open(QIODevice::ReadOnly));
    const QString definitions = QString::fromUtf8(header.readAll());
    QFile externHeader(dir.path() + QStringLiteral("/extern-plugininfo.h"));
    QVERIFY(externHeader.open(QIODevice::ReadOnly));
    const QString declarations = QString::fromUtf8(externHeader.readAll());

    // MultilineOption lets ^ match at each line start. The 552 ids give one declaration each, and
    // each of the 32 wallboxes adds 2 actions and 2 action params: 552 + 128 = 680.
    QCOMPARE(declarations.count(QRegularExpression(QStringLiteral("^extern "), QRegularExpression::MultilineOption)), 680);
    QVERIFY(declarations.contains(QStringLiteral("Q_DECLARE_LOGGING_CATEGORY(dcUbra)")));
    // Samples of each kind of constant. The plugin's sources use these names, which are built from
    // the metadata's: class wallbox1, action maxChargingCurrent and its param of the same name
    // give wallbox1MaxChargingCurrentActionMaxChargingCurrentParamTypeId.
    for (const QString &name : {QStringLiteral("PluginId pluginId;"), QStringLiteral("VendorId ubraVendorId;"),
                                QStringLiteral("ThingClassId ubraThingClassId;"), QStringLiteral("ThingClassId wallbox7ThingClassId;"),
                                QStringLiteral("ParamTypeId ubraThingBackendUrlParamTypeId;"),
                                QStringLiteral("ParamTypeId ubraDiscoveryGroupSecretParamTypeId;"),
                                QStringLiteral("ParamTypeId wallbox1ThingInfraIDParamTypeId;"),
                                QStringLiteral("ParamTypeId wallbox1ThingMaxAllowedCurrentParamTypeId;"),
                                QStringLiteral("StateTypeId ubraConnectedStateTypeId;"),
                                QStringLiteral("StateTypeId wallbox1TotalEnergyConsumedStateTypeId;"),
                                QStringLiteral("ActionTypeId wallbox7PowerActionTypeId;"),
                                QStringLiteral("ParamTypeId wallbox1MaxChargingCurrentActionMaxChargingCurrentParamTypeId;")})
        QVERIFY2(declarations.contains(QStringLiteral("extern ") + name), qPrintable(name));

    // The definitions, the API version the plugin file reports and its logging category.
    const QString gatewayId = m_metadata.thingClasses().first().id().toString();
    QVERIFY(definitions.contains(QStringLiteral("ThingClassId ubraThingClassId = ThingClassId(\"%1\");").arg(gatewayId)));
    QVERIFY(definitions.contains(QStringLiteral("libnymea_api_version()")));
    // The version is looked for as a quoted text, which holds for both return types of the
    // function.
    QVERIFY(definitions.contains(QStringLiteral("\"%1\"").arg(QString(libnymea_api_version()))));
    QVERIFY(definitions.contains(QStringLiteral("Q_LOGGING_CATEGORY(dcUbra, \"Ubra\")")));

    QStringList texts;
    // Captures the text of each entry in the context "ubra"; repeated texts are kept, as the
    // counts below need them.
    const QRegularExpression entry(QStringLiteral("QT_TRANSLATE_NOOP\\(\"ubra\", \"([^\"]*)\"\\)"));
    auto matches = entry.globalMatch(definitions);
    while (matches.hasNext())
        texts << matches.next().captured(1);
    // As many texts as declared ids, because each class, state, action and param brings its
    // display name even when another one has the same.
    QCOMPARE(texts.count(), 680);
    QCOMPARE(texts.first(), QStringLiteral("Active power"));
    QCOMPARE(texts.last(), QStringLiteral("Wallbox 9"));
    QStringList sorted = texts;
    // Sorting compares character by character, not by number, so "Wallbox 9" comes after "Wallbox
    // 32" and is the last text.
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(texts, sorted);
    QVERIFY(!texts.contains(QStringLiteral("Connected changed")));
    // The action's own name occurs once per wallbox; the state's name occurs twice, since the
    // action's param takes it over: 2 x 32 = 64.
    QCOMPARE(texts.count(QStringLiteral("Set charging enabled")), 32);
    QCOMPARE(texts.count(QStringLiteral("Charging enabled")), 64); // the state and its action's param
}

// Each row breaks the real metadata in one place (by default the state "maxChargingCurrent",
// stateTypes[7] of wallbox5); the platform's compiler must refuse it, say where, and write no
// header.
void TestSpine::compilerRefusesBrokenMetadata_data()
{
    // The mutation is a key that the test body turns into a change; a key it does not know would
    // leave the metadata intact and the row would fail on the exit code.
    QTest::addColumn<QString>("mutation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("where");   // the type named in the message, besides "wallbox5"
    QTest::newRow("uuid used twice") << "duplicate-id" << 2 << "has duplicate UUID" << "\"maxChargingCurrent\"";
    QTest::newRow("not a uuid") << "not-a-uuid" << 2 << "has invalid UUID: not-a-uuid" << "\"maxChargingCurrent\"";
    QTest::newRow("param without id") << "param-without-id" << 2 << "Missing fields: \"id\"" << "";
    QTest::newRow("writable state without action name") << "no-action-name" << 2
                                                        << "does not define the displayNameAction property" << "\"maxChargingCurrent\"";
    // "decimal" is no type at all, while "float" in the next row is one that neither platform
    // series wants for this state, so each row reaches a different check of the compiler.
    QTest::newRow("unknown type") << "unknown-type" << 2 << "has invalid type: \"decimal\"" << "\"state\"";
    QTest::newRow("type the interface does not allow") << "interface-type" << 2
                                                       << QStringLiteral("has not matching type: \"float\" != \"%1\"").arg(platformType())
                                                       << "\"maxChargingCurrent\"";
    QTest::newRow("state renamed away from the interface") << "bad-name" << 2 << "doesn't implement state \"maxChargingCurrent\"" << "";
    QTest::newRow("phase count from 0") << "phase-count-from-0" << 2 << "has not matching minimum value" << "\"phaseCount\"";
    QTest::newRow("unknown interface") << "unknown-interface" << 2 << "uses non-existing interface \"nosuchinterface\"" << "";
    QTest::newRow("unknown create method") << "unknown-create-method" << 2 << "\"sometimes\"" << "";
    // The one row with exit code 1: the compiler stops before it looks at any metadata.
    QTest::newRow("not JSON") << "not-json" << 1 << "JSON parsing failed" << "";
}

void TestSpine::compilerRefusesBrokenMetadata()
{
    QFETCH(QString, mutation);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QFETCH(QString, where);
    // Starts from the build's JSON, which the platform's compiler accepts in
    // generatedConstantsAndTranslations(), so a refusal comes from the mutation. The committed
    // uint would already be refused on a double platform.
    QJsonObject json = buildMetadata();
    QJsonArray vendors = json.value(QStringLiteral("vendors")).toArray();
    QJsonObject vendor = vendors.first().toObject();
    QJsonArray classes = vendor.value(QStringLiteral("thingClasses")).toArray();
    QJsonObject wallbox = classes.at(5).toObject();
    QJsonArray states = wallbox.value(QStringLiteral("stateTypes")).toArray();
    QJsonObject state = states.at(7).toObject(); // maxChargingCurrent
    // The gateway's class id, used by the duplicate-id row: valid in form, but already taken.
    const QString firstId = classes.at(0).toObject().value(QStringLiteral("id")).toString();
    // Finds a state by name and gives -1 when there is none. It captures states by reference and
    // so sees later changes to it.
    auto stateNamed = [&states](const QString &name) {
        for (int i = 0; i < states.count(); ++i) {
            if (states.at(i).toObject().value(QStringLiteral("name")).toString() == name)
                return i;
        }
        return -1;
    };
    // Changes one field of a state other than the prepared maxChargingCurrent, writing the altered
    // copy back into states.
    auto changeState = [&states, &stateNamed](const QString &name, const QString &key, const QJsonValue &value) {
        const int index = stateNamed(name);
        QJsonObject other = states.at(index).toObject();
        other.insert(key, value);
        states.replace(index, other);
    };

    // These mutations work on the copy of maxChargingCurrent; for the other rows it goes back into
    // the list unchanged.
    if (mutation == QLatin1String("duplicate-id"))
        state.insert(QStringLiteral("id"), firstId);
    else if (mutation == QLatin1String("not-a-uuid"))
        state.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
    else if (mutation == QLatin1String("no-action-name"))
        state.remove(QStringLiteral("displayNameAction"));
    else if (mutation == QLatin1String("interface-type"))
        state.insert(QStringLiteral("type"), QStringLiteral("float"));
    else if (mutation == QLatin1String("bad-name"))
        state.insert(QStringLiteral("name"), QStringLiteral("max-current"));
    states.replace(7, state);
    if (mutation == QLatin1String("unknown-type"))
        changeState(QStringLiteral("state"), QStringLiteral("type"), QStringLiteral("decimal"));
    else if (mutation == QLatin1String("phase-count-from-0"))
        changeState(QStringLiteral("phaseCount"), QStringLiteral("minValue"), 0);
    // Has to come after the last change to states, because the wallbox receives a copy and would
    // miss later ones.
    wallbox.insert(QStringLiteral("stateTypes"), states);
    if (mutation == QLatin1String("param-without-id")) {
        QJsonArray params = wallbox.value(QStringLiteral("paramTypes")).toArray();
        QJsonObject param = params.first().toObject();
        param.remove(QStringLiteral("id"));
        params.replace(0, param);
        wallbox.insert(QStringLiteral("paramTypes"), params);
    } else if (mutation == QLatin1String("unknown-interface")) {
        wallbox.insert(QStringLiteral("interfaces"), QJsonArray{QStringLiteral("evcharger"), QStringLiteral("nosuchinterface")});
    } else if (mutation == QLatin1String("unknown-create-method")) {
        wallbox.insert(QStringLiteral("createMethods"), QJsonArray{QStringLiteral("sometimes")});
    }
    classes.replace(5, wallbox);
    vendor.insert(QStringLiteral("thingClasses"), classes);
    vendors.replace(0, vendor);
    json.insert(QStringLiteral("vendors"), vendors);

    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/broken.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // For not-json the prepared document is dropped and an object that breaks off after its first
    // key is written.
    out.write(mutation == QLatin1String("not-json") ? QByteArray("{ \"name\": ") : QJsonDocument(json).toJson());
    out.close();

    // The output folder must exist, or a missing header would prove nothing about the refusal. It
    // is separate from the folder of the input.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
    QProcess *compiler = runCompiler(file, dir.path() + QStringLiteral("/out"));
    // A crash would also leave no header, so the compiler must have ended by itself with the
    // expected code.
    QCOMPARE(compiler->exitStatus(), QProcess::NormalExit);
    QCOMPARE(compiler->exitCode(), exitCode);
    const QString error = QString::fromUtf8(compiler->readAllStandardError() + compiler->readAllStandardOutput());
    QVERIFY2(error.contains(file), qPrintable(error));
    QVERIFY2(error.contains(expected), qPrintable(error));
    // Unparsable text has no classes to name, and the message on a param without id is not
    // required to name its class.
    if (mutation != QLatin1String("not-json") && mutation != QLatin1String("param-without-id"))
        QVERIFY2(error.contains(QStringLiteral("\"wallbox5\"")), qPrintable(error));
    if (!where.isEmpty())
        QVERIFY2(error.contains(where), qPrintable(error));
    // Neither header may be written, not even the declarations alone.
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/out/plugininfo.h")));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/out/extern-plugininfo.h")));
}

// Uses a QCoreApplication, so the tests run without a display. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSpine)
#include "tst_spine.moc"
