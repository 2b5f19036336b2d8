// SPDX-License-Identifier: GPL-3.0-or-later
// The host tests' plugin. Its behaviour is chosen by params:
//   discovery "mode": finish (offers "count" parents), later (finishes from the event loop),
//                     fail, hang (never finishes);
//   parent/child "setupMode": ok, async, fail, hang, failTimes (fails "failCount" times first);
//   parent "children": how many auto children its first post-setup announces;
//   action "command": hang, fail, or anything else (sets the state).
// The plugin records what the host did in `events` (a property, so tests need not link it) and
// offers invokable methods that make it act as a plugin would on its own.
#pragma once

#include "integrationplugin.h"
#include "plugintimer.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

class TestPlugin : public IntegrationPlugin
{
    Q_OBJECT
    Q_PROPERTY(QStringList events READ events)
    Q_PROPERTY(int pendingCount READ pendingCount)
public:
    explicit TestPlugin(QObject *parent = nullptr);

    void init() override;
    void discoverThings(ThingDiscoveryInfo *info) override;
    void setupThing(ThingSetupInfo *info) override;
    void postSetupThing(Thing *thing) override;
    void thingRemoved(Thing *thing) override;
    void executeAction(ThingActionInfo *info) override;

    QStringList events() const { return m_events; }
    int pendingCount() const;

    Q_INVOKABLE void clearEvents() { m_events.clear(); }
    // Finishes every request left open; returns how many were still there.
    Q_INVOKABLE int finishPending();
    Q_INVOKABLE void announceChildren(const QString &parentId, int count);
    Q_INVOKABLE void announceDisappeared(const QString &thingId);
    Q_INVOKABLE void setState(const QString &thingId, const QString &stateName, const QVariant &value);
    Q_INVOKABLE void setStateMaximum(const QString &thingId, const QString &stateName, const QVariant &value);

private:
    ThingClass thingClass(const QString &name) const;
    Thing *findThing(const QString &thingId) const;

    QStringList m_events;
    QList<QPointer<RequestInfo>> m_pending;
    QHash<ThingId, int> m_setupAttempts;
    PluginTimer *m_timer = nullptr;
};
