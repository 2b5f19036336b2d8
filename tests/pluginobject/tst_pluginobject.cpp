// SPDX-License-Identifier: GPL-3.0-or-later
#include "integrationpluginubra.h"
#include "plugininfo.h"
#include "plugininspector.h"

#include <QtTest>

class TestPluginObject : public QObject
{
    Q_OBJECT

private slots:
    void freshObjectHoldsNothing();
    void initFillsTablesAndPool();
    void secondInitResetsThePool();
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

QTEST_GUILESS_MAIN(TestPluginObject)
#include "tst_pluginobject.moc"
