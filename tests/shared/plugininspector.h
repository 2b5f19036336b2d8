// SPDX-License-Identifier: GPL-3.0-or-later
// Read access to the plugin object's inner tables, for tests that check what the plugin keeps
// (the slot pool, the wallbox table, pending limits) and not only what it sends.
#pragma once

#include "integrationpluginubra.h"

class PluginInspector
{
public:
    explicit PluginInspector(IntegrationPluginUbra *plugin) : m_plugin(plugin) {}

    PluginTimer *pluginTimer() const { return m_plugin->m_pluginTimer; }
    QTimer *chargeLimitTimer() const { return m_plugin->m_chargeLimitTimer; }
    qint64 lastActionTime() const { return m_plugin->m_lastActionTime; }
    NetworkHandler *networkHandler() const { return m_plugin->m_networkHandler; }
    QHash<ThingClassId, ParamTypeId> infraIdParamTypeIds() const { return m_plugin->m_infraIdParamTypeIds; }
    QHash<ThingClassId, ParamTypeId> maxAllowedCurrentParamTypeIds() const { return m_plugin->m_maxAllowedCurrentParamTypeIds; }
    QHash<ThingClassId, QString> availableClassIds() const { return m_plugin->m_availableClassIds; }
    void setSlot(const ThingClassId &classId, const QString &value) { m_plugin->m_availableClassIds.insert(classId, value); }
    // A thing the platform has deleted shows as null.
    QHash<QString, Thing *> wallboxes() const
    {
        QHash<QString, Thing *> table;
        for (auto it = m_plugin->m_wallboxes.constBegin(); it != m_plugin->m_wallboxes.constEnd(); ++it)
            table.insert(it.key(), it.value().data());
        return table;
    }
    // The gateway whose setup the plugin took; null when none.
    Thing *gateway() const { return m_plugin->m_gateway.data(); }
    QJsonObject chargeLimits() const { return m_plugin->m_chargeLimits.pending(); }
    // The platform's QSettings for the plugin; protected in IntegrationPlugin.
    QSettings *storage() const { return m_plugin->pluginStorage(); }

private:
    IntegrationPluginUbra *m_plugin;
};
