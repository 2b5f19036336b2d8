// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin object itself: construction, init() and the wallbox class slot pool, on its own
// and as the platform's thing manager holds it after taking it in.
#include "extern-plugininfo.h"
#include "integrationpluginubra.h"
#include "pluginharness.h"
#include "plugininspector.h"

#include <integrations/thingmanagerimplementation.h>

#include <QFileInfo>
#include <QtTest>

class TestPluginObject : public QObject
{
    Q_OBJECT

private slots:
    void freshObjectHoldsNothing();
    void initFillsTablesAndPool();
    void secondInitResetsThePool();
    void asTheCoreHoldsIt();
};

void TestPluginObject::freshObjectHoldsNothing()
{
    IntegrationPluginUbra object;
    PluginInspector plugin(&object);
    QCOMPARE(object.parent(), nullptr);
    QCOMPARE(plugin.lastActionTime(), 0);
    QCOMPARE(plugin.networkHandler(), nullptr);
    QCOMPARE(plugin.pluginTimer(), nullptr);
    QCOMPARE(plugin.chargeLimitTimer(), nullptr);
    QVERIFY(plugin.infraIdParamTypeIds().isEmpty());
    QVERIFY(plugin.maxAllowedCurrentParamTypeIds().isEmpty());
    QVERIFY(plugin.availableClassIds().isEmpty());
    QVERIFY(plugin.wallboxes().isEmpty());
    QVERIFY(plugin.chargeLimits().isEmpty());
    QVERIFY(object.findChildren<QObject *>().isEmpty());
}

void TestPluginObject::initFillsTablesAndPool()
{
    IntegrationPluginUbra object;
    PluginInspector plugin(&object);
    object.init();
    QCOMPARE(plugin.infraIdParamTypeIds().count(), 32);
    QCOMPARE(plugin.maxAllowedCurrentParamTypeIds().count(), 32);
    QCOMPARE(plugin.availableClassIds().count(), 32);
    for (const QString &slot : plugin.availableClassIds())
        QCOMPARE(slot, QStringLiteral("available"));
    QCOMPARE(plugin.infraIdParamTypeIds().value(wallbox7ThingClassId), wallbox7ThingInfraIDParamTypeId);
    QCOMPARE(plugin.maxAllowedCurrentParamTypeIds().value(wallbox7ThingClassId), wallbox7ThingMaxAllowedCurrentParamTypeId);
    QCOMPARE(plugin.infraIdParamTypeIds().value(wallbox32ThingClassId), wallbox32ThingInfraIDParamTypeId);
    // The gateway is no slot, and looking up its param types gives null ids.
    QVERIFY(!plugin.availableClassIds().contains(ubraThingClassId));
    QVERIFY(plugin.infraIdParamTypeIds().value(ubraThingClassId).isNull());
    QVERIFY(plugin.maxAllowedCurrentParamTypeIds().value(ubraThingClassId).isNull());
    QVERIFY(plugin.infraIdParamTypeIds().value(ThingClassId()).isNull());
    // init() starts nothing.
    QCOMPARE(plugin.networkHandler(), nullptr);
    QCOMPARE(plugin.pluginTimer(), nullptr);
    QCOMPARE(plugin.chargeLimitTimer(), nullptr);
}

void TestPluginObject::secondInitResetsThePool()
{
    IntegrationPluginUbra object;
    PluginInspector plugin(&object);
    object.init();
    plugin.setSlot(wallbox3ThingClassId, QStringLiteral("used"));
    plugin.setSlot(wallbox30ThingClassId, QStringLiteral("used"));
    object.init();
    QCOMPARE(plugin.infraIdParamTypeIds().count(), 32);
    QCOMPARE(plugin.maxAllowedCurrentParamTypeIds().count(), 32);
    QCOMPARE(plugin.availableClassIds().count(), 32);
    for (const QString &slot : plugin.availableClassIds())
        QCOMPARE(slot, QStringLiteral("available"));
}

void TestPluginObject::asTheCoreHoldsIt()
{
    PluginHarness harness;
    IntegrationPluginUbra *object = harness.plugin();
    PluginInspector plugin(object);
    // The core owns it, knows it by the id of its metadata and has called init() once.
    QCOMPARE(object->parent(), harness.manager());
    QCOMPARE(harness.manager()->plugins().count(), 1);
    QCOMPARE(harness.manager()->plugins().first(), object);
    QCOMPARE(object->pluginId(), pluginId);
    QCOMPARE(object->pluginName(), QStringLiteral("ubra"));
    QCOMPARE(object->supportedThings().count(), 33);
    QCOMPARE(plugin.availableClassIds().count(), 32);
    for (const QString &slot : plugin.availableClassIds())
        QCOMPARE(slot, QStringLiteral("available"));
    QCOMPARE(plugin.infraIdParamTypeIds().count(), 32);
    QCOMPARE(plugin.maxAllowedCurrentParamTypeIds().count(), 32);
    // Nothing runs before the first thing: no client, no timers, no things.
    QCOMPARE(plugin.networkHandler(), nullptr);
    QCOMPARE(plugin.pluginTimer(), nullptr);
    QCOMPARE(plugin.chargeLimitTimer(), nullptr);
    QVERIFY(harness.things().isEmpty());
    // Its storage is the platform's file for this plugin id, in the core's settings folder.
    QCOMPARE(plugin.storage()->fileName(), QFileInfo(harness.dataPath()).absoluteFilePath()
             + QStringLiteral("/pluginconfig-%1.conf").arg(pluginId.toString(QUuid::WithoutBraces)));
    QVERIFY(harness.log.contains(QStringLiteral("D: Initialize UBRA Plugin.")));
}

QTEST_GUILESS_MAIN(TestPluginObject)
#include "tst_pluginobject.moc"
