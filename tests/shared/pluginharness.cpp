// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginharness.h"

#include "plugininfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

const QByteArray PluginHarness::token = "0f0e0d0c-0b0a-4908-8706-050403020100";
const QString PluginHarness::groupId = QStringLiteral("g1");
const QString PluginHarness::groupSecret = QStringLiteral("s3cr3t-group");

namespace {
PluginHarness *activeHarness = nullptr;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (activeHarness && context.category && qstrcmp(context.category, "Ubra") == 0)
        activeHarness->log.append((type == QtDebugMsg ? QStringLiteral("D: ") : QStringLiteral("W: ")) + message);
    if (type != QtDebugMsg && previousHandler)
        previousHandler(type, context, message);
}

PluginMetadata pluginMetadata()
{
    QFile file(qEnvironmentVariable("UBRA_SOURCE_DIR") + QStringLiteral("/plugin/integrationpluginubra.json"));
    file.open(QIODevice::ReadOnly);
    return PluginMetadata::fromJson(QJsonDocument::fromJson(file.readAll()).object());
}
} // namespace

PluginHarness::PluginHarness(QObject *parent)
    : QObject(parent)
{
    qputenv("UBRA_API_TOKEN", token);
    qputenv("UBRA_SECRET_KEY_FILE", keyFile().toUtf8());
    QLoggingCategory::setFilterRules(QStringLiteral("Ubra.debug=true\nHost.debug=false"));
    activeHarness = this;
    previousHandler = qInstallMessageHandler(recordMessage);
    backend.listen();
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
    createHost();
}

PluginHarness::~PluginHarness()
{
    destroyHost();
    qInstallMessageHandler(previousHandler);
    activeHarness = nullptr;
}

void PluginHarness::createHost()
{
    m_host = std::make_unique<IntegrationHost>(m_dataDir.path());
    ThingManager *manager = m_host->thingManager();
    manager->setStateSaveDelay(0);
    manager->setSetupTimeout(setupTimeout);
    manager->setRetryDelays(60000, 60000);
    m_plugin = new IntegrationPluginUbra();
    m_plugin->setClock([this] { return m_now; });
    m_host->addPlugin(m_plugin, pluginMetadata());
    m_host->start();
}

void PluginHarness::destroyHost()
{
    // As a platform shutting down: things.conf written, the plugin and the things gone.
    m_host.reset();
    m_plugin = nullptr;
}

void PluginHarness::restart(const std::function<void(const QString &)> &editThings)
{
    destroyHost();
    if (editThings)
        editThings(m_dataDir.path() + QStringLiteral("/things.conf"));
    createHost();
}

void PluginHarness::serveGroup(const QMap<QString, int> &wallboxes, const QJsonObject &values)
{
    m_group = wallboxes;
    m_values = values;
}

ThingJob *PluginHarness::discover(const QString &url, const QString &group, const QString &secret)
{
    return manager()->discoverThings(ubraThingClassId, ParamList{Param(ubraDiscoveryBackendUrlParamTypeId, url),
                                                                Param(ubraDiscoveryGroupIdParamTypeId, group),
                                                                Param(ubraDiscoveryGroupSecretParamTypeId, secret)});
}

Thing *PluginHarness::addGateway()
{
    ThingJob *discovery = discover(backend.url().toString(), groupId, groupSecret);
    if (!discovery->waitForFinished(10000) || discovery->thingError() != Thing::ThingErrorNoError
            || discovery->thingDescriptors().count() != 1)
        return nullptr;
    ThingJob *add = manager()->addThing(discovery->thingDescriptors().first().id());
    if (!add->waitForFinished(10000) || add->thingError() != Thing::ThingErrorNoError)
        return nullptr;
    Thing *gateway = manager()->findThing(add->thingId());
    // The wallbox things appear from the event loop after the setup's answer.
    const int expected = qMin(m_group.count(), 32);
    if (!QTest::qWaitFor([&] { return wallboxes().count() == expected && inspect().wallboxes().count() == expected; }, 10000))
        return nullptr;
    return gateway;
}

Things PluginHarness::wallboxes() const
{
    Things result;
    for (Thing *thing : manager()->things()) {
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

HostTimer *PluginHarness::pollTimer() const
{
    const QList<HostTimer *> timers = m_host->timerManager()->timers();
    return timers.isEmpty() ? nullptr : timers.first();
}

bool PluginHarness::tick()
{
    HostTimer *timer = pollTimer();
    return timer && timer->trigger();
}

bool PluginHarness::refresh()
{
    QTimer *timer = inspect().chargeLimitTimer();
    if (!timer || !timer->isActive())
        return false;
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

QJsonObject PluginHarness::lastBody(const QByteArray &pathPrefix) const
{
    const QList<TestHttpServer::Request> requests = requestsTo(pathPrefix);
    return requests.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests.last().body).object();
}

void PluginHarness::removeThing(const ThingId &thingId)
{
    ThingJob *job = manager()->removeThing(thingId);
    job->waitForFinished(10000);
}
