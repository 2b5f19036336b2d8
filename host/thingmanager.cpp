// SPDX-License-Identifier: GPL-3.0-or-later
#include "thingmanager.h"

#include "hostlogging.h"
#include "valueconversion.h"

#include <QMetaEnum>
#include <QTimer>

#include <algorithm>

// Keeps the list of things, runs their setup, discovery and actions through the plugins, and
// stores them in a file. Each of these three requests goes to the plugin as an info object with a
// timeout, whose finished() signal leads back here and completes the ThingJob the caller holds.
// Setup bookkeeping is spread over containers keyed by thing id (running setup, retry timer, retry
// delay, waiting job, pending add), which removeOne() clears together. Plugins have to be added
// before start(), which restores the stored things and sets them up; until then saveNow() writes
// nothing.
static QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Takes the enumerator's name from Qt's meta-object data, so there is no table to maintain. The
// result is null for a value outside the enum.
static const char *errorName(Thing::ThingError error)
{
    return QMetaEnum::fromType<Thing::ThingError>().valueToKey(error);
}

ThingManager::ThingManager(const QString &thingsFileName, QObject *parent)
    : QObject(parent), m_store(thingsFileName), m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    // Polled values of cached states change with every poll of a plugin (every 2 s for a wallbox
    // meter): rewriting things.conf each time cost the daemon half its CPU time, and wears flash
    // storage. A stop writes what is pending, so only a crash loses up to this much.
    m_saveTimer->setInterval(10000);
    connect(m_saveTimer, &QTimer::timeout, this, &ThingManager::saveNow);
}

// The save has to happen in this body: m_things and m_store are destroyed right after it, and the
// things themselves, being child objects, later still in ~QObject.
ThingManager::~ThingManager()
{
    saveNow();
}

// The maximum is raised to the initial delay when it is smaller: (5000, 1000) gives a constant
// 5000 ms between attempts.
void ThingManager::setRetryDelays(int initialMs, int maximumMs)
{
    m_retryInitialDelay = initialMs;
    m_retryMaximumDelay = std::max(initialMs, maximumMs);
}

// Qt restarts a running timer when its interval changes, so a save already pending waits the full
// new delay from now.
void ThingManager::setStateSaveDelay(int ms)
{
    m_saveTimer->setInterval(ms);
}

// The plugin is not reparented, so it stays with its owner. It has to be added before start():
// entries whose class is unknown then are set aside, and only plugins present at that point are
// told to monitor auto things.
void ThingManager::addPlugin(IntegrationPlugin *plugin)
{
    m_plugins.append(plugin);
    // Queued, so that a plugin never sees things appear or vanish inside its own call.
    connect(plugin, &IntegrationPlugin::autoThingsAppeared, this, [this, plugin](const ThingDescriptors &descriptors) {
        onAutoThingsAppeared(plugin, descriptors);
    }, Qt::QueuedConnection);
    connect(plugin, &IntegrationPlugin::autoThingDisappeared, this, [this, plugin](const ThingId &thingId) {
        onAutoThingDisappeared(plugin, thingId);
    }, Qt::QueuedConnection);
    // By the time destroyed() arrives only the QObject part is left, so the pointer may be
    // compared but no plugin method called.
    connect(plugin, &QObject::destroyed, this, [this, plugin] { m_plugins.removeAll(plugin); });
}

IntegrationPlugin *ThingManager::plugin(const PluginId &pluginId) const
{
    for (IntegrationPlugin *plugin : m_plugins) {
        if (plugin->pluginId() == pluginId)
            return plugin;
    }
    return nullptr;
}

ThingClasses ThingManager::thingClasses() const
{
    ThingClasses classes;
    for (IntegrationPlugin *plugin : m_plugins)
        classes.append(plugin->metadata().thingClasses());
    return classes;
}

// Asks the plugins in the order they were added and takes the first valid answer. If none knows
// the class the result is an invalid ThingClass, which callers test with isValid().
ThingClass ThingManager::thingClass(const ThingClassId &thingClassId) const
{
    for (IntegrationPlugin *plugin : m_plugins) {
        const ThingClass thingClass = plugin->metadata().thingClass(thingClassId);
        if (thingClass.isValid())
            return thingClass;
    }
    return ThingClass();
}

Thing *ThingManager::findThing(const ThingId &thingId) const
{
    return m_things.findById(thingId);
}

Things ThingManager::pluginThings(const PluginId &pluginId) const
{
    Things result;
    for (Thing *thing : m_things) {
        if (thing->pluginId() == pluginId)
            result.append(thing);
    }
    return result;
}

// Returns an empty string on success and the problem otherwise; *result is written only on
// success, *error only on failure. The result has exactly one entry per param type, in the order
// of the types. With A (default 5) and B (no default), passing only B = 3 gives A = 5, B = 3 if
// defaultsForMissing is set, and "param "A" is missing" if not.
QString ThingManager::validateParams(const ParamTypes &paramTypes, const ParamList &params, ParamList *result,
                                     Thing::ThingError *error, bool defaultsForMissing)
{
    for (const Param &param : params) {
        bool known = false;
        for (const ParamType &paramType : paramTypes)
            known = known || paramType.id == param.paramTypeId();
        // Unknown ids are rejected before missing ones are looked for, so a mistyped id is
        // reported as such and not as a missing param.
        if (!known) {
            *error = Thing::ThingErrorInvalidParameter;
            return QStringLiteral("unknown param %1").arg(idText(param.paramTypeId()));
        }
    }
    ParamList checked;
    for (const ParamType &paramType : paramTypes) {
        QVariant value = params.paramValue(paramType.id);
        if (!params.hasParam(paramType.id)) {
            if (!defaultsForMissing || !paramType.defaultValue.isValid()) {
                *error = Thing::ThingErrorMissingParameter;
                return QStringLiteral("param \"%1\" is missing").arg(paramType.name);
            }
            value = paramType.defaultValue;
        }
        // Defaults go through the same check as given values, and the converted value is what gets
        // stored.
        QVariant converted;
        const QString problem = paramType.check(value, &converted);
        if (!problem.isEmpty()) {
            *error = Thing::ThingErrorInvalidParameter;
            return problem;
        }
        checked.append(Param(paramType.id, converted));
    }
    *result = checked;
    return QString();
}

// Lets an early rejection look like any other outcome: the caller gets a job, and the error
// reaches it through finished() from the event loop.
ThingJob *ThingManager::failedJob(ThingJob::Kind kind, Thing::ThingError error, const QString &message)
{
    auto *job = new ThingJob(kind, this);
    job->complete(error, message);
    return job;
}

Thing *ThingManager::createThing(const ThingClass &thingClass, const ThingId &id, const QString &name,
                                 const ThingId &parentId, const ParamList &params)
{
    auto *thing = new Thing(thingClass, id, this);
    thing->setName(name.isEmpty() ? thingClass.displayName : name);
    thing->setParentId(parentId);
    thing->setParams(params);
    connect(thing, &Thing::stateValueChanged, this, [this, thing](const StateTypeId &stateTypeId, const QVariant &value) {
        onStateValueChanged(thing, stateTypeId, value);
    });
    // Connected after setName() above, so the first name triggers no save. During start() such a
    // save would write a half-restored list and drop the entries not yet reached.
    connect(thing, &Thing::nameChanged, this, [this] { saveNow(); });
    m_things.append(thing);
    return thing;
}

// The timer is started by the first change and not restarted by later ones. With changes at 0, 2,
// 4 s and so on, the file is written at 10 s with the values of that moment; restarting on each
// change would put the save off for as long as the polling goes on.
void ThingManager::onStateValueChanged(Thing *thing, const StateTypeId &stateTypeId, const QVariant &value)
{
    // While a save is pending there is nothing to decide: most changes take this way.
    if (!m_saveTimer->isActive()) {
        // States that are not cached are still announced through thingStateChanged(), but do not
        // cause a write.
        const int index = thing->thingClass().stateTypeIndex(stateTypeId);
        if (index >= 0 && thing->thingClass().stateTypes.at(index).cached)
            m_saveTimer->start();
    }
    emit thingStateChanged(thing, stateTypeId, value);
}

void ThingManager::start()
{
    if (m_started)
        return;
    m_started = true;
    const QList<ThingStore::Entry> entries = m_store.load();
    for (const ThingStore::Entry &entry : entries) {
        const ThingClass thingClass = this->thingClass(entry.thingClassId);
        // An entry without a class, or with an id already in use, is kept as an orphan instead of
        // being discarded; saveNow() writes it back unchanged, so a later start with the plugin
        // present can restore it.
        if (!thingClass.isValid() || findThing(entry.id)) {
            if (!thingClass.isValid())
                qCWarning(dcHost) << "Keeping thing" << entry.name << idText(entry.id)
                                  << "for later: no loaded plugin has its class" << idText(entry.thingClassId);
            m_orphans.append(entry);
            continue;
        }
        ParamList params;
        for (const ParamType &paramType : thingClass.paramTypes) {
            const QString key = idText(paramType.id);
            QVariant value = paramType.defaultValue;
            if (entry.params.contains(key)) {
                QVariant converted;
                if (paramType.check(entry.params.value(key), &converted).isEmpty())
                    value = converted;
                else
                    qCWarning(dcHost) << "Stored param" << paramType.name << "of" << entry.name
                                      << "does not fit its type any more; using the default";
            }
            params.append(Param(paramType.id, value));
        }
        Thing *thing = createThing(thingClass, entry.id, entry.name, entry.parentId, params);
        // Without the blocker each restored value would be announced as a change and start the
        // save timer, although it has just come from the file.
        const QSignalBlocker blocker(thing);
        for (const StateType &stateType : thingClass.stateTypes) {
            const QString key = idText(stateType.id);
            if (stateType.cached && entry.states.contains(key))
                thing->setStateValue(stateType.id, entry.states.value(key));
        }
    }

    // Parents before children: order by depth, keeping the stored order within a level.
    auto depth = [this](Thing *thing) {
        // A root has depth 0, its child 1, its grandchild 2; a thing whose parent is not in the
        // list gets 1. The bound on d ends the walk when stored parent ids form a circle.
        int d = 0;
        for (Thing *t = thing; t && !t->parentId().isNull() && d <= m_things.count(); ++d)
            t = findThing(t->parentId());
        return d;
    };
    // Sorted in a copy because depth() searches m_things while the sort moves elements. The setup
    // loop below also walks the copy, so it does not depend on m_things staying unchanged.
    Things ordered = m_things;
    std::stable_sort(ordered.begin(), ordered.end(), [&depth](Thing *a, Thing *b) { return depth(a) < depth(b); });
    m_things = ordered;
    qCDebug(dcHost) << "Restored" << m_things.count() << "things from" << m_store.fileName();
    // The order only ensures that a parent's setup starts first. Outcomes are handled from the
    // event loop, so a child's setup begins without waiting for its parent's result.
    for (Thing *thing : ordered)
        setupThing(thing, SetupReason::Restored);
    saveNow();
    // Comes last so that announced things meet a complete list: a descriptor naming a restored
    // thing is then found by its id.
    for (IntegrationPlugin *plugin : qAsConst(m_plugins))
        plugin->startMonitoringAutoThings();
}

// Starts one setup attempt and returns; the outcome arrives in onSetupFinished(). The reason
// travels with the attempt and decides there whether a failure removes the thing or schedules a
// retry.
void ThingManager::setupThing(Thing *thing, SetupReason reason)
{
    IntegrationPlugin *plugin = this->plugin(thing->pluginId());
    if (!plugin)
        return;
    // At most one attempt per thing may be active: a running one is cancelled and a waiting retry
    // dropped, otherwise the old timer would later interrupt this setup.
    cancelSetup(thing->id());
    delete m_retryTimers.take(thing->id());

    // The id is captured by value because the thing may be gone when the queued outcome is
    // delivered.
    const ThingId thingId = thing->id();
    auto *info = new ThingSetupInfo(thing, this);
    m_setups.insert(thingId, info);
    thing->setSetupStatus(Thing::ThingSetupStatusInProgress);
    // Queued: the outcome may remove things or call the plugin, which must not happen inside
    // the plugin's own finish() call.
    QPointer<ThingSetupInfo> guard(info);
    connect(info, &RequestInfo::finished, this, [this, guard, thingId, reason] {
        if (guard)
            onSetupFinished(guard, thingId, reason);
    }, Qt::QueuedConnection);
    // With the info as context object the timer call is dropped once the info is deleted, so it
    // cannot reach a dangling pointer.
    QTimer::singleShot(m_setupTimeout, info, [info] {
        info->finish(Thing::ThingErrorTimeout, QStringLiteral("The setup did not finish in time."));
    });
    qCDebug(dcHost) << "Setting up" << thing;
    plugin->setupThing(info);
}

// Taking the info out of m_setups marks the attempt as obsolete. It is disconnected before
// finish(), so that the cancellation is not handled as a failed setup, which could remove the
// thing or start a retry.
void ThingManager::cancelSetup(const ThingId &thingId)
{
    ThingSetupInfo *info = m_setups.take(thingId);
    if (!info)
        return;
    // The plugin's late finish() is then ignored; its connections with the info end with it.
    disconnect(info, nullptr, this, nullptr);
    info->finish(Thing::ThingErrorSetupFailed, QStringLiteral("The setup was cancelled."));
    info->deleteLater();
}

void ThingManager::onSetupFinished(ThingSetupInfo *info, const ThingId &thingId, SetupReason reason)
{
    info->deleteLater();
    // disconnect() does not recall a queued call that is already posted, so the outcome of a
    // cancelled attempt can still arrive here. It counts only if m_setups still holds this very
    // info.
    if (m_setups.value(thingId) != info)
        return;
    m_setups.remove(thingId);
    Thing *thing = findThing(thingId);
    if (!thing)
        return;
    const Thing::ThingError error = info->status();
    const QString message = info->displayMessage();
    // Taken out of the map before removeTree() can run below: removeOne() would otherwise complete
    // the job with "removed during its setup" and hide the real error.
    QPointer<ThingJob> job = m_setupJobs.take(thingId);

    // Has to come before the saves below, because saveNow() leaves out things that are still
    // pending.
    m_pendingAdds.remove(thingId);
    if (error == Thing::ThingErrorNoError) {
        thing->setSetupStatus(Thing::ThingSetupStatusComplete);
        m_retryDelays.remove(thingId);
        qCDebug(dcHost) << "Setup complete:" << thing;
        if (reason == SetupReason::Added || reason == SetupReason::Reconfigured)
            saveNow();
        if (reason == SetupReason::Added)
            emit thingAdded(thing);
        emit thingSetupFinished(thing, error, message);
        if (job) {
            job->setThingId(thingId);
            job->complete(error, message);
        }
        // The follow-up call runs in a later pass of the event loop. By then the thing may be
        // deleted, set up anew, or removed and only awaiting its deletion, so all three are
        // checked.
        QPointer<Thing> guard(thing);
        QMetaObject::invokeMethod(this, [this, guard] {
            if (!guard || guard->setupStatus() != Thing::ThingSetupStatusComplete || !m_things.contains(guard))
                return;
            if (IntegrationPlugin *plugin = this->plugin(guard->pluginId()))
                plugin->postSetupThing(guard);
        }, Qt::QueuedConnection);
        return;
    }

    thing->setSetupStatus(Thing::ThingSetupStatusFailed, error, message);
    qCWarning(dcHost) << "Setup failed:" << thing << errorName(error) << message;
    emit thingSetupFinished(thing, error, message);
    // A thing the user has just tried to add disappears again when its first setup fails.
    // Restored, automatic and reconfigured things stay in the list as failed and are tried again.
    if (reason == SetupReason::Added) {
        removeTree(thing);
        saveNow();
    } else {
        scheduleRetry(thing);
    }
    if (job) {
        job->setThingId(thingId);
        job->complete(error, message);
    }
}

// The wait doubles with each failure up to the maximum. With setRetryDelays(1000, 5000) the waits
// are 1000, 2000, 4000, 5000, 5000 ms. The map holds the next delay and is cleared when a setup
// succeeds or the thing is removed.
void ThingManager::scheduleRetry(Thing *thing)
{
    const ThingId thingId = thing->id();
    const int delay = m_retryDelays.value(thingId, m_retryInitialDelay);
    m_retryDelays.insert(thingId, std::min(delay * 2, m_retryMaximumDelay));
    delete m_retryTimers.take(thingId);
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, thingId] {
        // The timer leaves the map before setupThing() runs, which deletes whatever timer it finds
        // there; deleting this one inside its own timeout signal would be unsafe, hence
        // deleteLater().
        if (QTimer *timer = m_retryTimers.take(thingId))
            timer->deleteLater();
        if (Thing *thing = findThing(thingId))
            setupThing(thing, SetupReason::Retry);
    });
    m_retryTimers.insert(thingId, timer);
    timer->start(delay);
    qCDebug(dcHost) << "Setting up" << thing << "again in" << delay << "ms";
}

// Checks the class, its create methods and the params before the plugin is asked. The plugin may
// finish inside discoverThings(); the caller still hears of it, since the job emits finished()
// from the event loop.
ThingJob *ThingManager::discoverThings(const ThingClassId &thingClassId, const ParamList &params)
{
    const ThingClass thingClass = this->thingClass(thingClassId);
    if (!thingClass.isValid())
        return failedJob(ThingJob::Discovery, Thing::ThingErrorThingClassNotFound,
                         QStringLiteral("There is no thing class %1.").arg(idText(thingClassId)));
    if (!thingClass.createMethods.contains(QStringLiteral("discovery")))
        return failedJob(ThingJob::Discovery, Thing::ThingErrorCreationMethodNotSupported,
                         QStringLiteral("Things of class \"%1\" are not created by discovery.").arg(thingClass.name));
    IntegrationPlugin *plugin = this->plugin(thingClass.pluginId);
    ParamList checked;
    Thing::ThingError error = Thing::ThingErrorNoError;
    const QString problem = validateParams(thingClass.discoveryParamTypes, params, &checked, &error, true);
    if (!problem.isEmpty())
        return failedJob(ThingJob::Discovery, error, QStringLiteral("Invalid discovery params: %1.").arg(problem));

    auto *job = new ThingJob(ThingJob::Discovery, this);
    QPointer<ThingJob> guard(job);
    auto *info = new ThingDiscoveryInfo(thingClassId, checked, this);
    const PluginId pluginId = thingClass.pluginId;
    // The caller may delete the job while the discovery runs. The guard covers that, and the
    // offers are stored in m_descriptors all the same.
    connect(info, &RequestInfo::finished, this, [this, info, guard, pluginId, thingClassId] {
        info->deleteLater();
        ThingDescriptors accepted;
        // A failed or timed-out discovery leaves the earlier offers of the class in place, so they
        // can still be passed to addThing().
        if (info->status() == Thing::ThingErrorNoError) {
            // A new discovery of a class replaces the offers of the last one.
            for (auto it = m_descriptors.begin(); it != m_descriptors.end();) {
                if (it->thingClassId() == thingClassId)
                    it = m_descriptors.erase(it);
                else
                    ++it;
            }
            for (const ThingDescriptor &descriptor : info->thingDescriptors()) {
                const ThingClass descriptorClass = this->thingClass(descriptor.thingClassId());
                // A plugin may offer things of any of its own classes, not only the one asked for,
                // but none of another plugin's.
                if (!descriptor.isValid() || descriptorClass.pluginId != pluginId) {
                    qCWarning(dcHost) << "Dropping a discovered descriptor of an unknown class";
                    continue;
                }
                m_descriptors.insert(descriptor.id(), descriptor);
                accepted.append(descriptor);
            }
        }
        qCDebug(dcHost) << "Discovery finished:" << errorName(info->status()) << accepted.count() << "descriptors";
        if (guard) {
            guard->setThingDescriptors(accepted);
            guard->complete(info->status(), info->displayMessage());
        }
    });
    QTimer::singleShot(m_discoveryTimeout, info, [info] {
        info->finish(Thing::ThingErrorTimeout, QStringLiteral("The discovery did not finish in time."));
    });
    qCDebug(dcHost) << "Discovering things of class" << thingClass.name;
    plugin->discoverThings(info);
    return job;
}

// Turns a discovered offer into a new thing or, when the descriptor names an existing thing, gives
// that thing new params and sets it up again. The returned job completes when the setup has ended,
// not when the thing is created.
ThingJob *ThingManager::addThing(const ThingDescriptorId &descriptorId, const QString &name)
{
    if (!m_descriptors.contains(descriptorId))
        return failedJob(ThingJob::AddThing, Thing::ThingErrorThingDescriptorNotFound,
                         QStringLiteral("There is no thing descriptor %1 from a discovery.").arg(idText(descriptorId)));
    const ThingDescriptor descriptor = m_descriptors.value(descriptorId);
    const ThingClass thingClass = this->thingClass(descriptor.thingClassId());
    if (!thingClass.isValid())
        return failedJob(ThingJob::AddThing, Thing::ThingErrorThingClassNotFound,
                         QStringLiteral("There is no thing class %1.").arg(idText(descriptor.thingClassId())));
    ParamList params;
    Thing::ThingError error = Thing::ThingErrorNoError;
    const QString problem = validateParams(thingClass.paramTypes, descriptor.params(), &params, &error, true);
    if (!problem.isEmpty())
        return failedJob(ThingJob::AddThing, error, QStringLiteral("Invalid params: %1.").arg(problem));

    Thing *thing = nullptr;
    SetupReason reason = SetupReason::Added;
    if (!descriptor.thingId().isNull()) {
        thing = findThing(descriptor.thingId());
        // The class has to match as well, because the params were validated against the
        // descriptor's class.
        if (!thing || thing->thingClassId() != thingClass.id)
            return failedJob(ThingJob::AddThing, Thing::ThingErrorThingNotFound,
                             QStringLiteral("The thing to reconfigure does not exist."));
        thing->setParams(params);
        if (!name.isEmpty())
            thing->setName(name);
        reason = SetupReason::Reconfigured;
        saveNow();
    } else {
        if (!descriptor.parentId().isNull() && !findThing(descriptor.parentId()))
            return failedJob(ThingJob::AddThing, Thing::ThingErrorThingNotFound,
                             QStringLiteral("The parent thing does not exist."));
        thing = createThing(thingClass, ThingId::createThingId(), name.isEmpty() ? descriptor.title() : name,
                            descriptor.parentId(), params);
        // Keeps the new thing out of the file until its first setup has ended; a save for some
        // other reason in the meantime skips it.
        m_pendingAdds.insert(thing->id());
    }
    // An offer can be used once. The rejections above return before this line, so after one of
    // them the same descriptor id can be tried again.
    m_descriptors.remove(descriptorId);

    auto *job = new ThingJob(ThingJob::AddThing, this);
    job->setThingId(thing->id());
    // setupThing() below cancels the running attempt, whose outcome would have completed the
    // earlier job. Without this the earlier caller would wait for ever.
    if (QPointer<ThingJob> earlier = m_setupJobs.take(thing->id()))
        earlier->complete(Thing::ThingErrorSetupFailed, QStringLiteral("The thing was reconfigured again."));
    m_setupJobs.insert(thing->id(), job);
    setupThing(thing, reason);
    return job;
}

// Rejects the request before the plugin sees it when the thing, the action or a param does not
// fit. The params reach the plugin converted to their types.
ThingJob *ThingManager::executeAction(const ThingId &thingId, const ActionTypeId &actionTypeId, const ParamList &params)
{
    Thing *thing = findThing(thingId);
    if (!thing)
        return failedJob(ThingJob::ExecuteAction, Thing::ThingErrorThingNotFound,
                         QStringLiteral("There is no thing %1.").arg(idText(thingId)));
    const int actionIndex = thing->thingClass().actionTypeIndex(actionTypeId);
    if (actionIndex < 0)
        return failedJob(ThingJob::ExecuteAction, Thing::ThingErrorActionTypeNotFound,
                         QStringLiteral("Things of class \"%1\" have no action %2.")
                         .arg(thing->thingClass().name, idText(actionTypeId)));
    const ActionType actionType = thing->thingClass().actionTypes.at(actionIndex);
    // Also refuses while a setup is in progress or has failed, so the plugin gets actions only for
    // things it has finished setting up.
    if (thing->setupStatus() != Thing::ThingSetupStatusComplete)
        return failedJob(ThingJob::ExecuteAction, Thing::ThingErrorHardwareNotAvailable,
                         QStringLiteral("The thing is not set up."));

    // The state's current limits replace the declared ones: the plugin may change them at run
    // time (a wallbox's maximum current, for example).
    ParamTypes paramTypes = actionType.paramTypes;
    for (ParamType &paramType : paramTypes) {
        // A param type with the same id as one of the thing's state types sets that state. Other
        // params find no state and keep their declared limits.
        const StateTypeId stateTypeId(static_cast<const QUuid &>(paramType.id));
        if (thing->hasState(stateTypeId)) {
            const State state = thing->state(stateTypeId);
            paramType.minValue = state.minValue();
            paramType.maxValue = state.maxValue();
        }
    }
    ParamList checked;
    Thing::ThingError error = Thing::ThingErrorNoError;
    // Defaults are not filled in for actions: a param left out is an error.
    const QString problem = validateParams(paramTypes, params, &checked, &error, false);
    if (!problem.isEmpty())
        return failedJob(ThingJob::ExecuteAction, error, QStringLiteral("Invalid action params: %1.").arg(problem));

    auto *job = new ThingJob(ThingJob::ExecuteAction, this);
    job->setThingId(thingId);
    QPointer<ThingJob> guard(job);
    auto *info = new ThingActionInfo(thing, Action(actionTypeId, thingId, checked), this);
    connect(info, &RequestInfo::finished, this, [info, guard] {
        info->deleteLater();
        if (guard)
            guard->complete(info->status(), info->displayMessage());
    });
    QTimer::singleShot(m_actionTimeout, info, [info] {
        info->finish(Thing::ThingErrorTimeout, QStringLiteral("The action did not finish in time."));
    });
    qCDebug(dcHost) << "Executing" << actionType.name << "on" << thing;
    IntegrationPlugin *plugin = this->plugin(thing->pluginId());
    plugin->executeAction(info);
    return job;
}

// The removal, with all children, is complete when this returns; the job only reports it. Only an
// unknown id leads to an error.
ThingJob *ThingManager::removeThing(const ThingId &thingId)
{
    Thing *thing = findThing(thingId);
    if (!thing)
        return failedJob(ThingJob::RemoveThing, Thing::ThingErrorThingNotFound,
                         QStringLiteral("There is no thing %1.").arg(idText(thingId)));
    removeTree(thing);
    saveNow();
    auto *job = new ThingJob(ThingJob::RemoveThing, this);
    job->setThingId(thingId);
    job->complete(Thing::ThingErrorNoError);
    return job;
}

// Goes depth first, so the plugin is told about a child while its parent is still in the list.
void ThingManager::removeTree(Thing *thing)
{
    const Things children = m_things.filterByParentId(thing->id());
    for (Thing *child : children) {
        // Removing one child calls the plugin and emits thingRemoved(), and either may remove a
        // sibling; the copied list would still name it.
        if (m_things.contains(child))
            removeTree(child);
    }
    removeOne(thing);
}

// Clears everything kept for the id, so that no timer, setup or job refers to the thing
// afterwards. It does not save: callers do that once for the whole tree.
void ThingManager::removeOne(Thing *thing)
{
    const ThingId thingId = thing->id();
    cancelSetup(thingId);
    delete m_retryTimers.take(thingId);
    m_retryDelays.remove(thingId);
    m_pendingAdds.remove(thingId);
    if (QPointer<ThingJob> job = m_setupJobs.take(thingId))
        job->complete(Thing::ThingErrorThingNotFound, QStringLiteral("The thing was removed during its setup."));
    // Taken off the list and disconnected before the plugin and the listeners hear of it: lookups
    // no longer find the thing, and a last state change made in thingRemoved() is not announced.
    m_things.removeAll(thing);
    disconnect(thing, nullptr, this, nullptr);
    qCDebug(dcHost) << "Removing" << thing;
    if (IntegrationPlugin *plugin = this->plugin(thing->pluginId()))
        plugin->thingRemoved(thing);
    emit thingRemoved(thingId);
    // Deleted later because callers further up the stack, removeTree() among them, may still hold
    // the pointer.
    thing->deleteLater();
}

// Each descriptor is judged on its own: a bad one is logged and skipped, and the rest are still
// processed. One save at the end covers the whole batch.
void ThingManager::onAutoThingsAppeared(IntegrationPlugin *plugin, const ThingDescriptors &descriptors)
{
    bool changed = false;
    for (const ThingDescriptor &descriptor : descriptors) {
        const ThingClass thingClass = plugin->metadata().thingClass(descriptor.thingClassId());
        if (!thingClass.isValid()) {
            qCWarning(dcHost) << plugin->pluginName() << "announced a thing of an unknown class"
                              << idText(descriptor.thingClassId());
            continue;
        }
        ParamList params;
        Thing::ThingError error = Thing::ThingErrorNoError;
        const QString problem = validateParams(thingClass.paramTypes, descriptor.params(), &params, &error, true);
        if (!problem.isEmpty()) {
            qCWarning(dcHost) << plugin->pluginName() << "announced a thing of class" << thingClass.name
                              << "with invalid params:" << errorName(error);
            continue;
        }
        if (!descriptor.thingId().isNull()) {
            Thing *thing = findThing(descriptor.thingId());
            // A plugin may change its own things only. The thing may also have been removed while
            // the announcement waited in the event queue.
            if (!thing || thing->pluginId() != plugin->pluginId()) {
                qCWarning(dcHost) << plugin->pluginName() << "announced a change of an unknown thing"
                                  << idText(descriptor.thingId());
                continue;
            }
            thing->setParams(params);
            changed = true;
            setupThing(thing, SetupReason::Reconfigured);
            continue;
        }
        if (!thingClass.createMethods.contains(QStringLiteral("auto"))) {
            qCWarning(dcHost) << plugin->pluginName() << "announced a thing of class" << thingClass.name
                              << "which is not created automatically";
            continue;
        }
        if (!descriptor.parentId().isNull() && !findThing(descriptor.parentId())) {
            qCWarning(dcHost) << plugin->pluginName() << "announced a thing whose parent"
                              << idText(descriptor.parentId()) << "does not exist";
            continue;
        }
        Thing *thing = createThing(thingClass, ThingId::createThingId(), descriptor.title(), descriptor.parentId(), params);
        changed = true;
        qCDebug(dcHost) << "Auto thing appeared:" << thing;
        // Announced before its setup, unlike a thing from addThing(), which is announced after a
        // successful one. An automatic thing stays in the list even if the setup fails.
        emit thingAdded(thing);
        setupThing(thing, SetupReason::Auto);
    }
    if (changed)
        saveNow();
}

// The ownership check keeps one plugin from removing another's things. Children go with the thing,
// whichever plugin they belong to.
void ThingManager::onAutoThingDisappeared(IntegrationPlugin *plugin, const ThingId &thingId)
{
    Thing *thing = findThing(thingId);
    if (!thing || thing->pluginId() != plugin->pluginId()) {
        qCWarning(dcHost) << plugin->pluginName() << "said that an unknown thing disappeared" << idText(thingId);
        return;
    }
    removeTree(thing);
    saveNow();
}

// Writes the complete list each time, not just the changes, so whatever is left out of entries is
// gone from the file.
void ThingManager::saveNow()
{
    // This write covers all changes so far, so a delayed save that is still pending is no longer
    // needed.
    m_saveTimer->stop();
    // Before start() the stored things are not loaded: writing now would drop them.
    if (!m_started)
        return;
    QList<ThingStore::Entry> entries;
    for (Thing *thing : qAsConst(m_things)) {
        // A thing being added is stored once its first setup succeeded.
        if (m_pendingAdds.contains(thing->id()) || m_pendingAdds.contains(thing->parentId()))
            continue;
        ThingStore::Entry entry;
        entry.id = thing->id();
        entry.thingClassId = thing->thingClassId();
        entry.name = thing->name();
        entry.parentId = thing->parentId();
        for (const Param &param : thing->params())
            entry.params.insert(idText(param.paramTypeId()), param.value());
        for (const StateType &stateType : thing->thingClass().stateTypes) {
            if (stateType.cached)
                entry.states.insert(idText(stateType.id), thing->stateValue(stateType.id));
        }
        entries.append(entry);
    }
    // Entries that could not be restored are written back as they were loaded; without this,
    // starting once without a plugin would lose its things.
    entries.append(m_orphans);
    m_store.save(entries);
}
