// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginharness.h"

#include "coreenvironment.h"
#include "extern-plugininfo.h"
#include "pluginharnesshardware.h"

#include <integrations/integrationplugin.h>
#include <integrations/pluginmetadata.h>
#include <integrations/thingmanagerimplementation.h>
#include <logging/logengine.h>
#include <plugintimer.h>
#include <types/action.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTimer>

// Runs the plugin under a ThingManagerImplementation in the test process, against a local HTTP
// server that answers from data the test sets. The constructor prepares environment, message
// handler and server before createCore() builds hardware, log engine, manager and plugin;
// restart() rebuilds those four while the data folder, server and served data stay. Manager calls
// that finish later come back as a PluginHarnessJob. Tests drive time by hand: tick() and
// refresh() fire the plugin's timers, and its clock reads m_now.
const QByteArray PluginHarness::token = "0f0e0d0c-0b0a-4908-8706-050403020100";
const QString PluginHarness::groupId = QStringLiteral("g1");
const QString PluginHarness::groupSecret = QStringLiteral("s3cr3t-group");

namespace {
// A Qt message handler is a plain function with no user data, so it reaches the harness through
// this global. Only one harness may live at a time: a second would save recordMessage as
// previousHandler, and forwarding would then call itself without end.
PluginHarness *activeHarness = nullptr;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Anything but a debug message gets the "W: " prefix, info and critical included.
    if (activeHarness && context.category && qstrcmp(context.category, "Ubra") == 0)
        activeHarness->log.append((type == QtDebugMsg ? QStringLiteral("D: ") : QStringLiteral("W: ")) + message);
    // Debug lines end here, so the Ubra ones are found in `log` but not in the test output; all
    // other messages go on, Ubra's own included.
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, context, message);
}

// The core gives a plugin file its metadata as a friend of IntegrationPlugin; naming the
// protected setter through a derived class makes the same call for the in-process object.
struct MetadataSetter : IntegrationPlugin
{
    // The member pointer has the base class's type although it is named through the derived one,
    // so it applies to a plugin that is no MetadataSetter, without a cast.
    static void set(IntegrationPlugin *plugin, const PluginMetadata &metadata)
    {
        (plugin->*&MetadataSetter::setMetaData)(metadata);
    }
};

// The metadata embedded in the built plugin file, read as the core reads it before loading;
// once per process, since every core made anew needs the same.
const PluginMetadata &embeddedMetadata()
{
    // metaData() reads the file without loading its code. A file that cannot be read gives an
    // empty object here; createCore() checks the validity.
    static const PluginMetadata metadata(QPluginLoader(QStringLiteral(UBRA_PLUGIN_FILE)).metaData()
                                         .value(QStringLiteral("MetaData")).toObject(), false, false);
    return metadata;
}
} // namespace

PluginHarness::PluginHarness(QObject *parent)
    : QObject(parent)
{
    qputenv("UBRA_API_TOKEN", token);
    qputenv("UBRA_SECRET_KEY_FILE", keyFile().toUtf8());
    // The core's files in the harness's folder (the state cache, on a platform that ignores
    // SNAP, in the launcher's cover of /var/cache/nymea), and no plugin file loaded besides this
    // object.
    CoreEnvironment::prepare(m_dataDir.path());
    // The log engine retries InfluxDB every 5 s and warns on every state it cannot log, and the
    // D-Bus registration above fails on purpose; nothing here depends on either.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nUbra.debug=true\nLogEngine.info=false\nLogEngine.warning=false\n"
                                                    "DBus.warning=false"));
    activeHarness = this;
    previousHandler = qInstallMessageHandler(recordMessage);
    backend.listen();
    // Reads m_group and m_values at each request, so serveGroup() takes effect on the next one
    // without a restart. A group of {"a": 16} is answered as {"evse_ids": {"a":
    // {"max_charging_current": 16}}}.
    backend.setHandler([this](const TestHttpServer::Request &request) {
        if (request.path.startsWith("/ubra/get_group_info/")) {
            QJsonObject evseIds;
            for (auto it = m_group.constBegin(); it != m_group.constEnd(); ++it)
                evseIds.insert(it.key(), QJsonObject{{QStringLiteral("max_charging_current"), it.value()}});
            return TestHttpServer::Response::reply(200, QJsonDocument(QJsonObject{{QStringLiteral("evse_ids"), evseIds}}).toJson());
        }
        if (request.path.startsWith("/ubra/get_values/"))
            return TestHttpServer::Response::reply(200, QJsonDocument(QJsonObject{{QStringLiteral("success"), true},
                                                                                 {QStringLiteral("values"), m_values}}).toJson());
        return TestHttpServer::Response::reply(200, "{}");
    });
    // Comes last because it spins the event loop until the core has loaded; requests sent
    // meanwhile already find the server answering and the log recording.
    createCore();
}

PluginHarness::~PluginHarness()
{
    // The core goes first, while the handler is still installed, so that messages of its shutdown
    // are recorded too.
    destroyCore();
    qInstallMessageHandler(previousHandler);
    activeHarness = nullptr;
}

void PluginHarness::createCore()
{
    m_hardware = new PluginHarnessHardware();
    m_logEngine = CoreEnvironment::createLogEngine();
    m_manager = new ThingManagerImplementation(m_hardware, m_logEngine, QLocale::c());
    m_plugin = new IntegrationPluginUbra();
    // The lambda reads m_now at each call, so changing m_now moves the plugin's time at once.
    m_plugin->setClock([this] { return m_now; });
    MetadataSetter::set(m_plugin, embeddedMetadata());
    // Before the queued start of the core: loading the plugins, then the stored things.
    m_manager->registerStaticPlugin(m_plugin);
    if (!m_plugin->metadata().isValid() || !m_manager->plugin(m_plugin->pluginId()))
        qFatal("PluginHarness: the core did not take the plugin (metadata of %s)", UBRA_PLUGIN_FILE);
    // The spy is in time although the plugin is already registered: the core's start is queued,
    // and the event loop first runs in waitFor().
    QSignalSpy loaded(m_manager, &ThingManager::loaded);
    if (!waitFor([&loaded] { return loaded.count() > 0; }))
        qFatal("PluginHarness: the core did not finish loading");
}

void PluginHarness::destroyCore()
{
    // As nymead shutting down: the core caches the states and deletes the things and the plugin
    // (its child); the plugin's timers and the log engine go after it.
    delete m_manager;
    // Only cleared, not deleted, in the case of m_plugin: the manager has just deleted it as its
    // child.
    m_manager = nullptr;
    m_plugin = nullptr;
    delete m_logEngine;
    m_logEngine = nullptr;
    delete m_hardware;
    m_hardware = nullptr;
    // No event loop need run between two cores, so pending deleteLater() calls are carried out
    // here; otherwise old objects would live on beside the next core.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString PluginHarness::stateCachePath() const
{
    return CoreEnvironment::stateCachePath();
}

// `editThings` gets the path of the things file while no core exists, so its changes are what the
// new core loads. Thing and plugin pointers taken before the call dangle afterwards.
void PluginHarness::restart(const std::function<void(const QString &)> &editThings)
{
    destroyCore();
    if (editThings)
        editThings(thingsFile());
    createCore();
}

void PluginHarness::copyThing(const QString &thingsFile, const ThingId &from, const ThingId &to, const QVariantMap &changes)
{
    QSettings things(thingsFile, QSettings::IniFormat);
    things.beginGroup(QStringLiteral("ThingConfig"));
    things.beginGroup(from.toString());
    QVariantMap values;
    // Keys are relative to the thing's group and include those of its subgroups, such as
    // "Params/x", so the whole subtree is copied.
    for (const QString &key : things.allKeys())
        values.insert(key, things.value(key));
    // Leaves the source thing's group only; "ThingConfig" stays open, and the writes below land
    // beside the source. Entries of `changes` replace copied values with the same key.
    things.endGroup();
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        values.insert(it.key(), it.value());
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        things.setValue(to.toString() + QLatin1Char('/') + it.key(), it.value());
}

void PluginHarness::serveGroup(const QMap<QString, int> &wallboxes, const QJsonObject &values)
{
    m_group = wallboxes;
    m_values = values;
}

PluginHarnessJob *PluginHarness::discover(const QString &url, const QString &group, const QString &secret)
{
    const ParamList params{Param(ubraDiscoveryBackendUrlParamTypeId, url), Param(ubraDiscoveryGroupIdParamTypeId, group),
                           Param(ubraDiscoveryGroupSecretParamTypeId, secret)};
    // The job is a child of the harness and is freed with it. It may still be unfinished on
    // return, so callers wait for it before reading results.
    return new PluginHarnessJob(m_manager->discoverThings(ubraThingClassId, params), this);
}

PluginHarnessJob *PluginHarness::addThing(const ThingDescriptorId &descriptorId)
{
    return new PluginHarnessJob(m_manager->addConfiguredThing(descriptorId), this);
}

PluginHarnessJob *PluginHarness::reconfigureThing(const ThingDescriptorId &descriptorId)
{
    return new PluginHarnessJob(m_manager->reconfigureThing(descriptorId), this);
}

PluginHarnessJob *PluginHarness::reconfigureThing(const ThingId &thingId, const ParamList &params)
{
    return new PluginHarnessJob(m_manager->reconfigureThing(thingId, params), this);
}

PluginHarnessJob *PluginHarness::executeAction(const ThingId &thingId, const ActionTypeId &actionTypeId, const ParamList &params)
{
    Action action(actionTypeId, thingId);
    action.setParams(params);
    return new PluginHarnessJob(m_manager->executeAction(action), this);
}

Thing::ThingError PluginHarness::removeThing(const ThingId &thingId)
{
    return m_manager->removeConfiguredThing(thingId);
}

bool PluginHarness::expireSetup(const ThingId &thingId)
{
    return PluginHarnessJob::expireSetup(m_manager, thingId);
}

// Needs serveGroup() beforehand for a group with wallboxes, and no wallbox things left from
// earlier, since wallboxes() counts those of the whole core. Any failed step gives nullptr.
Thing *PluginHarness::addGateway()
{
    PluginHarnessJob *discovery = discover(backend.url().toString(), groupId, groupSecret);
    if (!discovery->waitForFinished() || discovery->thingError() != Thing::ThingErrorNoError
            || discovery->thingDescriptors().count() != 1)
        return nullptr;
    PluginHarnessJob *add = addThing(discovery->thingDescriptors().first().id());
    if (!add->waitForFinished() || add->thingError() != Thing::ThingErrorNoError)
        return nullptr;
    Thing *gateway = findThing(add->thingId());
    // The wallbox things appear from the event loop after the setup's answer.
    const int expected = qMin(m_group.count(), 32);
    // Both the core's things and the plugin's own list must reach the count: 3 served wallboxes
    // wait for 3, 40 wait for 32.
    if (!gateway || !waitFor([&] { return wallboxes().count() == expected && inspect().wallboxes().count() == expected; }))
        return nullptr;
    return gateway;
}

// Checks at once, then about every millisecond while events are processed. The condition is called
// many times, so it must bear repetition.
bool PluginHarness::waitFor(const std::function<bool()> &condition, int timeout)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // With the loop as context, a timeout still pending when the function returns is dropped
    // together with the loop.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    // Asked once more, so a condition that came true just as the time ran out still counts.
    return condition();
}

Thing *PluginHarness::findThing(const ThingId &thingId) const
{
    return m_manager->findConfiguredThing(thingId);
}

Things PluginHarness::things() const
{
    return m_manager->configuredThings();
}

Things PluginHarness::wallboxes() const
{
    Things result;
    for (Thing *thing : m_manager->configuredThings()) {
        // Whatever is not of the gateway's class counts as a wallbox.
        if (thing->thingClassId() != ubraThingClassId)
            result.append(thing);
    }
    return result;
}

Thing *PluginHarness::wallbox(const QString &infraId) const
{
    for (Thing *thing : wallboxes()) {
        if (thing->paramValue(QStringLiteral("infraID")).toString() == infraId)
            return thing;
    }
    return nullptr;
}

PluginTimer *PluginHarness::pollTimer() const
{
    // Unregistered timers stay children of the manager until their deleteLater() has run.
    const QList<PluginTimer *> timers = m_hardware->pluginTimerManager()->findChildren<PluginTimer *>();
    // Children are listed in the order they were added, so the last is the newest timer, not one
    // awaiting deletion before it.
    return timers.isEmpty() ? nullptr : timers.last();
}

// Fires the poll without waiting for the interval. False means that there is no timer or that it
// is stopped, so nothing was emitted. Replies to requests sent by the poll need the event loop,
// for instance through waitFor().
bool PluginHarness::tick()
{
    PluginTimer *timer = pollTimer();
    if (!timer || !timer->running())
        return false;
    emit timer->timeout();
    return true;
}

bool PluginHarness::refresh()
{
    QTimer *timer = inspect().chargeLimitTimer();
    if (!timer || !timer->isActive())
        return false;
    // QTimer::timeout is a private signal that outside code cannot emit, hence the call by name.
    // It does not itself stop or restart the timer.
    return QMetaObject::invokeMethod(timer, "timeout");
}

QList<TestHttpServer::Request> PluginHarness::requestsTo(const QByteArray &pathPrefix) const
{
    QList<TestHttpServer::Request> result;
    for (const TestHttpServer::Request &request : backend.requests()) {
        if (request.path.startsWith(pathPrefix))
            result.append(request);
    }
    return result;
}

// An empty object can mean that no request matched, or that the last one's body was no JSON
// object; requestsTo() tells the two apart.
QJsonObject PluginHarness::lastBody(const QByteArray &pathPrefix) const
{
    const QList<TestHttpServer::Request> requests = requestsTo(pathPrefix);
    return requests.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests.last().body).object();
}
