// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzfixture.h"

#include "fuzzbackend.h"
#include "hosttimer.h"
#include "integrationhost.h"
#include "integrationpluginubra.h"
#include "networkhandler.h"
#include "plugininfo.h"
#include "plugininspector.h"
#include "thingmanager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray apiToken = "0f0e0d0c-0b0a-4908-8706-050403020100";
const QString groupId = QStringLiteral("g1");
const QString groupSecret = QStringLiteral("fuzz-group-secret");
// Waits are for replies over loopback; this is far beyond any of them and only ends a hang.
const int deadlineMs = 10000;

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
    if (!m_dataDir.isValid())
        fail("setup", "no temporary folder");
    qputenv("UBRA_API_TOKEN", apiToken);
    qputenv("UBRA_SECRET_KEY_FILE", (m_dataDir.path() + QStringLiteral("/keys/secret.key")).toUtf8());
    qunsetenv("UBRA_API_TOKEN_FILE");
    qunsetenv("UBRA_CA_FILE");

    m_backend = new FuzzBackend(this);
    if (!m_backend->listenOnLoopback())
        fail("setup", "cannot listen on 127.0.0.1");
    m_backend->setBody("/ubra/get_group_info/", fixtureGroup);
    m_backend->setBody("/ubra/get_values/", R"({"success": true, "values": {}})");
    createHost();

    ThingJob *discovery = m_host->thingManager()->discoverThings(ubraThingClassId, ParamList{
        Param(ubraDiscoveryBackendUrlParamTypeId, m_backend->url().toString()),
        Param(ubraDiscoveryGroupIdParamTypeId, groupId),
        Param(ubraDiscoveryGroupSecretParamTypeId, groupSecret)});
    waitForJob(discovery, "setup discovery");
    if (discovery->thingError() != Thing::ThingErrorNoError || discovery->thingDescriptors().count() != 1)
        fail("setup", "the discovery offers no gateway");
    ThingJob *add = m_host->thingManager()->addThing(discovery->thingDescriptors().first().id());
    waitForJob(add, "setup add");
    if (add->thingError() != Thing::ThingErrorNoError)
        fail("setup", "the gateway cannot be added");
    waitFor([this] { return PluginInspector(m_plugin).wallboxes().count() == 4; }, "setup wallboxes");

    // An action makes the energy manager count as active, so that every refresh queues limits;
    // the plugin's clock stands still from here on.
    Thing *wallbox = PluginInspector(m_plugin).wallboxes().value(QStringLiteral("WB-0001"));
    const int actionIndex = wallbox->thingClass().actionTypeIndex(QStringLiteral("maxChargingCurrent"));
    if (actionIndex < 0)
        fail("setup", "no maxChargingCurrent action");
    const ActionType actionType = wallbox->thingClass().actionTypes.at(actionIndex);
    ThingJob *action = m_host->thingManager()->executeAction(wallbox->id(), actionType.id,
                                                ParamList{Param(actionType.paramTypes.first().id, 10)});
    waitForJob(action, "setup action");

    connect(PluginInspector(m_plugin).networkHandler(), &NetworkHandler::valuesReceived, this,
            [this] { ++m_valuesHandled; });
    checkInvariants("setup");
}

FuzzFixture::~FuzzFixture() = default;

void FuzzFixture::createHost()
{
    QFile file(QStringLiteral(UBRA_PLUGIN_JSON));
    if (!file.open(QIODevice::ReadOnly))
        fail("setup", "cannot read the plugin metadata");
    const PluginMetadata metadata = PluginMetadata::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    m_host = std::make_unique<IntegrationHost>(m_dataDir.path());
    // States change with every input; writing them out each time would only slow the fuzzer.
    m_host->thingManager()->setStateSaveDelay(3600000);
    m_host->thingManager()->setRetryDelays(3600000, 3600000);
    m_plugin = new IntegrationPluginUbra();
    m_plugin->setClock([] { return qint64(1700000000); });
    if (!m_host->addPlugin(m_plugin, metadata).isEmpty())
        fail("setup", "the host refused the plugin");
    m_host->start();
}

Thing *FuzzFixture::gateway() const
{
    for (Thing *thing : m_host->thingManager()->things()) {
        if (thing->thingClassId() == ubraThingClassId)
            return thing;
    }
    return nullptr;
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

void FuzzFixture::waitForJob(ThingJob *job, const char *what)
{
    if (!job->waitForFinished(deadlineMs))
        fail(what, "the job did not finish within the deadline");
    job->deleteLater();
}

void FuzzFixture::feedValues(const QByteArray &body)
{
    m_backend->setBody("/ubra/get_values/", body);
    const QList<HostTimer *> timers = m_host->timerManager()->timers();
    if (timers.isEmpty())
        fail("values", "the poll timer is gone");
    const quint64 before = m_valuesHandled;
    timers.first()->trigger();
    waitFor([this, before] { return m_valuesHandled > before; }, "values reply");
    // The handler's state writes reach the host from the event loop.
    QCoreApplication::processEvents();

    QTimer *refresh = PluginInspector(m_plugin).chargeLimitTimer();
    if (!refresh || !refresh->isActive())
        fail("values", "the charge-limit timer is not running");
    QMetaObject::invokeMethod(refresh, "timeout");
    checkInvariants("values");
}

void FuzzFixture::feedGroupInfo(const QByteArray &body)
{
    m_backend->setBody("/ubra/get_group_info/", body);
    ThingJob *discovery = m_host->thingManager()->discoverThings(ubraThingClassId, ParamList{
        Param(ubraDiscoveryBackendUrlParamTypeId, m_backend->url().toString()),
        Param(ubraDiscoveryGroupIdParamTypeId, groupId),
        Param(ubraDiscoveryGroupSecretParamTypeId, groupSecret)});
    waitForJob(discovery, "discovery");
    const ThingDescriptors descriptors = discovery->thingDescriptors();
    if (discovery->thingError() == Thing::ThingErrorNoError) {
        if (descriptors.count() != 1 || descriptors.first().thingId() != gateway()->id())
            fail("discovery", "a successful discovery must offer the existing gateway, once");
        ThingJob *reconfigure = m_host->thingManager()->addThing(descriptors.first().id());
        waitForJob(reconfigure, "gateway setup");
        // Wallbox things come and go from the event loop after the setup's answer.
        waitFor([this] {
            for (Thing *thing : m_host->thingManager()->things()) {
                if (thing->setupStatus() == Thing::ThingSetupStatusInProgress)
                    return false;
            }
            return PluginInspector(m_plugin).wallboxes().count() == m_host->thingManager()->things().count() - 1;
        }, "wallbox things settled");
    } else if (!descriptors.isEmpty()) {
        fail("discovery", "a failed discovery offers descriptors");
    }
    checkInvariants("group info");
}

void FuzzFixture::checkInvariants(const char *after)
{
    const PluginInspector inspector(m_plugin);
    if (!gateway())
        fail(after, "the gateway is gone");
    const QHash<QString, Thing *> table = inspector.wallboxes();
    int wallboxThings = 0;
    for (Thing *thing : m_host->thingManager()->things()) {
        if (thing->thingClassId() == ubraThingClassId)
            continue;
        ++wallboxThings;
        if (table.value(thing->paramValue(QStringLiteral("infraID")).toString()) != thing)
            fail(after, "a wallbox thing is missing from the plugin's table");
        if (inspector.availableClassIds().value(thing->thingClassId()) != QStringLiteral("used"))
            fail(after, "a wallbox thing's class slot is not marked used");
    }
    if (table.count() != wallboxThings)
        fail(after, "the plugin's table holds wallboxes the host does not have");
    int used = 0;
    for (const QString &slot : inspector.availableClassIds()) {
        if (slot == QStringLiteral("used"))
            ++used;
    }
    if (used != wallboxThings)
        fail(after, "class slots in use do not match the wallbox things");
    if (wallboxThings > 32)
        fail(after, "more than 32 wallbox things");
}
