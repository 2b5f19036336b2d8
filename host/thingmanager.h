// SPDX-License-Identifier: GPL-3.0-or-later
// The thing manager: keeps the things of all loaded plugins, creates them from discovery
// descriptors and auto-thing announcements, sets them up, validates params and action values,
// removes them (children first) and keeps things.conf current.
//
// Usage (in-process, e.g. from a test):
//
//     ThingJob *job = manager->discoverThings(classId, {Param(modeParamTypeId, "finish")});
//     QSignalSpy spy(job, &ThingJob::finished);   // or job->waitForFinished()
//     QVERIFY(spy.wait());
//     ThingJob *add = manager->addThing(job->thingDescriptors().first().id(), "My thing");
//     QVERIFY(add->waitForFinished());
//     Thing *thing = manager->findThing(add->thingId());
//
// What plugins may rely on: auto-thing signals are handled after the emitting call has returned
// (queued); a removed thing has left myThings() before thingRemoved() is called for it, and the
// Thing object is deleted later; info objects are deleted later, never inside finish(); a second
// finish() is ignored. postSetupThing() follows every successful setup, from the event loop.
//
// Durations are settable so that tests need not wait for the real ones (milliseconds).
#pragma once

#include "integrationplugin.h"
#include "thingjob.h"
#include "thingstore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class QTimer;

class ThingManager : public QObject
{
    Q_OBJECT
public:
    explicit ThingManager(const QString &thingsFileName, QObject *parent = nullptr);
    ~ThingManager() override;

    // Takes a plugin that had initPlatform() but not yet init(); the manager does not own it.
    void addPlugin(IntegrationPlugin *plugin);
    QList<IntegrationPlugin *> plugins() const { return m_plugins; }
    IntegrationPlugin *plugin(const PluginId &pluginId) const;
    ThingClasses thingClasses() const;
    ThingClass thingClass(const ThingClassId &thingClassId) const;

    // Restores the things of things.conf (params and cached states) and sets them up, parents
    // before children; then asks every plugin to start monitoring auto things.
    void start();

    Things things() const { return m_things; }
    Thing *findThing(const ThingId &thingId) const;
    Things pluginThings(const PluginId &pluginId) const;
    // A descriptor from a discovery that has not been used yet; invalid when unknown.
    ThingDescriptor descriptor(const ThingDescriptorId &descriptorId) const { return m_descriptors.value(descriptorId); }

    // Missing discovery params take their default; wrong ones end the job with an error.
    ThingJob *discoverThings(const ThingClassId &thingClassId, const ParamList &params = ParamList());
    // A descriptor from discoverThings(). Finishes when the first setup does; when that fails,
    // the new thing is removed again and the job carries the error. A descriptor that names a
    // thing reconfigures that thing (new params, set up again).
    ThingJob *addThing(const ThingDescriptorId &descriptorId, const QString &name = QString());
    // Checks the values against the action's param types and the state's current limits first.
    ThingJob *executeAction(const ThingId &thingId, const ActionTypeId &actionTypeId, const ParamList &params = ParamList());
    // Removes the thing and all its descendants, children first.
    ThingJob *removeThing(const ThingId &thingId);

    // Writes things.conf now (pending cached-state writes included). Nothing is written before
    // start(), so a manager that never started leaves the stored things alone.
    void saveNow();

    // Defaults: 30 s for setups, discoveries and actions; retries after 5 s, doubling up to
    // 5 min; cached-state writes gathered for 10 s.
    int setupTimeout() const { return m_setupTimeout; }
    void setSetupTimeout(int ms) { m_setupTimeout = ms; }
    int discoveryTimeout() const { return m_discoveryTimeout; }
    void setDiscoveryTimeout(int ms) { m_discoveryTimeout = ms; }
    int actionTimeout() const { return m_actionTimeout; }
    void setActionTimeout(int ms) { m_actionTimeout = ms; }
    int retryInitialDelay() const { return m_retryInitialDelay; }
    int retryMaximumDelay() const { return m_retryMaximumDelay; }
    void setRetryDelays(int initialMs, int maximumMs);
    void setStateSaveDelay(int ms);

signals:
    void thingAdded(Thing *thing);
    void thingRemoved(const ThingId &thingId);
    void thingStateChanged(Thing *thing, const StateTypeId &stateTypeId, const QVariant &value);
    // Every setup outcome, successful or not (retries included).
    void thingSetupFinished(Thing *thing, Thing::ThingError error, const QString &displayMessage);

private:
    enum class SetupReason { Restored, Added, Reconfigured, Auto, Retry };

    Thing *createThing(const ThingClass &thingClass, const ThingId &id, const QString &name,
                       const ThingId &parentId, const ParamList &params);
    void setupThing(Thing *thing, SetupReason reason);
    void onSetupFinished(ThingSetupInfo *info, const ThingId &thingId, SetupReason reason);
    void scheduleRetry(Thing *thing);
    void cancelSetup(const ThingId &thingId);
    void removeTree(Thing *thing);
    void removeOne(Thing *thing);
    void onAutoThingsAppeared(IntegrationPlugin *plugin, const ThingDescriptors &descriptors);
    void onAutoThingDisappeared(IntegrationPlugin *plugin, const ThingId &thingId);
    void onStateValueChanged(Thing *thing, const StateTypeId &stateTypeId, const QVariant &value);
    ThingJob *failedJob(ThingJob::Kind kind, Thing::ThingError error, const QString &message);

    // Fills in defaults and converts every value to its param type; an empty text when all fit.
    static QString validateParams(const ParamTypes &paramTypes, const ParamList &params, ParamList *result,
                                  Thing::ThingError *error, bool defaultsForMissing);

    ThingStore m_store;
    QList<IntegrationPlugin *> m_plugins;
    Things m_things;
    QList<ThingStore::Entry> m_orphans; // things of plugins that are not loaded: kept, not lost
    QHash<ThingDescriptorId, ThingDescriptor> m_descriptors;
    QHash<ThingId, ThingSetupInfo *> m_setups;
    QHash<ThingId, QPointer<ThingJob>> m_setupJobs;
    QHash<ThingId, QTimer *> m_retryTimers;
    QHash<ThingId, int> m_retryDelays;
    QSet<ThingId> m_pendingAdds; // added, first setup not done yet: not stored
    QTimer *m_saveTimer = nullptr;
    bool m_started = false;

    int m_setupTimeout = 30000;
    int m_discoveryTimeout = 30000;
    int m_actionTimeout = 30000;
    int m_retryInitialDelay = 5000;
    int m_retryMaximumDelay = 300000;
};
