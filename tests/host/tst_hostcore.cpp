// SPDX-License-Identifier: GPL-3.0-or-later
// host-core in-process: loading, discovery, adding, setup order, timeouts, retries, restore,
// validation, removal and timers, driven through the real loader and the test plugin.
#include "hosttestsupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace HostTest;

// Qt Test stores column values by meta type, so addColumn<Thing::ThingError>() and the matching
// QFETCH need this. It has to stand at file scope, ahead of the first use.
Q_DECLARE_METATYPE(Thing::ThingError)

class TestHostCore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void loadsGoodPlugin();
    void refusesBadFiles_data();
    void refusesBadFiles();

    void discovery_data();
    void discovery();
    void addThing_data();
    void addThing();
    void addThingUnknownDescriptor();
    void reconfigure();

    void autoThingsQueuedAndChildrenAfterParent();
    void restoreAfterRestart();
    void restoreSetsUpParentsFirst();
    void restoredSetupRetriesWithBackoff();
    void setupTimeoutCountsAsFailure();
    void cachedStatesSurviveShutdown();
    void hostThatNeverStartedKeepsStoredThings();

    void action_data();
    void action();
    void removeWithChildren();
    void autoThingDisappearsQueued();
    void timersCanBeTriggered();
    void pluginStorage();

private:
    // Data directory of the running test. Hosts created on it one after the other find what the
    // previous one stored, which is how the tests act out a restart.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and again for each data row, so rows of one table
// never share stored things.
void TestHostCore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Deletes the directory with its content. Hosts are local to the test functions and are therefore
// gone by now.
void TestHostCore::cleanup()
{
    m_dir.reset();
}

// loadPlugins() returns a list of error messages, so an empty list means success. The single
// "init" event shows that loading alone already initialises the plugin, without start().
void TestHostCore::loadsGoodPlugin()
{
    IntegrationHost host(m_dir->path());
    QCOMPARE(host.loadPlugins(pluginDir()), QStringList());
    QCOMPARE(host.plugins().count(), 1);
    QCOMPARE(host.plugins().first().metadata.pluginName(), QStringLiteral("test"));
    QCOMPARE(host.plugins().first().apiVersion, QStringLiteral("7.4.0"));
    QCOMPARE(host.thingManager()->thingClasses().count(), 2);
    QCOMPARE(events(&host), QStringList{QStringLiteral("init")});
    // Qt keeps one plugin object per library: a second host must not drive it as well.
    QTemporaryDir other;
    // The first host is still alive here and holds the plugin; the refusal depends on that.
    IntegrationHost second(other.path());
    const QStringList errors = second.loadPlugins(pluginDir());
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("in use")), qPrintable(errors.first()));
}

// The reason is only a part of the message, enough to tell that the file was refused for the
// intended cause and not for some other one.
void TestHostCore::refusesBadFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("other major api version") << pluginDir(QStringLiteral("bad")) + "/libhosttestplugin-badversion.so"
                                             << "API version 8.0.0";
    QTest::newRow("invalid metadata") << pluginDir(QStringLiteral("bad")) + "/libhosttestplugin-badmetadata.so"
                                      << "unknown type \"QColor\"";
    // A valid Qt plugin built for another interface; the message has to name the interface id that
    // was found.
    QTest::newRow("other interface id") << pluginDir(QStringLiteral("bad")) + "/libhosttestplugin-otheriid.so"
                                        << "org.example.OtherInterface";
    QTest::newRow("not a plugin") << QString() << "not a Qt plugin";
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/libnothing.so") << "does not exist";
}

void TestHostCore::refusesBadFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    if (file.isEmpty()) {
        file = m_dir->filePath(QStringLiteral("libnotaplugin.so"));
        QFile garbage(file);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("this is not a shared library\n");
    }
    // Keeps the host's data apart from m_dir, where the garbage file may lie.
    QTemporaryDir data;
    IntegrationHost host(data.path());
    const QStringList errors = host.loadPlugins(file);
    QCOMPARE(errors.count(), 1);
    // The message has to begin with the absolute path, so that an error from a folder of plugins
    // can be traced to its file.
    QVERIFY2(errors.first().startsWith(QFileInfo(file).absoluteFilePath() + ": "), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    QVERIFY(host.plugins().isEmpty());
}

// pluginCalled is false where the host must reject the params itself, before the plugin hears of
// the request. Rows that leave out "count" expect one descriptor, its default.
void TestHostCore::discovery_data()
{
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<Thing::ThingError>("error");
    QTest::addColumn<int>("descriptors");
    QTest::addColumn<bool>("pluginCalled");
    QTest::newRow("finishes") << QVariantMap{{"mode", "finish"}, {"count", 2}} << Thing::ThingErrorNoError << 2 << true;
    QTest::newRow("finishes later") << QVariantMap{{"mode", "later"}} << Thing::ThingErrorNoError << 1 << true;
    QTest::newRow("defaults only") << QVariantMap{} << Thing::ThingErrorNoError << 1 << true;
    QTest::newRow("fails") << QVariantMap{{"mode", "fail"}} << Thing::ThingErrorHardwareNotAvailable << 0 << true;
    // The plugin never answers, so the error must come from the host's own timeout.
    QTest::newRow("never finishes") << QVariantMap{{"mode", "hang"}} << Thing::ThingErrorTimeout << 0 << true;
    QTest::newRow("above maximum") << QVariantMap{{"count", 9}} << Thing::ThingErrorInvalidParameter << 0 << false;
    QTest::newRow("wrong type") << QVariantMap{{"count", "many"}} << Thing::ThingErrorInvalidParameter << 0 << false;
    // A fraction must be refused, not rounded: 1.5 becomes neither 1 nor 2.
    QTest::newRow("fraction for int") << QVariantMap{{"count", 1.5}} << Thing::ThingErrorInvalidParameter << 0 << false;
}

void TestHostCore::discovery()
{
    QFETCH(QVariantMap, params);
    QFETCH(Thing::ThingError, error);
    QFETCH(int, descriptors);
    QFETCH(bool, pluginCalled);
    auto host = makeHost(m_dir->path(), 200);
    QVERIFY(host);
    ThingJob *job = host->thingManager()->discoverThings(thingClass(host.get(), "parent").id, discoveryParams(host.get(), params));
    // Connecting the spy after the call loses nothing, because a job finishes only once the event
    // loop runs. The next line checks exactly that.
    QSignalSpy finished(job, &ThingJob::finished);
    QVERIFY(!job->isFinished()); // never inside the call
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(job->thingError(), error);
    QCOMPARE(job->thingDescriptors().count(), descriptors);
    // Shows whether the request reached the plugin: one "discover:" event, or none when validation
    // stopped it.
    QCOMPARE(events(host.get()).filter("discover:").count(), pluginCalled ? 1 : 0);
    if (error != Thing::ThingErrorNoError)
        QVERIFY(!job->displayMessage().isEmpty());
    // A late finish of a request the host has dropped is harmless.
    QMetaObject::invokeMethod(plugin(host.get()), "finishPending");
}

// The first two rows must end alike, so finishing inside the setup call or from the event loop
// makes no difference to the caller. The last two differ in who reports the failure: the plugin or
// the host's timeout.
void TestHostCore::addThing_data()
{
    QTest::addColumn<QString>("setupMode");
    QTest::addColumn<Thing::ThingError>("error");
    QTest::newRow("setup succeeds") << "ok" << Thing::ThingErrorNoError;
    QTest::newRow("setup finishes later") << "async" << Thing::ThingErrorNoError;
    QTest::newRow("setup fails") << "fail" << Thing::ThingErrorHardwareFailure;
    QTest::newRow("setup never finishes") << "hang" << Thing::ThingErrorTimeout;
}

// Runs the full path: discover with the wanted setupMode, add the descriptor that was found, then
// compare the job, the thing list, the plugin's events and things.conf. A thing counts as added
// only when its setup succeeded.
void TestHostCore::addThing()
{
    QFETCH(QString, setupMode);
    QFETCH(Thing::ThingError, error);
    auto host = makeHost(m_dir->path(), 200);
    QVERIFY(host);
    ThingManager *manager = host->thingManager();
    host->start();
    // The mode travels as a discovery param and reaches the plugin's setup through the descriptor,
    // since addThing() below gets only the descriptor id and a name.
    ThingJob *discovery = manager->discoverThings(thingClass(host.get(), "parent").id,
                                                  discoveryParams(host.get(), {{"setupMode", setupMode}}));
    QVERIFY(discovery->waitForFinished());
    QSignalSpy added(manager, &ThingManager::thingAdded);
    ThingJob *job = manager->addThing(discovery->thingDescriptors().first().id(), "My parent");
    QSignalSpy finished(job, &ThingJob::finished);
    QVERIFY(finished.wait(2000));
    QCOMPARE(job->thingError(), error);
    QSettings stored(m_dir->filePath("things.conf"), QSettings::IniFormat);
    stored.beginGroup("Things");
    if (error == Thing::ThingErrorNoError) {
        Thing *thing = manager->findThing(job->thingId());
        QVERIFY(thing);
        QCOMPARE(thing->name(), QStringLiteral("My parent"));
        QCOMPARE(thing->setupStatus(), Thing::ThingSetupStatusComplete);
        QCOMPARE(added.count(), 1);
        // Post-setup may come after the job has finished, so this has to wait.
        QTRY_VERIFY(events(host.get()).contains("postSetup:My parent"));
        QCOMPARE(stored.childGroups(), QStringList{job->thingId().toString(QUuid::WithoutBraces)});
        // The second finish the plugin sends is ignored: the thing stays set up.
        QCOMPARE(thing->setupError(), Thing::ThingErrorNoError);
    } else {
        // A new thing whose setup fails leaves no trace: it is neither listed, announced nor
        // stored. The plugin still gets its removal call, so it can release what it took during
        // setup.
        QVERIFY(manager->things().isEmpty());
        QCOMPARE(added.count(), 0);
        QVERIFY(!job->displayMessage().isEmpty());
        QVERIFY(events(host.get()).contains("removed:My parent:gone"));
        QVERIFY(!events(host.get()).contains("postSetup:My parent"));
        QVERIFY(stored.childGroups().isEmpty());
    }
    // In the "hang" row the request is still open in the plugin although the host has timed it
    // out; finishing it now must do no harm.
    QMetaObject::invokeMethod(plugin(host.get()), "finishPending");
}

// Even an immediate error is delivered through a job, so callers have one way to handle results.
void TestHostCore::addThingUnknownDescriptor()
{
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    ThingJob *job = host->thingManager()->addThing(ThingDescriptorId::createThingDescriptorId());
    QVERIFY(job->waitForFinished());
    QCOMPARE(job->thingError(), Thing::ThingErrorThingDescriptorNotFound);
}

void TestHostCore::reconfigure()
{
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    Thing *thing = addParent(host.get(), {});
    QVERIFY(thing);
    const ThingId id = thing->id();
    // The "reconfigure" param makes the plugin return a descriptor that carries the id of an
    // existing thing. Adding such a descriptor updates that thing instead of creating a second
    // one.
    ThingJob *discovery = host->thingManager()->discoverThings(
                thingClass(host.get(), "parent").id,
                discoveryParams(host.get(), {{"reconfigure", id.toString()}, {"failCount", 3}}));
    QVERIFY(discovery->waitForFinished());
    QCOMPARE(discovery->thingDescriptors().first().thingId(), id);
    ThingJob *add = host->thingManager()->addThing(discovery->thingDescriptors().first().id());
    QVERIFY(add->waitForFinished());
    QCOMPARE(add->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(add->thingId(), id);
    QCOMPARE(host->thingManager()->things().count(), 1);
    // Read through the old pointer: reconfiguring must keep the Thing object and change its params
    // in place.
    QCOMPARE(thing->paramValue(QStringLiteral("failCount")).toUInt(), 3u);
    // One setup from adding and one from reconfiguring. The filter is case-sensitive, so
    // "postSetup:Parent" does not match "setup:Parent".
    QCOMPARE(events(host.get()).filter("setup:Parent").count(), 2);
    // No name was given in the second addThing(), so the old one must stay.
    QCOMPARE(thing->name(), QStringLiteral("Parent"));
}

void TestHostCore::autoThingsQueuedAndChildrenAfterParent()
{
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    QSignalSpy added(host->thingManager(), &ThingManager::thingAdded);
    Thing *parent = addParent(host.get(), {{"children", 2}});
    QVERIFY(parent);
    // The children are announced in the parent's post-setup and added from the event loop, so the
    // count of one parent plus two children has to be waited for.
    QTRY_COMPARE(host->thingManager()->things().count(), 3);
    QTRY_VERIFY(events(host.get()).contains("postSetup:Child 1"));
    const QStringList log = events(host.get());
    // The plugin's list did not change inside its own emit.
    QVERIFY2(log.contains("afterAppear:0"), qPrintable(log.join(' ')));
    QVERIFY(log.indexOf("setup:Parent") < log.indexOf("setup:Child 0"));
    // Children are announced with thingAdded just as the parent is, and the parent comes first.
    QCOMPARE(added.count(), 3);
    QCOMPARE(added.at(0).at(0).value<Thing *>(), parent);
    // The children keep the order of their announcement, so position 1 holds index 1.
    const Things children = host->thingManager()->things().filterByParentId(parent->id());
    QCOMPARE(children.count(), 2);
    QCOMPARE(children.at(1)->paramValue(QStringLiteral("index")).toUInt(), 1u);
    QCOMPARE(children.at(0)->name(), QStringLiteral("Child 0"));
}

// The inner block is the first run. Its host is destroyed at the closing brace, which also frees
// the plugin object for the second host; a host made earlier would be refused.
void TestHostCore::restoreAfterRestart()
{
    ThingId parentId;
    QList<ThingId> childIds;
    {
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        host->start();
        Thing *parent = addParent(host.get(), {{"children", 2}, {"failCount", 4}});
        QVERIFY(parent);
        parentId = parent->id();
        QTRY_COMPARE(host->thingManager()->things().count(), 3);
        for (Thing *child : host->thingManager()->things().filterByParentId(parentId))
            childIds.append(child->id());
        // The plugin is not linked into the test, so its methods are called by name. 12.25 is
        // exact in binary, so it can be compared for equality after the round trip through text.
        QMetaObject::invokeMethod(plugin(host.get()), "setState", Q_ARG(QString, childIds.at(1).toString()),
                                  Q_ARG(QString, "value"), Q_ARG(QVariant, 12.25));
        // Equals signs and semicolons have a meaning in INI files, so this label tests the
        // escaping.
        QMetaObject::invokeMethod(plugin(host.get()), "setState", Q_ARG(QString, parentId.toString()),
                                  Q_ARG(QString, "label"), Q_ARG(QVariant, QStringLiteral("a label with = and ; in it")));
        QCOMPARE(parent->stateValue(QStringLiteral("connected")).toBool(), true);
    }
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    ThingManager *manager = host->thingManager();
    // Checked straight after start() without running the event loop: stored things must be listed
    // when it returns.
    QCOMPARE(manager->things().count(), 3);
    Thing *parent = manager->findThing(parentId);
    QVERIFY(parent);
    QCOMPARE(parent->name(), QStringLiteral("Parent"));
    QCOMPARE(parent->paramValue(QStringLiteral("failCount")).toUInt(), 4u);
    // An INI file gives values back as text, so the host has to convert them to the declared type.
    // The same is checked for the double state below.
    QCOMPARE(parent->paramValue(QStringLiteral("failCount")).userType(), int(QMetaType::UInt));
    QCOMPARE(parent->stateValue(QStringLiteral("label")).toString(), QStringLiteral("a label with = and ; in it"));
    Thing *child = manager->findThing(childIds.at(1));
    QVERIFY(child);
    QCOMPARE(child->parentId(), parentId);
    QCOMPARE(child->stateValue(QStringLiteral("value")).toDouble(), 12.25);
    QCOMPARE(child->stateValue(QStringLiteral("value")).userType(), int(QMetaType::Double));
    QCOMPARE(child->paramValue(QStringLiteral("index")).toUInt(), 1u);
    QTRY_VERIFY(events(host.get()).contains("postSetup:Child 1"));
    // The restored children are known: the parent's post-setup announces no new ones.
    QTRY_VERIFY(events(host.get()).contains("postSetup:Parent"));
    QCOMPARE(manager->things().count(), 3);
}

// Writes things.conf by hand, because a child stored ahead of its parent does not arise from
// adding things in the usual order.
void TestHostCore::restoreSetsUpParentsFirst()
{
    ThingClassId parentClass;
    ThingClassId childClass;
    {
        // This host only supplies the class ids. It must be gone before the next one is made,
        // since a plugin can serve one host at a time.
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        parentClass = thingClass(host.get(), "parent").id;
        childClass = thingClass(host.get(), "child").id;
    }
    // Children listed before their parent, a grandchild-like chain included.
    const QString parentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString childId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSettings settings(m_dir->filePath("things.conf"), QSettings::IniFormat);
    // The index gives the stored order: the child has 0 and the parent 1, the reverse of what
    // setup needs.
    settings.setValue(QString("Things/%1/index").arg(childId), 0);
    settings.setValue(QString("Things/%1/thingClassId").arg(childId), childClass.toString(QUuid::WithoutBraces));
    settings.setValue(QString("Things/%1/name").arg(childId), "Early child");
    settings.setValue(QString("Things/%1/parentId").arg(childId), parentId);
    settings.setValue(QString("Things/%1/index").arg(parentId), 1);
    settings.setValue(QString("Things/%1/thingClassId").arg(parentId), parentClass.toString(QUuid::WithoutBraces));
    settings.setValue(QString("Things/%1/name").arg(parentId), "Late parent");
    // Writes the file out before the next host reads it.
    settings.sync();

    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    // No waiting is needed, as the setup calls are made during start().
    const QStringList log = events(host.get());
    QVERIFY(log.indexOf("setup:Late parent") >= 0);
    QVERIFY2(log.indexOf("setup:Late parent") < log.indexOf("setup:Early child"), qPrintable(log.join(' ')));
    // Missing params took their defaults.
    QCOMPARE(host->thingManager()->findThing(ThingId(parentId))->paramValue(QStringLiteral("setupMode")).toString(),
             QStringLiteral("ok"));
}

void TestHostCore::restoredSetupRetriesWithBackoff()
{
    ThingId id;
    {
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        host->start();
        Thing *thing = addParent(host.get(), {{"setupMode", "ok"}});
        QVERIFY(thing);
        id = thing->id();
    }
    // The backend is "down" for the next three setups.
    QSettings settings(m_dir->filePath("things.conf"), QSettings::IniFormat);
    // Created before the file is edited, because the param type ids used as keys come from its
    // loaded class. The stored things are read only in start(), so the edits below still take
    // effect.
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    const ThingClass parent = thingClass(host.get(), "parent");
    // Params are stored under the id of their param type, not under their name.
    settings.setValue(QString("Things/%1/Params/%2").arg(id.toString(QUuid::WithoutBraces),
                      parent.paramTypes.at(parent.paramTypeIndex("setupMode")).id.toString(QUuid::WithoutBraces)), "failTimes");
    settings.setValue(QString("Things/%1/Params/%2").arg(id.toString(QUuid::WithoutBraces),
                      parent.paramTypes.at(parent.paramTypeIndex("failCount")).id.toString(QUuid::WithoutBraces)), 3);
    settings.sync();
    // First delay and upper limit in milliseconds. Each wait doubles the one before, giving 10, 20
    // and 40, and 40 is also the limit.
    host->thingManager()->setRetryDelays(10, 40);
    QSignalSpy outcomes(host->thingManager(), &ThingManager::thingSetupFinished);
    QElapsedTimer clock;
    clock.start();
    host->start();
    // With failCount at 3 the plugin refuses three setups and accepts the fourth, so four outcomes
    // are expected.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.count(), 4, 5000);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(outcomes.at(i).at(1).value<Thing::ThingError>(), Thing::ThingErrorHardwareNotAvailable);
    QCOMPARE(outcomes.at(3).at(1).value<Thing::ThingError>(), Thing::ThingErrorNoError);
    Thing *thing = host->thingManager()->findThing(id);
    QCOMPARE(thing->setupStatus(), Thing::ThingSetupStatusComplete);
    // 10 + 20 + 40 ms at least between the four attempts.
    QVERIFY(clock.elapsed() >= 70);
    QTRY_VERIFY(events(host.get()).contains("postSetup:Parent"));
    // Post-setup must follow the successful attempt alone, not the three failed ones.
    QCOMPARE(events(host.get()).filter("postSetup:").count(), 1);
}

// A restored thing whose setup times out is marked as failed but kept, unlike a newly added one,
// which addThing() expects to vanish.
void TestHostCore::setupTimeoutCountsAsFailure()
{
    ThingId id;
    {
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        host->start();
        Thing *thing = addParent(host.get(), {});
        QVERIFY(thing);
        id = thing->id();
        // The param is changed directly on the thing after its setup has succeeded. The first host
        // does not set it up again, so the hang is met only by the second.
        thing->setParamValue(thing->thingClass().paramTypes.at(thing->thingClass().paramTypeIndex("setupMode")).id, "hang");
        host->thingManager()->saveNow();
    }
    auto host = makeHost(m_dir->path(), 100);
    QVERIFY(host);
    QSignalSpy outcomes(host->thingManager(), &ThingManager::thingSetupFinished);
    host->start();
    // The plugin never finishes this setup, so the first outcome can come only from the host's
    // timeout.
    QVERIFY(outcomes.wait());
    QCOMPARE(outcomes.first().at(1).value<Thing::ThingError>(), Thing::ThingErrorTimeout);
    Thing *thing = host->thingManager()->findThing(id);
    QCOMPARE(thing->setupStatus(), Thing::ThingSetupStatusFailed);
    // It is kept and set up again.
    QTRY_VERIFY(events(host.get()).filter("setup:Parent").count() >= 2);
    QCOMPARE(host->thingManager()->things().count(), 1);
    // A plugin that finishes a dropped request late changes nothing.
    QMetaObject::invokeMethod(plugin(host.get()), "finishPending");
}

void TestHostCore::cachedStatesSurviveShutdown()
{
    ThingId id;
    {
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        // Sixty seconds is far longer than the test runs, so the delayed save cannot happen. If
        // the counter survives, it was written when the host shut down.
        host->thingManager()->setStateSaveDelay(60000);
        host->start();
        Thing *thing = addParent(host.get(), {});
        QVERIFY(thing);
        id = thing->id();
        thing->setStateValue(QStringLiteral("counter"), 41);
        thing->setStateValue(QStringLiteral("command"), QStringLiteral("not cached"));
    }
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    Thing *thing = host->thingManager()->findThing(id);
    QVERIFY(thing);
    QCOMPARE(thing->stateValue(QStringLiteral("counter")).toInt(), 41);
    // A state that is not cached starts again at its default, here the empty string.
    QCOMPARE(thing->stateValue(QStringLiteral("command")).toString(), QString());
}

// A host that was loaded but not started has an empty thing list. It must not write that list over
// the stored things when it is destroyed.
void TestHostCore::hostThatNeverStartedKeepsStoredThings()
{
    {
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        host->start();
        QVERIFY(addParent(host.get(), {}));
    }
    QFile file(m_dir->filePath("things.conf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        // The file does hold a thing, but it is not read before start().
        QVERIFY(host->thingManager()->things().isEmpty());
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the bytes and not just the things, so even a rewrite with equal content in another
    // order would be noticed.
    QCOMPARE(file.readAll(), before);
}

// An invalid value means that the param is left out. A valid maximum is set by the plugin on the
// thing before the action runs. Where pluginCalled is false, the host must refuse the action
// itself.
void TestHostCore::action_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QVariant>("value"); // invalid: no param given
    QTest::addColumn<QVariant>("maximum"); // the plugin's run-time maximum, when valid
    QTest::addColumn<Thing::ThingError>("error");
    QTest::addColumn<bool>("pluginCalled");
    QTest::newRow("in range") << "level" << QVariant(20) << QVariant() << Thing::ThingErrorNoError << true;
    QTest::newRow("text that reads as a number") << "level" << QVariant("12") << QVariant() << Thing::ThingErrorNoError << true;
    // The limit belongs to the range: 10 passes with a maximum of 10.
    QTest::newRow("at current maximum") << "level" << QVariant(10) << QVariant(10u) << Thing::ThingErrorNoError << true;
    QTest::newRow("above declared maximum") << "level" << QVariant(40) << QVariant() << Thing::ThingErrorInvalidParameter << false;
    // 12 lies within the declared range, as the text "12" above shows. Only the lower run-time
    // maximum of 10 makes it invalid.
    QTest::newRow("above current maximum") << "level" << QVariant(12) << QVariant(10u) << Thing::ThingErrorInvalidParameter << false;
    QTest::newRow("negative for unsigned") << "level" << QVariant(-1) << QVariant() << Thing::ThingErrorInvalidParameter << false;
    QTest::newRow("wrong type") << "level" << QVariant("lots") << QVariant() << Thing::ThingErrorInvalidParameter << false;
    // The number 1 is accepted for a bool, while free text such as "maybe" is not.
    QTest::newRow("bool from number") << "power" << QVariant(1) << QVariant() << Thing::ThingErrorNoError << true;
    QTest::newRow("bool from text") << "power" << QVariant("maybe") << QVariant() << Thing::ThingErrorInvalidParameter << false;
    QTest::newRow("missing param") << "level" << QVariant() << QVariant() << Thing::ThingErrorMissingParameter << false;
    QTest::newRow("fails in plugin") << "command" << QVariant("fail") << QVariant() << Thing::ThingErrorHardwareFailure << true;
    QTest::newRow("never finishes") << "command" << QVariant("hang") << QVariant() << Thing::ThingErrorTimeout << true;
    // The empty name makes action() use a freshly created id that no class declares.
    QTest::newRow("unknown action") << "" << QVariant(1) << QVariant() << Thing::ThingErrorActionTypeNotFound << false;
}

void TestHostCore::action()
{
    QFETCH(QString, action);
    QFETCH(QVariant, value);
    QFETCH(QVariant, maximum);
    QFETCH(Thing::ThingError, error);
    QFETCH(bool, pluginCalled);
    auto host = makeHost(m_dir->path(), 200);
    QVERIFY(host);
    host->start();
    Thing *thing = addParent(host.get(), {});
    QVERIFY(thing);
    // The limit is changed on this one thing through the plugin; the thing class keeps its
    // declared maximum.
    if (maximum.isValid())
        QMetaObject::invokeMethod(plugin(host.get()), "setStateMaximum", Q_ARG(QString, thing->id().toString()),
                                  Q_ARG(QString, "level"), Q_ARG(QVariant, maximum));
    const ActionTypeId actionTypeId = action.isEmpty() ? ActionTypeId::createActionTypeId() : actionType(host.get(), action);
    ParamList params;
    // The param of these actions has the same id as the action type, so one id is converted into
    // the other by way of QUuid.
    if (value.isValid())
        params.append(Param(ParamTypeId(static_cast<const QUuid &>(actionTypeId)), value));
    ThingJob *job = host->thingManager()->executeAction(thing->id(), actionTypeId, params);
    QVERIFY(job->waitForFinished(2000));
    QCOMPARE(job->thingError(), error);
    QCOMPARE(events(host.get()).filter("action:").count(), pluginCalled ? 1 : 0);
    // Action and state share a name, so the state shows the result. It must have the state's type,
    // not that of the input: the text "12" ends up as the unsigned 12, and the number 1 sent to
    // "power" as true.
    if (error == Thing::ThingErrorNoError)
        QCOMPARE(thing->stateValue(action), thing->thingClass().stateTypes.at(thing->thingClass().stateTypeIndex(action)).type == QMetaType::Bool
                 ? QVariant(true) : QVariant(value.toUInt()));
    else
        QVERIFY(!job->displayMessage().isEmpty());
    QMetaObject::invokeMethod(plugin(host.get()), "finishPending");
}

// Removing a parent takes its children along, children first, so that the plugin never sees a
// child whose parent has already gone.
void TestHostCore::removeWithChildren()
{
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    ThingManager *manager = host->thingManager();
    Thing *parent = addParent(host.get(), {{"children", 2}});
    QVERIFY(parent);
    const ThingId parentId = parent->id();
    QTRY_COMPARE(manager->things().count(), 3);
    // One timer serves all three things. Waiting for it here makes the empty timer list below
    // meaningful.
    QTRY_COMPARE(host->timerManager()->timers().count(), 1);
    QSignalSpy removed(manager, &ThingManager::thingRemoved);
    // Becomes null when the Thing is deleted, so the deferred deletion can be observed without
    // touching a dangling pointer.
    QPointer<Thing> guard(parent);
    // Clears the setup events, so the list can be compared as a whole, order included.
    QMetaObject::invokeMethod(plugin(host.get()), "clearEvents");
    ThingJob *job = manager->removeThing(parentId);
    QVERIFY(job->waitForFinished());
    QCOMPARE(job->thingError(), Thing::ThingErrorNoError);
    QCOMPARE(removed.count(), 3);
    QCOMPARE(removed.last().at(0).value<ThingId>(), parentId);
    QCOMPARE(events(host.get()), (QStringList{"removed:Child 0:gone", "removed:Child 1:gone", "removed:Parent:gone"}));
    QVERIFY(manager->things().isEmpty());
    // The plugin released its timer when its last thing went.
    QVERIFY(host->timerManager()->timers().isEmpty());
    // The Thing object is deleted later, not under the plugin's feet.
    QTRY_VERIFY(guard.isNull());
    QSettings stored(m_dir->filePath("things.conf"), QSettings::IniFormat);
    stored.beginGroup("Things");
    QVERIFY(stored.childGroups().isEmpty());

    // The id is valid but no longer known; a second removal must report that through its job.
    ThingJob *again = manager->removeThing(parentId);
    QVERIFY(again->waitForFinished());
    QCOMPARE(again->thingError(), Thing::ThingErrorThingNotFound);
}

void TestHostCore::autoThingDisappearsQueued()
{
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    Thing *parent = addParent(host.get(), {{"children", 1}});
    QVERIFY(parent);
    QTRY_COMPARE(host->thingManager()->things().count(), 2);
    Thing *child = host->thingManager()->things().filterByParentId(parent->id()).first();
    QSignalSpy removed(host->thingManager(), &ThingManager::thingRemoved);
    QMetaObject::invokeMethod(plugin(host.get()), "announceDisappeared", Q_ARG(QString, child->id().toString()));
    // Checked before the event loop runs again. Had the thing been removed inside the plugin's own
    // emit, the wait on the next line would find no further signal and fail.
    QVERIFY(events(host.get()).contains("afterDisappear:0"));
    QVERIFY(removed.wait());
    QCOMPARE(host->thingManager()->things().count(), 1);
    QVERIFY(events(host.get()).contains("removed:Child 0:gone"));
    // An unknown parent is refused, not created.
    QMetaObject::invokeMethod(plugin(host.get()), "announceChildren",
                              Q_ARG(QString, QUuid::createUuid().toString()), Q_ARG(int, 1));
    // Gives a queued announcement the chance to be handled; without this the count would still be
    // 1 even if the child were about to be created.
    QCoreApplication::processEvents();
    QCOMPARE(host->thingManager()->things().count(), 1);
}

void TestHostCore::timersCanBeTriggered()
{
    auto host = makeHost(m_dir->path());
    QVERIFY(host);
    host->start();
    Thing *thing = addParent(host.get(), {});
    QVERIFY(thing);
    QTRY_COMPARE(host->timerManager()->timers().count(), 1);
    HostTimer *timer = host->timerManager()->timers().first();
    QCOMPARE(timer->interval(), 2);
    QVERIFY(timer->isRunning());
    QSignalSpy changed(host->thingManager(), &ThingManager::thingStateChanged);
    // Fires the plugin's timer by hand, so the test need not wait for the interval. The event loop
    // does not run between the two calls, so no tick of its own can add to the counter: it goes
    // from 0 to exactly 2.
    QVERIFY(timer->trigger());
    QVERIFY(timer->trigger());
    QCOMPARE(thing->stateValue(QStringLiteral("counter")).toInt(), 2);
    QCOMPARE(changed.count(), 2);
    // The third argument of the signal is the new value.
    QCOMPARE(changed.last().at(2).toInt(), 2);
    timer->stop();
    // A stopped timer refuses the trigger and reports it by returning false.
    QVERIFY(!timer->trigger());
}

// The plugin notes the last discovery mode in its own storage. The file is read after the host has
// gone, so the value must have outlived it.
void TestHostCore::pluginStorage()
{
    QString pluginId;
    {
        auto host = makeHost(m_dir->path());
        QVERIFY(host);
        // The plugin id is part of the file name, which keeps the storage of different plugins
        // apart.
        pluginId = host->plugins().first().metadata.pluginId().toString(QUuid::WithoutBraces);
        host->start();
        QVERIFY(addParent(host.get(), {{"mode", "finish"}, {"password", "do-not-store"}}));
    }
    QSettings storage(m_dir->filePath(QString("pluginconfig-%1.conf").arg(pluginId)), QSettings::IniFormat);
    QCOMPARE(storage.value("lastMode").toString(), QStringLiteral("finish"));
}

// No display is needed, but jobs, timers and queued signals all rely on the event loop of the
// QCoreApplication created here.
QTEST_GUILESS_MAIN(TestHostCore)
#include "tst_hostcore.moc"
