// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the built plugin file through the real loader and checks what it offers, and checks
// that the metadata generator refuses broken metadata.
#include "integrationplugin.h"
#include "pluginmetadata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>
#include <QPluginLoader>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestSpine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void metadataAndVersion();
    void instanceIsSharedUntilDeleted();
    void metacast_data();
    void metacast();
    void wallboxClassesMatchTheFirst();
    void writableStatesShareTheirIds();
    void generatedConstantsAndTranslations();
    void generatorRefusesBrokenMetadata_data();
    void generatorRefusesBrokenMetadata();

private:
    QJsonObject sourceMetadata() const;
    QString m_pluginFile;
    PluginMetadata m_metadata;
};

void TestSpine::initTestCase()
{
    m_pluginFile = qEnvironmentVariable("UBRA_PLUGIN_DIR") + QStringLiteral("/libnymea_integrationpluginubra.so");
    QVERIFY2(QFile::exists(m_pluginFile), qPrintable(m_pluginFile));
    QPluginLoader loader(m_pluginFile);
    const QJsonObject json = loader.metaData();
    m_metadata = PluginMetadata::fromJson(json.value(QStringLiteral("MetaData")).toObject());
    QVERIFY2(m_metadata.isValid(), qPrintable(m_metadata.errorText()));
}

QJsonObject TestSpine::sourceMetadata() const
{
    QFile file(qEnvironmentVariable("UBRA_SOURCE_DIR") + QStringLiteral("/plugin/integrationpluginubra.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

void TestSpine::metadataAndVersion()
{
    QPluginLoader loader(m_pluginFile);
    const QJsonObject json = loader.metaData();
    QCOMPARE(json.value(QStringLiteral("IID")).toString(), QStringLiteral("io.nymea.IntegrationPlugin"));
    QCOMPARE(json.value(QStringLiteral("className")).toString(), QStringLiteral("IntegrationPluginUbra"));
    // The embedded metadata is the committed JSON, unchanged.
    QCOMPARE(json.value(QStringLiteral("MetaData")).toObject(), sourceMetadata());

    QCOMPARE(m_metadata.pluginName(), QStringLiteral("ubra"));
    QCOMPARE(m_metadata.pluginDisplayName(), QStringLiteral("UBRA"));
    QCOMPARE(m_metadata.vendors().count(), 1);
    QCOMPARE(m_metadata.vendors().first().displayName, QStringLiteral("Hevelstrom"));
    const ThingClasses classes = m_metadata.thingClasses();
    QCOMPARE(classes.count(), 33);
    QCOMPARE(classes.first().name, QStringLiteral("ubra"));
    QCOMPARE(classes.first().createMethods, QStringList{QStringLiteral("discovery")});
    for (int n = 1; n <= 32; ++n) {
        QCOMPARE(classes.at(n).name, QStringLiteral("wallbox%1").arg(n));
        QCOMPARE(classes.at(n).displayName, QStringLiteral("Wallbox %1").arg(n));
        QCOMPARE(classes.at(n).createMethods, QStringList{QStringLiteral("auto")});
    }

    QLibrary library(m_pluginFile);
    using VersionFunction = QString (*)();
    auto version = reinterpret_cast<VersionFunction>(library.resolve("libnymea_api_version"));
    QVERIFY(version);
    QCOMPARE(version(), QStringLiteral("7.4.0"));
}

void TestSpine::instanceIsSharedUntilDeleted()
{
    QPluginLoader loader(m_pluginFile);
    QPointer<QObject> first = loader.instance();
    QVERIFY2(first, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), first.data());
    QPluginLoader second(m_pluginFile);
    QCOMPARE(second.instance(), first.data());

    delete first.data();
    QVERIFY(first.isNull());
    QObject *fresh = loader.instance();
    QVERIFY(fresh);
    QCOMPARE(QString::fromLatin1(fresh->metaObject()->className()), QStringLiteral("IntegrationPluginUbra"));
    auto *plugin = qobject_cast<IntegrationPlugin *>(fresh);
    QVERIFY(plugin);
    // Two signals of its own, no slots, properties or enumerations.
    const QMetaObject *meta = fresh->metaObject();
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 2);
    QCOMPARE(meta->method(meta->methodOffset()).name(), QByteArray("checkAutoCreateFinished"));
    QCOMPARE(meta->method(meta->methodOffset() + 1).name(), QByteArray("missingBootNotification"));
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 0);
    QCOMPARE(meta->enumeratorCount() - meta->enumeratorOffset(), 0);
}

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
    if (answers && name != "io.nymea.IntegrationPlugin")
        QCOMPARE(cast, static_cast<void *>(instance));
    if (name == "io.nymea.IntegrationPlugin")
        QCOMPARE(cast, static_cast<void *>(qobject_cast<IntegrationPlugin *>(instance)));
}

static QStringList describe(const ParamTypes &paramTypes)
{
    QStringList lines;
    for (const ParamType &p : paramTypes)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8").arg(p.name, p.displayName, QString::number(p.type), p.unit,
                                                                 p.defaultValue.toString(), p.minValue.toString(),
                                                                 p.maxValue.toString()).arg(p.readOnly);
    return lines;
}

static QStringList describe(const StateTypes &stateTypes)
{
    QStringList lines;
    for (const StateType &s : stateTypes)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(s.name, s.displayName, QString::number(s.type), s.unit,
                                                                    s.defaultValue.toString(), s.minValue.toString(),
                                                                    s.maxValue.toString(), s.displayNameEvent)
                 .arg(s.displayNameAction) + QStringLiteral("|%1|%2").arg(s.cached).arg(s.writable);
    return lines;
}

void TestSpine::wallboxClassesMatchTheFirst()
{
    const ThingClasses classes = m_metadata.thingClasses();
    const ThingClass first = classes.at(1);
    QCOMPARE(describe(first.paramTypes).count(), 2);
    QCOMPARE(describe(first.stateTypes).count(), 14);
    QCOMPARE(first.stateTypes.at(13).name, QStringLiteral("timestamp"));
    QCOMPARE(first.stateTypes.at(13).defaultValue.toInt(), 0); // "1970-01-01 00:00:00"
    QCOMPARE(first.paramTypes.at(0).displayName, QStringLiteral("Infrastructur ID"));
    for (int n = 2; n <= 32; ++n) {
        const ThingClass &other = classes.at(n);
        QCOMPARE(describe(other.paramTypes), describe(first.paramTypes));
        QCOMPARE(describe(other.stateTypes), describe(first.stateTypes));
        QCOMPARE(other.interfaces, first.interfaces);
        QVERIFY(other.id != first.id);
    }
}

void TestSpine::writableStatesShareTheirIds()
{
    QSet<QUuid> ids;
    int idCount = 2; // plugin and vendor
    ids << m_metadata.pluginId() << m_metadata.vendors().first().id;
    for (const ThingClass &thingClass : m_metadata.thingClasses()) {
        ids << thingClass.id;
        ++idCount;
        for (const ParamType &p : thingClass.paramTypes + thingClass.discoveryParamTypes) {
            ids << p.id;
            ++idCount;
        }
        for (const StateType &s : thingClass.stateTypes) {
            ids << s.id;
            ++idCount;
        }
        if (thingClass.name == QLatin1String("ubra")) {
            QVERIFY(thingClass.actionTypes.isEmpty());
            continue;
        }
        QCOMPARE(thingClass.actionTypes.count(), 2);
        for (const QString &name : {QStringLiteral("power"), QStringLiteral("maxChargingCurrent")}) {
            const ActionType action = thingClass.actionTypes.at(thingClass.actionTypeIndex(name));
            const StateType state = thingClass.stateTypes.at(thingClass.stateTypeIndex(name));
            QCOMPARE(QUuid(action.id), QUuid(state.id));
            QCOMPARE(action.paramTypes.count(), 1);
            QCOMPARE(QUuid(action.paramTypes.first().id), QUuid(state.id));
            QCOMPARE(action.paramTypes.first().displayName, state.displayName);
        }
    }
    // Apart from the shared ids of writable states, every id is its own.
    QCOMPARE(idCount, 552);
    QCOMPARE(ids.count(), 552);
}

void TestSpine::generatedConstantsAndTranslations()
{
    QTemporaryDir dir;
    QProcess generator;
    generator.start(qEnvironmentVariable("UBRA_PLUGININFO"),
                    {qEnvironmentVariable("UBRA_SOURCE_DIR") + QStringLiteral("/plugin/integrationpluginubra.json"), dir.path()});
    QVERIFY(generator.waitForFinished(30000));
    QCOMPARE(generator.exitCode(), 0);

    QFile header(dir.path() + QStringLiteral("/plugininfo.h"));
    QVERIFY(header.open(QIODevice::ReadOnly));
    const QString declarations = QString::fromUtf8(header.readAll());
    QFile source(dir.path() + QStringLiteral("/plugininfo.cpp"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString definitions = QString::fromUtf8(source.readAll());

    QCOMPARE(declarations.count(QStringLiteral("extern const ")), 680);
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
        QVERIFY2(declarations.contains(QStringLiteral("extern const ") + name), qPrintable(name));

    const QString gatewayId = m_metadata.thingClasses().first().id.toString();
    QVERIFY(definitions.contains(QStringLiteral("const ThingClassId ubraThingClassId(\"%1\");").arg(gatewayId)));

    QStringList texts;
    const QRegularExpression entry(QStringLiteral("QT_TRANSLATE_NOOP\\(\"IntegrationPluginUbra\", \"([^\"]*)\"\\)"));
    auto matches = entry.globalMatch(definitions);
    while (matches.hasNext())
        texts << matches.next().captured(1);
    QCOMPARE(texts.count(), 680);
    QCOMPARE(texts.first(), QStringLiteral("Active power"));
    QCOMPARE(texts.last(), QStringLiteral("Wallbox 9"));
    QStringList sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(texts, sorted);
    QVERIFY(!texts.contains(QStringLiteral("Connected changed")));
    QCOMPARE(texts.count(QStringLiteral("Set charging enabled")), 32);
    QCOMPARE(texts.count(QStringLiteral("Charging enabled")), 64); // the state and its action's param
}

// Each row breaks the real metadata in one place; the generator must refuse it and say where.
void TestSpine::generatorRefusesBrokenMetadata_data()
{
    QTest::addColumn<QString>("mutation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("uuid used twice") << "duplicate-id" << "is used twice";
    QTest::newRow("upper-case uuid") << "upper-case-id" << "lower case without braces";
    QTest::newRow("uuid in braces") << "braced-id" << "lower case without braces";
    QTest::newRow("writable state without action name") << "no-action-name" << "\"displayNameAction\"";
    QTest::newRow("unknown type") << "unknown-type" << "unknown type \"float\"";
    QTest::newRow("default of the wrong type") << "bad-default" << "\"defaultValue\"";
    QTest::newRow("name not an identifier") << "bad-name" << "cannot be part of a C++ identifier";
    QTest::newRow("not JSON") << "not-json" << "not valid JSON";
}

void TestSpine::generatorRefusesBrokenMetadata()
{
    QFETCH(QString, mutation);
    QFETCH(QString, expected);
    QJsonObject json = sourceMetadata();
    QJsonArray vendors = json.value(QStringLiteral("vendors")).toArray();
    QJsonObject vendor = vendors.first().toObject();
    QJsonArray classes = vendor.value(QStringLiteral("thingClasses")).toArray();
    QJsonObject wallbox = classes.at(5).toObject();
    QJsonArray states = wallbox.value(QStringLiteral("stateTypes")).toArray();
    QJsonObject state = states.at(7).toObject(); // maxChargingCurrent
    const QString firstId = classes.at(0).toObject().value(QStringLiteral("id")).toString();

    if (mutation == QLatin1String("duplicate-id"))
        state.insert(QStringLiteral("id"), firstId);
    else if (mutation == QLatin1String("upper-case-id"))
        state.insert(QStringLiteral("id"), state.value(QStringLiteral("id")).toString().toUpper());
    else if (mutation == QLatin1String("braced-id"))
        state.insert(QStringLiteral("id"), QLatin1Char('{') + state.value(QStringLiteral("id")).toString() + QLatin1Char('}'));
    else if (mutation == QLatin1String("no-action-name"))
        state.remove(QStringLiteral("displayNameAction"));
    else if (mutation == QLatin1String("unknown-type"))
        state.insert(QStringLiteral("type"), QStringLiteral("float"));
    else if (mutation == QLatin1String("bad-default"))
        state.insert(QStringLiteral("defaultValue"), QStringLiteral("sixteen"));
    else if (mutation == QLatin1String("bad-name"))
        state.insert(QStringLiteral("name"), QStringLiteral("max-current"));
    states.replace(7, state);
    wallbox.insert(QStringLiteral("stateTypes"), states);
    classes.replace(5, wallbox);
    vendor.insert(QStringLiteral("thingClasses"), classes);
    vendors.replace(0, vendor);
    json.insert(QStringLiteral("vendors"), vendors);

    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/broken.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(mutation == QLatin1String("not-json") ? QByteArray("{ \"name\": ") : QJsonDocument(json).toJson());
    out.close();

    QProcess generator;
    generator.start(qEnvironmentVariable("UBRA_PLUGININFO"), {file, dir.path() + QStringLiteral("/out")});
    QVERIFY(generator.waitForFinished(30000));
    QCOMPARE(generator.exitCode(), 1);
    const QString error = QString::fromUtf8(generator.readAllStandardError());
    QVERIFY2(error.contains(file), qPrintable(error));
    QVERIFY2(error.contains(expected), qPrintable(error));
    if (mutation != QLatin1String("not-json") && mutation != QLatin1String("bad-name"))
        QVERIFY2(error.contains(QStringLiteral("\"wallbox5\"")) && error.contains(QStringLiteral("stateTypes[7]")), qPrintable(error));
    QVERIFY(!QFile::exists(dir.path() + QStringLiteral("/out/plugininfo.h")));
}

QTEST_GUILESS_MAIN(TestSpine)
#include "tst_spine.moc"
