// SPDX-License-Identifier: GPL-3.0-or-later
#include "testplugin.h"

#include "plugintimermanager.h"

#include <QTimer>

// A plugin that is scripted through its params: the discovery mode, the setupMode param and the
// value of a command action choose between success, failure and no answer. Discovery copies
// setupMode, children and failCount into the descriptors, and these later steer setupThing() and
// postSetupThing(), which announces the child things. Callbacks from the host append to m_events,
// so the list shows their order. Requests left hanging wait in m_pending until finishPending()
// completes them or they are destroyed.
TestPlugin::TestPlugin(QObject *parent)
    : IntegrationPlugin(parent)
{
}

ThingClass TestPlugin::thingClass(const QString &name) const
{
    for (const ThingClass &thingClass : metadata().thingClasses()) {
        if (thingClass.name == name)
            return thingClass;
    }
    return ThingClass();
}

Thing *TestPlugin::findThing(const QString &thingId) const
{
    return myThings().findById(ThingId(thingId));
}

int TestPlugin::pendingCount() const
{
    int count = 0;
    // A QPointer turns null when its request is destroyed, so with three hung requests of which
    // one is gone this counts 2.
    for (const QPointer<RequestInfo> &info : m_pending)
        count += info ? 1 : 0;
    return count;
}

void TestPlugin::init()
{
    m_events.append(QStringLiteral("init"));
}

void TestPlugin::discoverThings(ThingDiscoveryInfo *info)
{
    const ThingClass parentClass = thingClass(QStringLiteral("parent"));
    // Reads a discovery param by name; the name must exist in the parent class, because the index
    // is used as it comes.
    auto param = [&](const QString &name) {
        return info->params().paramValue(parentClass.discoveryParamTypes.at(parentClass.discoveryParamTypeIndex(name)).id);
    };
    const QString mode = param(QStringLiteral("mode")).toString();
    m_events.append(QStringLiteral("discover:") + mode);
    // Stored before the mode is acted on, so failing and hanging discoveries leave their mode in
    // the storage too.
    pluginStorage()->setValue(QStringLiteral("lastMode"), mode);
    if (mode == QLatin1String("fail")) {
        info->finish(Thing::ThingErrorHardwareNotAvailable, QStringLiteral("Discovery failed as asked."));
        return;
    }
    if (mode == QLatin1String("hang")) {
        m_pending.append(info);
        return;
    }
    // Carries a discovery value over to the thing param of the same name, whose type id is looked
    // up separately.
    auto paramOf = [&](const QString &name) {
        return Param(parentClass.paramTypes.at(parentClass.paramTypeIndex(name)).id, param(name));
    };
    ThingDescriptors descriptors;
    // A count of 2 gives "Parent 0" and "Parent 1"; 0 gives a discovery that succeeds with nothing
    // found.
    for (int i = 0; i < param(QStringLiteral("count")).toInt(); ++i) {
        ThingDescriptor descriptor(parentClass.id, QStringLiteral("Parent %1").arg(i), QStringLiteral("A test parent"));
        descriptor.setParams({paramOf(QStringLiteral("setupMode")), paramOf(QStringLiteral("children")),
                              paramOf(QStringLiteral("failCount"))});
        // A descriptor with a thing id stands for that existing thing instead of a new one.
        if (!param(QStringLiteral("reconfigure")).toString().isEmpty())
            descriptor.setThingId(ThingId(param(QStringLiteral("reconfigure")).toString()));
        descriptors.append(descriptor);
    }
    info->addThingDescriptors(descriptors);
    if (mode == QLatin1String("later")) {
        // With info as the context object, the call is dropped if the request is destroyed before
        // the event loop gets here.
        QTimer::singleShot(0, info, [info] { info->finish(Thing::ThingErrorNoError); });
        return;
    }
    info->finish(Thing::ThingErrorNoError);
}

void TestPlugin::setupThing(ThingSetupInfo *info)
{
    Thing *thing = info->thing();
    m_events.append(QStringLiteral("setup:") + thing->name());
    const QString mode = thing->paramValue(QStringLiteral("setupMode")).toString();
    if (mode == QLatin1String("fail")) {
        info->finish(Thing::ThingErrorHardwareFailure, QStringLiteral("Setup failed as asked."));
        return;
    }
    if (mode == QLatin1String("hang")) {
        m_pending.append(info);
        return;
    }
    // Attempts are counted per thing id, and only in this mode. With failCount 2, attempts 1 and 2
    // fail, and the third (3 <= 2 is false) goes on to succeed.
    if (mode == QLatin1String("failTimes")
            && ++m_setupAttempts[thing->id()] <= thing->paramValue(QStringLiteral("failCount")).toInt()) {
        info->finish(Thing::ThingErrorHardwareNotAvailable, QStringLiteral("Not yet."));
        return;
    }
    thing->setStateValue(QStringLiteral("connected"), true);
    if (mode == QLatin1String("async")) {
        QTimer::singleShot(0, info, [info] { info->finish(Thing::ThingErrorNoError); });
        return;
    }
    info->finish(Thing::ThingErrorNoError);
    // The host must ignore this.
    info->finish(Thing::ThingErrorHardwareFailure, QStringLiteral("second finish"));
}

void TestPlugin::postSetupThing(Thing *thing)
{
    m_events.append(QStringLiteral("postSetup:") + thing->name());
    if (thing->thingClass().name != QLatin1String("parent"))
        return;
    // One timer serves all parents. Its handler looks the parents up at each tick, so those added
    // later count too.
    if (!m_timer) {
        m_timer = hardwareManager()->pluginTimerManager()->registerTimer(2);
        connect(m_timer, &PluginTimer::timeout, this, [this] {
            for (Thing *t : myThings().filterByThingClassId(thingClass(QStringLiteral("parent")).id))
                t->setStateValue(QStringLiteral("counter"), t->stateValue(QStringLiteral("counter")).toInt() + 1);
        });
        m_timer->start();
    }
    const int children = thing->paramValue(QStringLiteral("children")).toInt();
    // Setup can run again for a parent that already has children; the check keeps them from being
    // announced twice.
    if (children > 0 && myThings().filterByParentId(thing->id()).isEmpty())
        announceChildren(thing->id().toString(), children);
}

void TestPlugin::thingRemoved(Thing *thing)
{
    const bool stillListed = myThings().contains(thing);
    m_events.append(QStringLiteral("removed:%1:%2").arg(thing->name(), stillListed ? QStringLiteral("present") : QStringLiteral("gone")));
    if (myThings().isEmpty() && m_timer) {
        hardwareManager()->pluginTimerManager()->unregisterTimer(m_timer);
        // Null lets postSetupThing() register a new timer when a parent is set up again.
        m_timer = nullptr;
    }
}

void TestPlugin::executeAction(ThingActionInfo *info)
{
    Thing *thing = info->thing();
    const int index = thing->thingClass().actionTypeIndex(info->action().actionTypeId());
    const QString name = thing->thingClass().actionTypes.at(index).name;
    // The param that carries the value has the same UUID as its action type, hence the conversion
    // through QUuid.
    const QVariant value = info->action().paramValue(ParamTypeId(static_cast<const QUuid &>(info->action().actionTypeId())));
    m_events.append(QStringLiteral("action:%1:%2").arg(name, value.toString()));
    if (name == QLatin1String("command") && value.toString() == QLatin1String("hang")) {
        m_pending.append(info);
        return;
    }
    if (name == QLatin1String("command") && value.toString() == QLatin1String("fail")) {
        info->finish(Thing::ThingErrorHardwareFailure, QStringLiteral("Command failed as asked."));
        return;
    }
    // The action's name doubles as the name of the state it writes.
    thing->setStateValue(name, value);
    info->finish(Thing::ThingErrorNoError);
}

int TestPlugin::finishPending()
{
    int count = 0;
    // Works on a copy, since finishing a request may lead to new ones being queued; those stay in
    // m_pending for the next call.
    const QList<QPointer<RequestInfo>> pending = m_pending;
    m_pending.clear();
    for (const QPointer<RequestInfo> &info : pending) {
        if (!info)
            continue;
        ++count;
        info->finish(Thing::ThingErrorNoError);
    }
    return count;
}

void TestPlugin::announceChildren(const QString &parentId, int count)
{
    const ThingClass childClass = thingClass(QStringLiteral("child"));
    ThingDescriptors descriptors;
    for (int i = 0; i < count; ++i) {
        ThingDescriptor descriptor(childClass.id, QStringLiteral("Child %1").arg(i));
        descriptor.setParentId(ThingId(parentId));
        descriptor.setParams({Param(childClass.paramTypes.at(childClass.paramTypeIndex(QStringLiteral("index"))).id, i)});
        descriptors.append(descriptor);
    }
    // Taken before the signal, so the event tells how many things were added by the time emit
    // returned: 0 if the host defers the work.
    const int before = myThings().count();
    emit autoThingsAppeared(descriptors);
    // A host that handles the signal at once would change myThings() under us.
    m_events.append(QStringLiteral("afterAppear:%1").arg(myThings().count() - before));
}

void TestPlugin::announceDisappeared(const QString &thingId)
{
    const int before = myThings().count();
    emit autoThingDisappeared(ThingId(thingId));
    // Counts removals as positive: 3 things before and 2 after logs "afterDisappear:1".
    m_events.append(QStringLiteral("afterDisappear:%1").arg(before - myThings().count()));
}

void TestPlugin::setState(const QString &thingId, const QString &stateName, const QVariant &value)
{
    // An id that is not among the plugin's things is ignored.
    if (Thing *thing = findThing(thingId))
        thing->setStateValue(stateName, value);
}

void TestPlugin::setStateMaximum(const QString &thingId, const QString &stateName, const QVariant &value)
{
    if (Thing *thing = findThing(thingId))
        thing->setStateMaxValue(stateName, value);
}
