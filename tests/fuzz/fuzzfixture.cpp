// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzfixture.h"

#include "coreenvironment.h"
#include "extern-plugininfo.h"
#include "fuzzbackend.h"
#include "fuzzlogengine.h"
#include "integrationpluginubra.h"
#include "networkhandler.h"
#include "pluginharnesshardware.h"
#include "pluginharnessjob.h"
#include "plugininspector.h"

#include <integrations/pluginmetadata.h>
#include <integrations/thingmanagerimplementation.h>
#include <integrations/thingsetupinfo.h>
#include <plugintimer.h>
#include <types/action.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray apiToken = "0f0e0d0c-0b0a-4908-8706-050403020100";
const QString groupId = QStringLiteral("g1");
const QString groupSecret = QStringLiteral("fuzz-group-secret");
// Waits are for replies over loopback; this is far beyond any of them and only ends a hang.
const int deadlineMs = 10000;
// Seconds; the plugin's poll period, by which its clock moves per values reply.
const qint64 pollPeriod = 2;
// Seconds after which an action is repeated: the refresh queues limits for 30 s after one.
const qint64 actionPeriod = 20;
// The most a wallbox can deliver: three phases of 230 V at its maximum current, with the
// plugin's margin for meters that run ahead (kWh per second and ampere).
const double kWhPerAmpereSecond = 3 * 230.0 * 1.5 / 3.6e6;
const int wallboxSlots = 32;
// Ampere, the maximum of the wallboxes' maxChargingCurrent state.
const double maxChargingCurrent = 32;

const QByteArray fixtureGroup = R"({"evse_ids": {"WB-0001": {"max_charging_current": 16},
    "WB-0002": {"max_charging_current": 32}, "WB-0003": {"max_charging_current": 20},
    "WB-0004": {"max_charging_current": 10}}})";

void dropMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

[[noreturn]] void fail(const char *what, const char *detail)
{
    std::fprintf(stderr, "fuzz fixture: %s: %s\n", what, detail);
    std::abort();
}

QCoreApplication *application()
{
    static int argc = 1;
    static char name[] = "ubra-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return &app;
}

// The core's settings, storage and state cache and the plugin's secret key. A static object, so
// that exit() removes it: libFuzzer ends every run that way. A crash leaves it for the caller
// (tools/fuzz.sh removes the whole work folder).
const QTemporaryDir &workDir()
{
    static const QTemporaryDir dir = [] {
        QDir().mkpath(QStringLiteral(UBRA_FUZZ_WORK_DIR));
        return QTemporaryDir(QStringLiteral(UBRA_FUZZ_WORK_DIR "/core-XXXXXX"));
    }();
    return dir;
}

// The core gives a plugin file its metadata as a friend of IntegrationPlugin; naming the
// protected setter through a derived class makes the same call for the in-process object.
struct MetadataSetter : IntegrationPlugin
{
    static void set(IntegrationPlugin *plugin, const PluginMetadata &metadata)
    {
        (plugin->*&MetadataSetter::setMetaData)(metadata);
    }
};

// The metadata the plugin file embeds (Q_PLUGIN_METADATA FILE), as the build gave it to the plugin.
PluginMetadata pluginMetadata()
{
    QFile file(QStringLiteral(UBRA_PLUGIN_JSON));
    if (!file.open(QIODevice::ReadOnly))
        fail("setup", "cannot read the plugin metadata");
    return PluginMetadata(QJsonDocument::fromJson(file.readAll()).object(), false, false);
}

} // namespace

FuzzFixture &FuzzFixture::instance()
{
    application();
    static FuzzFixture *fixture = new FuzzFixture();
    return *fixture;
}

FuzzFixture::FuzzFixture()
{
    qInstallMessageHandler(dropMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nUbra.debug=true"));
    const QString data = workDir().path();
    if (!workDir().isValid())
        fail("setup", "no temporary folder under " UBRA_FUZZ_WORK_DIR);
    qputenv("UBRA_API_TOKEN", apiToken);
    qputenv("UBRA_SECRET_KEY_FILE", (data + QStringLiteral("/keys/secret.key")).toUtf8());
    qunsetenv("UBRA_API_TOKEN_FILE");
    qunsetenv("UBRA_CA_FILE");
    // As in PluginHarness: the core's files in the fixture's folder (or the launcher's covers),
    // no plugin file loaded besides this object, and a session bus address where nothing listens.
    CoreEnvironment::prepare(data);

    m_backend = new FuzzBackend(this);
    if (!m_backend->listenOnLoopback())
        fail("setup", "cannot listen on 127.0.0.1");
    m_backend->setBody("/ubra/get_group_info/", fixtureGroup);
    m_backend->setBody("/ubra/get_values/", R"({"success": true, "values": {}})");
    createCore();

    PluginHarnessJob *discovery = discover();
    waitForJob(discovery, "setup discovery");
    if (discovery->thingError() != Thing::ThingErrorNoError || discovery->thingDescriptors().count() != 1)
        fail("setup", "the discovery offers no gateway");
    PluginHarnessJob *add = new PluginHarnessJob(m_manager->addConfiguredThing(discovery->thingDescriptors().first().id()), this);
    waitForJob(add, "setup add");
    if (add->thingError() != Thing::ThingErrorNoError)
        fail("setup", "the gateway cannot be added");
    waitFor([this] { return wallboxes().count() == 4 && PluginInspector(m_plugin).wallboxes().count() == 4; }, "setup wallboxes");
    waitFor([this] { return pollTimer() != nullptr; }, "setup poll timer");

    connect(PluginInspector(m_plugin).networkHandler(), &NetworkHandler::valuesReceived, this, [this] { ++m_valuesAnswers; });
    connect(PluginInspector(m_plugin).networkHandler(), &NetworkHandler::valuesFailed, this, [this] { ++m_valuesAnswers; });
    act("setup action");
    checkThings("setup");
}

void FuzzFixture::createCore()
{
    m_hardware = new PluginHarnessHardware(this);
    m_logEngine = new FuzzLogEngine(this);
    m_manager = new ThingManagerImplementation(m_hardware, m_logEngine, QLocale::c(), this);
    m_plugin = new IntegrationPluginUbra();
    m_plugin->setClock([this] { return m_now; });
    MetadataSetter::set(m_plugin, pluginMetadata());
    m_manager->registerStaticPlugin(m_plugin);
    if (!m_plugin->metadata().isValid() || !m_manager->plugin(m_plugin->pluginId()))
        fail("setup", "the core did not take the plugin");
    bool loaded = false;
    connect(m_manager, &ThingManager::loaded, this, [&loaded] { loaded = true; });
    waitFor([&loaded] { return loaded; }, "setup core");
}

Thing *FuzzFixture::gateway() const
{
    const Things gateways = m_manager->findConfiguredThings(ubraThingClassId);
    return gateways.isEmpty() ? nullptr : gateways.first();
}

Things FuzzFixture::wallboxes() const
{
    Things result;
    for (Thing *thing : m_manager->configuredThings()) {
        if (thing->thingClassId() != ubraThingClassId)
            result.append(thing);
    }
    return result;
}

PluginTimer *FuzzFixture::pollTimer() const
{
    // Unregistered timers stay children of the manager until their deleteLater() has run.
    const QList<PluginTimer *> timers = m_hardware->pluginTimerManager()->findChildren<PluginTimer *>();
    return timers.isEmpty() ? nullptr : timers.last();
}

PluginHarnessJob *FuzzFixture::discover()
{
    return new PluginHarnessJob(m_manager->discoverThings(ubraThingClassId, ParamList{
        Param(ubraDiscoveryBackendUrlParamTypeId, m_backend->url().toString()),
        Param(ubraDiscoveryGroupIdParamTypeId, groupId),
        Param(ubraDiscoveryGroupSecretParamTypeId, groupSecret)}), this);
}

void FuzzFixture::act(const char *what)
{
    const Things things = wallboxes();
    if (things.isEmpty())
        return;
    Thing *wallbox = things.first();
    const ActionType actionType = wallbox->thingClass().actionTypes().findByName(QStringLiteral("maxChargingCurrent"));
    if (actionType.id().isNull())
        fail(what, "no maxChargingCurrent action");
    Action action(actionType.id(), wallbox->id());
    action.setParams(ParamList{Param(actionType.paramTypes().first().id(), 10)});
    waitForJob(new PluginHarnessJob(m_manager->executeAction(action), this), what);
    m_lastAction = m_now;
}

void FuzzFixture::waitFor(const std::function<bool()> &condition, const char *what)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!condition()) {
        if (deadline.hasExpired())
            fail(what, "not reached within the deadline");
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

void FuzzFixture::waitForJob(PluginHarnessJob *job, const char *what)
{
    if (!job->waitForFinished(deadlineMs))
        fail(what, "the platform's request did not finish within the deadline");
    job->deleteLater();
}

void FuzzFixture::feedValues(const QByteArray &body)
{
    m_backend->setBody("/ubra/get_values/", body);
    PluginTimer *timer = pollTimer();
    if (!timer || !timer->running())
        fail("values", "the poll timer is not running");
    const quint64 before = m_valuesAnswers;
    emit timer->timeout();
    waitFor([this, before] { return m_valuesAnswers > before; }, "values reply");
    // State changes reach the core's listeners from the event loop.
    QCoreApplication::processEvents();

    QTimer *refresh = PluginInspector(m_plugin).chargeLimitTimer();
    if (!refresh || !refresh->isActive())
        fail("values", "the charge-limit timer is not running");
    QMetaObject::invokeMethod(refresh, "timeout");
    checkThings("values");
    checkValues();

    m_now += pollPeriod;
    if (m_now - m_lastAction >= actionPeriod)
        act("values action");
}

void FuzzFixture::feedGroupInfo(const QByteArray &body)
{
    m_backend->setBody("/ubra/get_group_info/", body);
    PluginHarnessJob *discovery = discover();
    waitForJob(discovery, "discovery");
    const ThingDescriptors descriptors = discovery->thingDescriptors();
    if (discovery->thingError() == Thing::ThingErrorNoError) {
        if (descriptors.count() != 1 || descriptors.first().thingId() != gateway()->id())
            fail("discovery", "a successful discovery must offer the existing gateway, once");
        waitForJob(new PluginHarnessJob(m_manager->reconfigureThing(descriptors.first().id()), this), "gateway setup");
        // Wallbox things come and go from the event loop after the setup's answer; a slot is
        // taken before its thing is set up and freed before its thing goes.
        waitFor([this] {
            if (!m_manager->findChildren<ThingSetupInfo *>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
                return false;
            const PluginInspector inspector(m_plugin);
            const int things = wallboxes().count();
            return inspector.wallboxes().count() == things
                    && inspector.availableClassIds().keys(QStringLiteral("used")).count() == things;
        }, "wallbox things settled");
    } else if (!descriptors.isEmpty()) {
        fail("discovery", "a failed discovery offers descriptors");
    }
    checkThings("group info");
}

void FuzzFixture::checkThings(const char *after)
{
    const PluginInspector inspector(m_plugin);
    if (!gateway())
        fail(after, "the gateway is gone");
    const QHash<QString, Thing *> table = inspector.wallboxes();
    const Things things = wallboxes();
    for (Thing *thing : things) {
        if (table.value(thing->paramValue(QStringLiteral("infraID")).toString()) != thing)
            fail(after, "a wallbox thing is missing from the plugin's table");
        if (inspector.availableClassIds().value(thing->thingClassId()) != QStringLiteral("used"))
            fail(after, "a wallbox thing's class slot is not marked used");
        // The platform takes an auto thing's params as the plugin gives them.
        for (const ParamType &paramType : thing->thingClass().paramTypes()) {
            const QVariant value = thing->paramValue(paramType.id());
            if ((paramType.minValue().isValid() && value.toDouble() < paramType.minValue().toDouble())
                    || (paramType.maxValue().isValid() && value.toDouble() > paramType.maxValue().toDouble()))
                fail(after, "a wallbox param lies outside its range");
        }
    }
    if (table.count() != things.count())
        fail(after, "the plugin's table holds wallboxes the core does not have");
    if (inspector.availableClassIds().keys(QStringLiteral("used")).count() != things.count())
        fail(after, "class slots in use do not match the wallbox things");
    if (things.count() > wallboxSlots)
        fail(after, "more than 32 wallbox things");
}

void FuzzFixture::checkValues()
{
    for (Thing *thing : wallboxes()) {
        for (const StateType &stateType : thing->thingClass().stateTypes()) {
            // A QVariant::Type on nymea 1.8, a QMetaType::Type on 1.15: the same numbers.
            if (static_cast<int>(stateType.type()) != QMetaType::Double)
                continue;
            if (!std::isfinite(thing->stateValue(stateType.id()).toDouble()))
                fail("values", "a state holds a value that is not finite");
        }
        if (thing->stateValue(QStringLiteral("sessionEnergy")).toDouble() < 0
                || thing->stateValue(QStringLiteral("currentPower")).toDouble() < 0)
            fail("values", "a wallbox shows negative energy or power");

        // Since the total last moved, the meter cannot have run faster than the wallbox delivers.
        const double total = thing->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble();
        double maxAllowed = thing->paramValue(QStringLiteral("maxAllowedCurrent")).toDouble();
        if (maxAllowed <= 0)
            maxAllowed = 32;
        auto last = m_meterTotals.find(thing->id());
        if (last == m_meterTotals.end()) {
            m_meterTotals.insert(thing->id(), MeterTotal{total, m_now});
            continue;
        }
        if (total < last->kWh)
            fail("values", "the meter total went down");
        if (total > last->kWh) {
            const double deliverable = maxAllowed * kWhPerAmpereSecond * double(m_now - last->since + pollPeriod);
            if (total - last->kWh > deliverable + 1e-9)
                fail("values", "the meter total grew faster than the wallbox can deliver");
            *last = MeterTotal{total, m_now};
        }
    }

    // Ampere: 0 (paused) up to the highest current a wallbox state can hold.
    const QJsonObject limits = PluginInspector(m_plugin).chargeLimits();
    for (auto it = limits.constBegin(); it != limits.constEnd(); ++it) {
        const double value = it.value().toObject().value(QStringLiteral("value")).toDouble(-1);
        if (!std::isfinite(value) || value < 0 || value > maxChargingCurrent)
            fail("values", "a queued charge limit is not a current a wallbox takes");
    }
}
