// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "thingclass.h"
#include "vendor.h"

#include <QJsonObject>

// A plugin's metadata (vendors and thing classes) read from its JSON and validated. Parsing stops
// at the first problem; errorText() then says where it is and what is wrong.
class PluginMetadata
{
public:
    PluginMetadata() = default;
    static PluginMetadata fromJson(const QJsonObject &json);

    bool isValid() const { return m_errorText.isEmpty() && !m_pluginId.isNull(); }
    QString errorText() const { return m_errorText; }

    PluginId pluginId() const { return m_pluginId; }
    QString pluginName() const { return m_pluginName; }
    QString pluginDisplayName() const { return m_pluginDisplayName; }
    Vendors vendors() const { return m_vendors; }
    ThingClasses thingClasses() const { return m_thingClasses; }
    ThingClass thingClass(const ThingClassId &id) const;

private:
    class Parser;

    PluginId m_pluginId;
    QString m_pluginName;
    QString m_pluginDisplayName;
    Vendors m_vendors;
    ThingClasses m_thingClasses;
    QString m_errorText;
};
