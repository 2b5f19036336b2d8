// SPDX-License-Identifier: GPL-3.0-or-later
#include "integrationpluginubra.h"
#include "plugininfo.h"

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
    IntegrationPluginUbra plugin;
    QCOMPARE(plugin.parent(), nullptr);
    QCOMPARE(plugin.m_lastActionTime, 0);
    QCOMPARE(plugin.m_networkHandler, nullptr);
    QCOMPARE(plugin.m_pluginTimer, nullptr);
    QCOMPARE(plugin.m_chargeLimitTimer, nullptr);
    QVERIFY(plugin.m_infraIdParamTypeIds.isEmpty());
    QVERIFY(plugin.m_maxAllowedCurrentParamTypeIds.isEmpty());
    QVERIFY(plugin.m_availableClassIds.isEmpty());
    QVERIFY(plugin.m_wallboxes.isEmpty());
    QVERIFY(plugin.m_chargeLimits.isEmpty());
    QVERIFY(plugin.findChildren<QObject *>().isEmpty());
}

void TestPluginObject::initFillsTablesAndPool()
{
    IntegrationPluginUbra plugin;
    plugin.init();
    QCOMPARE(plugin.m_infraIdParamTypeIds.count(), 32);
    QCOMPARE(plugin.m_maxAllowedCurrentParamTypeIds.count(), 32);
    QCOMPARE(plugin.m_availableClassIds.count(), 32);
    for (const QString &slot : plugin.m_availableClassIds)
        QCOMPARE(slot, QStringLiteral("available"));
    QCOMPARE(plugin.m_infraIdParamTypeIds.value(wallbox7ThingClassId), wallbox7ThingInfraIDParamTypeId);
    QCOMPARE(plugin.m_maxAllowedCurrentParamTypeIds.value(wallbox7ThingClassId), wallbox7ThingMaxAllowedCurrentParamTypeId);
    QCOMPARE(plugin.m_infraIdParamTypeIds.value(wallbox32ThingClassId), wallbox32ThingInfraIDParamTypeId);
    // The gateway is no slot, and looking up its param types gives null ids.
    QVERIFY(!plugin.m_availableClassIds.contains(ubraThingClassId));
    QVERIFY(plugin.m_infraIdParamTypeIds.value(ubraThingClassId).isNull());
    QVERIFY(plugin.m_maxAllowedCurrentParamTypeIds.value(ubraThingClassId).isNull());
    QVERIFY(plugin.m_infraIdParamTypeIds.value(ThingClassId()).isNull());
    // init() starts nothing.
    QCOMPARE(plugin.m_networkHandler, nullptr);
    QCOMPARE(plugin.m_pluginTimer, nullptr);
    QCOMPARE(plugin.m_chargeLimitTimer, nullptr);
}

void TestPluginObject::secondInitResetsThePool()
{
    IntegrationPluginUbra plugin;
    plugin.init();
    plugin.m_availableClassIds.insert(wallbox3ThingClassId, QStringLiteral("used"));
    plugin.m_availableClassIds.insert(wallbox30ThingClassId, QStringLiteral("used"));
    plugin.init();
    QCOMPARE(plugin.m_infraIdParamTypeIds.count(), 32);
    QCOMPARE(plugin.m_maxAllowedCurrentParamTypeIds.count(), 32);
    QCOMPARE(plugin.m_availableClassIds.count(), 32);
    for (const QString &slot : plugin.m_availableClassIds)
        QCOMPARE(slot, QStringLiteral("available"));
}

QTEST_GUILESS_MAIN(TestPluginObject)
#include "tst_pluginobject.moc"
