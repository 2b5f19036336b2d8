// SPDX-License-Identifier: GPL-3.0-or-later
#include "integrationpluginubrasimmeter.h"

#include "plugininfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QUrl>

namespace {
// Polls the simulator over HTTP with one timer per thing and turns each reply into the thing's
// states. setupThing() starts the timer and reads at once; read() sends the request, and its
// finished handler adds up the wallboxes and sets the states. A reading that fails leaves the
// states as they were.
constexpr int readPeriodMs = 2000;
// Longer than the period: with ticks at 0, 2 and 4 s, three requests of one thing can be under way
// together.
constexpr int readTimeoutMs = 5000;
// volt, as the integration computes a wallbox's power
constexpr double volt = 230.0;
}

IntegrationPluginUbraSimMeter::IntegrationPluginUbraSimMeter()
    : m_network(new QNetworkAccessManager(this))
{
}

void IntegrationPluginUbraSimMeter::setupThing(ThingSetupInfo *info)
{
    const ThingId thingId = info->thing()->id();
    // A thing set up again keeps its timer, so it is never polled by two at once.
    QTimer *timer = m_timers.value(thingId);
    if (!timer) {
        timer = new QTimer(this);
        timer->setInterval(readPeriodMs);
        connect(timer, &QTimer::timeout, this, [this, thingId] { read(thingId); });
        m_timers.insert(thingId, timer);
    }
    timer->start();
    read(thingId);
    info->finish(Thing::ThingErrorNoError);
}

void IntegrationPluginUbraSimMeter::thingRemoved(Thing *thing)
{
    // An id without a timer yields null here, and deleting null does nothing.
    delete m_timers.take(thing->id());
}

void IntegrationPluginUbraSimMeter::read(const ThingId &thingId)
{
    Thing *thing = myThings().findById(thingId);
    if (!thing)
        return;
    QUrl url(thing->paramValue(QStringLiteral("simulatorUrl")).toString());
    url.setPath(QStringLiteral("/sim/state"));
    QNetworkRequest request(url);
    request.setTransferTimeout(readTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, thingId] {
        reply->deleteLater();
        // Looked up again because the thing may have been removed while the request was under way.
        Thing *thing = myThings().findById(thingId);
        if (!thing)
            return;
        const QJsonObject state = QJsonDocument::fromJson(reply->readAll()).object();
        if (reply->error() != QNetworkReply::NoError || !state.value(QStringLiteral("wallboxes")).isObject()) {
            qCWarning(dcUbrasimmeter()) << "The simulator's state cannot be read:" << reply->errorString();
            return;
        }
        double phases[3] = {0, 0, 0};
        double meterWh = 0;
        const QJsonObject wallboxes = state.value(QStringLiteral("wallboxes")).toObject();
        // Two wallboxes at 16 A on three phases give 32 A per phase, and 96 A * 230 V = 22080 W
        // below.
        for (auto it = wallboxes.constBegin(); it != wallboxes.constEnd(); ++it) {
            const QJsonObject wallbox = it.value().toObject();
            phases[0] += wallbox.value(QStringLiteral("phase_1")).toDouble();
            phases[1] += wallbox.value(QStringLiteral("phase_2")).toDouble();
            phases[2] += wallbox.value(QStringLiteral("phase_3")).toDouble();
            meterWh += wallbox.value(QStringLiteral("meter_total")).toDouble();
        }
        thing->setStateValue(QStringLiteral("currentPhaseA"), phases[0]);
        thing->setStateValue(QStringLiteral("currentPhaseB"), phases[1]);
        thing->setStateValue(QStringLiteral("currentPhaseC"), phases[2]);
        thing->setStateValue(QStringLiteral("currentPower"), (phases[0] + phases[1] + phases[2]) * volt);
        // The simulator counts in Wh and the state takes kWh: 12500 becomes 12.5.
        thing->setStateValue(QStringLiteral("totalEnergyConsumed"), meterWh / 1000);
    });
}
