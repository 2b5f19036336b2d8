// SPDX-License-Identifier: GPL-3.0-or-later
#include "integrationpluginubra.h"

#include "apitoken.h"
#include "networkhandler.h"
#include "plugininfo.h"
#include "wallboxvalues.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>
#include <memory>

namespace {

const QString slotAvailable = QStringLiteral("available");
const QString slotUsed = QStringLiteral("used");

// Volt per phase, for the power shown while charging.
constexpr double phaseVoltage = 230.0;
// A phase below this current (ampere) counts as not carrying any.
constexpr double phaseCurrentThreshold = 1.0;
// The energy manager counts as active while its last action is at most this old (seconds).
constexpr qint64 silenceLimit = 30;
constexpr int chargeLimitPeriodMs = 20000;
constexpr int pollPeriodSeconds = 2;

struct WallboxClass {
    const ThingClassId &classId;
    const ParamTypeId &infraId;
    const ParamTypeId &maxAllowedCurrent;
};

// The 32 wallbox classes in numeric order: free slots are handed out lowest-numbered first.
const QVector<WallboxClass> &wallboxClasses()
{
#define UBRA_WALLBOX(n) {wallbox##n##ThingClassId, wallbox##n##ThingInfraIDParamTypeId, wallbox##n##ThingMaxAllowedCurrentParamTypeId}
    static const QVector<WallboxClass> classes = {
        UBRA_WALLBOX(1), UBRA_WALLBOX(2), UBRA_WALLBOX(3), UBRA_WALLBOX(4), UBRA_WALLBOX(5), UBRA_WALLBOX(6),
        UBRA_WALLBOX(7), UBRA_WALLBOX(8), UBRA_WALLBOX(9), UBRA_WALLBOX(10), UBRA_WALLBOX(11), UBRA_WALLBOX(12),
        UBRA_WALLBOX(13), UBRA_WALLBOX(14), UBRA_WALLBOX(15), UBRA_WALLBOX(16), UBRA_WALLBOX(17), UBRA_WALLBOX(18),
        UBRA_WALLBOX(19), UBRA_WALLBOX(20), UBRA_WALLBOX(21), UBRA_WALLBOX(22), UBRA_WALLBOX(23), UBRA_WALLBOX(24),
        UBRA_WALLBOX(25), UBRA_WALLBOX(26), UBRA_WALLBOX(27), UBRA_WALLBOX(28), UBRA_WALLBOX(29), UBRA_WALLBOX(30),
        UBRA_WALLBOX(31), UBRA_WALLBOX(32),
    };
#undef UBRA_WALLBOX
    return classes;
}

QJsonObject chargeLimit(const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("unit"), QStringLiteral("A")}};
}

struct StatusMapping {
    const char *status;
    bool charging;
};

// OCPP connector statuses; a status not listed here shows as "Unavailable".
const StatusMapping statusMappings[] = {
    {"Available", false}, {"Preparing", false}, {"Charging", true}, {"Finishing", false},
    {"SuspendedEVSE", false}, {"SuspendedEV", false}, {"Faulted", false}, {"Reserved", false},
    {"Unavailable", false},
};

// Seconds since the epoch for the form backends send, "YYYY-MM-DDTHH:MM:SS[.mmm]Z" (UTC, from
// 1970 on), without QDateTime's general parser, which costs more than the rest of a wallbox's
// mapping. Any other text answers false and is left to QDateTime::fromString(Qt::ISODateWithMs).
bool utcTimestampSeconds(const QString &text, qint64 *seconds)
{
    const int size = text.size();
    if (size != 20 && size != 24)
        return false;
    const QChar *c = text.constData();
    auto number = [c](int from, int count, int *value) {
        int result = 0;
        for (int i = from; i < from + count; ++i) {
            const ushort digit = ushort(c[i].unicode() - u'0');
            if (digit > 9)
                return false;
            result = result * 10 + digit;
        }
        *value = result;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
    if (!number(0, 4, &year) || c[4] != QLatin1Char('-') || !number(5, 2, &month) || c[7] != QLatin1Char('-')
            || !number(8, 2, &day) || c[10] != QLatin1Char('T') || !number(11, 2, &hour) || c[13] != QLatin1Char(':')
            || !number(14, 2, &minute) || c[16] != QLatin1Char(':') || !number(17, 2, &second))
        return false;
    if (size == 24 && (c[19] != QLatin1Char('.') || !number(20, 3, &milliseconds)))
        return false;
    if (c[size - 1] != QLatin1Char('Z') || year < 1970 || hour > 23 || minute > 59 || second > 59)
        return false;
    const QDate date(year, month, day);
    if (!date.isValid())
        return false;
    constexpr qint64 julianDayOfEpoch = 2440588;
    *seconds = (date.toJulianDay() - julianDayOfEpoch) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

} // namespace

IntegrationPluginUbra::IntegrationPluginUbra()
    : IntegrationPlugin(nullptr),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

IntegrationPluginUbra::~IntegrationPluginUbra()
{
    // Normally gone with the last thing; a host that unloads with things left must not leak it.
    delete m_networkHandler;
}

void IntegrationPluginUbra::init()
{
    qCDebug(dcUbra()) << "Initialize UBRA Plugin.";
    prepareParamList();
    initAvailableClassIds();
}

void IntegrationPluginUbra::prepareParamList()
{
    for (const WallboxClass &wallbox : wallboxClasses())
        m_infraIdParamTypeIds.insert(wallbox.classId, wallbox.infraId);
    for (const WallboxClass &wallbox : wallboxClasses())
        m_maxAllowedCurrentParamTypeIds.insert(wallbox.classId, wallbox.maxAllowedCurrent);
}

void IntegrationPluginUbra::initAvailableClassIds()
{
    for (const WallboxClass &wallbox : wallboxClasses())
        m_availableClassIds.insert(wallbox.classId, slotAvailable);
}

void IntegrationPluginUbra::discoverThings(ThingDiscoveryInfo *info)
{
    qCDebug(dcUbra()) << "Starting discovery.";
    if (!m_networkHandler)
        m_networkHandler = new NetworkHandler();

    QString url = info->params().paramValue(ubraDiscoveryBackendUrlParamTypeId).toString();
    QString groupId = info->params().paramValue(ubraDiscoveryGroupIdParamTypeId).toString();
    QString groupSecret = info->params().paramValue(ubraDiscoveryGroupSecretParamTypeId).toString();

    QSettings *storage = pluginStorage();
    storage->beginGroup(info->thingClassId().toString());
    const bool hasUrl = storage->contains(QStringLiteral("url"));
    const bool hasGroupId = storage->contains(QStringLiteral("groupId"));
    const bool hasGroupSecret = storage->contains(QStringLiteral("groupSecret"));
    if (url.isEmpty() && hasUrl)
        url = storage->value(QStringLiteral("url")).toString();
    if (groupId.isEmpty() && hasGroupId)
        groupId = storage->value(QStringLiteral("groupId")).toString();
    if (groupSecret.isEmpty() && hasGroupSecret)
        groupSecret = m_secretBox.open(storage->value(QStringLiteral("groupSecret")).toString());

    if ((url.isEmpty() && !hasUrl) || (groupId.isEmpty() && !hasGroupId) || (groupSecret.isEmpty() && !hasGroupSecret)) {
        qCWarning(dcUbra()) << "discoverThings() - Discovery params not entered.";
        info->finish(Thing::ThingErrorSetupFailed, tr("Not all parameters are known. Please enter the discovery parameters."));
        storage->endGroup();
        return;
    }
    storage->endGroup();

    const ApiToken token = ApiToken::fromEnvironment();
    if (!token.isValid()) {
        qCWarning(dcUbra()) << "discoverThings() -" << token.errorText();
        info->finish(Thing::ThingErrorSetupFailed, token.errorText());
        return;
    }

    m_networkHandler->setServerInfo(url, groupId, groupSecret);

    // Each discovery takes one answer: the handler would otherwise store this discovery's
    // parameters again for every later answer that the shared client receives.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(m_networkHandler, &NetworkHandler::infraInfoReceived, info,
                          [this, info, url, groupId, groupSecret, connection](const QJsonObject &evseIds) {
        QObject::disconnect(*connection);
        if (evseIds.isEmpty()) {
            qCWarning(dcUbra()) << "discoverThings() - OCPP Backend could not be reached.";
            info->finish(Thing::ThingErrorSetupFailed, tr("The OCPP Backend could not be reached!\nPlease check the entered URL."));
            return;
        }
        qCDebug(dcUbra()) << "discoverThings() - OCPP reached successfully.";

        const QString sealedSecret = m_secretBox.seal(groupSecret);
        if (sealedSecret.isEmpty()) {
            info->finish(Thing::ThingErrorSetupFailed, tr("The group secret cannot be stored safely. Please check %1.")
                         .arg(m_secretBox.keyFile()));
            return;
        }
        QSettings *storage = pluginStorage();
        storage->beginGroup(info->thingClassId().toString());
        storage->setValue(QStringLiteral("url"), url);
        storage->setValue(QStringLiteral("groupId"), groupId);
        storage->setValue(QStringLiteral("groupSecret"), sealedSecret);
        storage->endGroup();

        ThingDescriptor descriptor(ubraThingClassId, QStringLiteral("Hevelstrom UBRA"), url);
        const Things existing = myThings().filterByParam(ubraThingBackendUrlParamTypeId, url);
        if (existing.count() == 1) {
            qCWarning(dcUbra()) << "This OCPP backend already exists";
            descriptor.setThingId(existing.first()->id());
        }
        descriptor.setParams(ParamList{Param(ubraThingBackendUrlParamTypeId, url)});
        info->addThingDescriptor(descriptor);
        info->finish(Thing::ThingErrorNoError);
    });
    m_networkHandler->getConnectedInfra();
}

void IntegrationPluginUbra::setupThing(ThingSetupInfo *info)
{
    Thing *thing = info->thing();
    qCDebug(dcUbra()) << "Setup OCPP Plugin:" << thing;

    if (thing->thingClassId() == ubraThingClassId) {
        if (!m_networkHandler)
            m_networkHandler = new NetworkHandler();

        QSettings *storage = pluginStorage();
        storage->beginGroup(thing->thingClassId().toString());
        const QString url = storage->value(QStringLiteral("url"), QVariant()).toString();
        const QString groupId = storage->value(QStringLiteral("groupId"), QVariant()).toString();
        const QVariant storedSecret = storage->value(QStringLiteral("groupSecret"), QVariant());
        storage->endGroup();
        const QString groupSecret = storedSecret.isValid() ? m_secretBox.open(storedSecret.toString()) : QString();

        const ApiToken token = ApiToken::fromEnvironment();
        if (!token.isValid())
            qCWarning(dcUbra()) << "setupThing() -" << token.errorText();

        m_networkHandler->setServerInfo(url, groupId, groupSecret);
        thing->setStateValue(QStringLiteral("connected"), true);

        // One answer finishes this setup; a later answer to another request must not retire or
        // create wallboxes a second time for a setup that is already done.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(m_networkHandler, &NetworkHandler::infraInfoReceived, info,
                              [this, info, thing, connection](const QJsonObject &evseIds) {
            QObject::disconnect(*connection);
            qCDebug(dcUbra()) << evseIds;
            info->finish(Thing::ThingErrorNoError);
            checkAutoCreate(thing->id(), evseIds);
            setupConnects(thing);
        });
        m_networkHandler->getConnectedInfra();
        return;
    }

    qCDebug(dcUbra()) << "Should setup wallbox";
    thing->setStateValue(QStringLiteral("connected"), true);
    const uint maxAllowedCurrent = thing->paramValue(QStringLiteral("maxAllowedCurrent")).toUInt();
    thing->setStateMaxValue(QStringLiteral("maxChargingCurrent"), maxAllowedCurrent);
    thing->setStateValue(QStringLiteral("maxChargingCurrent"), maxAllowedCurrent);
    m_wallboxes.insert(thing->paramValue(QStringLiteral("infraID")).toString(), thing);
    info->finish(Thing::ThingErrorNoError);
}

void IntegrationPluginUbra::setupConnects(Thing *thing)
{
    qCDebug(dcUbra()) << "OCPP: Setup nymea connections.";
    QObject::disconnect(m_valuesConnections.value(thing->id()));
    m_valuesConnections.insert(thing->id(), connect(m_networkHandler, &NetworkHandler::valuesReceived, thing,
                                                    [this](const QJsonObject &receivedValues) {
        handleValues(receivedValues);
    }));
}

void IntegrationPluginUbra::checkAutoCreate(const ThingId &parentId, const QJsonObject &evseIds)
{
    const QStringList reported = evseIds.keys();
    const QStringList known = m_wallboxes.keys();
    for (const QString &infraId : known) {
        if (reported.contains(infraId))
            continue;
        Thing *thing = m_wallboxes.value(infraId);
        qCDebug(dcUbra()) << "Wallbox" << infraId << "is not connected anymore";
        qCDebug(dcUbra()) << "Freeing thing with classId" << thing->thingClassId();
        m_availableClassIds.insert(thing->thingClassId(), slotAvailable);
        emit autoThingDisappeared(thing->id());
    }

    qCDebug(dcUbra()) << "checkAutoCreate() called";
    for (int i = 0; i < evseIds.count(); ++i) {
        const QString infraId = evseIds.keys().at(i);
        const int maxChargingCurrent = evseIds.value(infraId).toObject().value(QStringLiteral("max_charging_current")).toInt(0);
        if (m_wallboxes.contains(infraId))
            continue;

        ThingClassId classId;
        for (const WallboxClass &wallbox : wallboxClasses()) {
            if (m_availableClassIds.value(wallbox.classId) == slotAvailable) {
                classId = wallbox.classId;
                break;
            }
        }
        if (classId.isNull()) {
            qCWarning(dcUbra()) << "checkAutoCreate() - All wallbox slots are in use; skipping wallbox" << infraId;
            continue;
        }
        m_availableClassIds.insert(classId, slotUsed);
        autoCreateMeterThing(infraId, classId, parentId, maxChargingCurrent);
    }
    emit checkAutoCreateFinished();
}

void IntegrationPluginUbra::autoCreateMeterThing(const QString &infraId, const ThingClassId &classId,
                                                 const ThingId &parentId, int maxChargingCurrent)
{
    qCDebug(dcUbra()) << "Setup thing for" << infraId;
    ThingDescriptor descriptor(classId, QString(), QString());
    descriptor.setParentId(parentId);
    descriptor.setTitle(infraId);
    // The platform refuses a thing whose param lies outside its range, and the wallbox's class
    // slot would stay taken for good: a backend maximum beyond the range is held at its edge.
    const ParamTypeId maxAllowedCurrentId = m_maxAllowedCurrentParamTypeIds.value(descriptor.thingClassId());
    for (const ParamType &paramType : supportedThings().findById(classId).paramTypes()) {
        if (paramType.id() != maxAllowedCurrentId)
            continue;
        int bounded = maxChargingCurrent;
        if (paramType.minValue().isValid())
            bounded = qMax(bounded, paramType.minValue().toInt());
        if (paramType.maxValue().isValid())
            bounded = qMin(bounded, paramType.maxValue().toInt());
        if (bounded != maxChargingCurrent) {
            qCDebug(dcUbra()) << "autoCreateMeterThing() - max_charging_current out of range for" << infraId
                              << maxChargingCurrent << "using" << bounded;
            maxChargingCurrent = bounded;
        }
    }
    ParamList params;
    params.append(Param(m_infraIdParamTypeIds.value(descriptor.thingClassId()), infraId));
    params.append(Param(maxAllowedCurrentId, maxChargingCurrent));
    descriptor.setParams(params);
    emit autoThingsAppeared(ThingDescriptors{descriptor});
}

void IntegrationPluginUbra::postSetupThing(Thing *thing)
{
    qCDebug(dcUbra()) << "Post Setup OCPP Plugin.";
    if (thing->thingClassId() != ubraThingClassId)
        return;

    if (!m_pluginTimer) {
        m_pluginTimer = hardwareManager()->pluginTimerManager()->registerTimer(pollPeriodSeconds);
        connect(m_pluginTimer, &PluginTimer::timeout, this, [this] { updateCurrentValues(); });
        m_pluginTimer->start();
    }
    if (!m_chargeLimitTimer) {
        m_chargeLimitTimer = new QTimer(this);
        // Connected once: a second gateway post-setup must not run the refresh twice per period.
        connect(m_chargeLimitTimer, &QTimer::timeout, this, [this] { refreshChargeLimits(); });
    }
    m_chargeLimitTimer->setInterval(chargeLimitPeriodMs);
    m_chargeLimitTimer->start();
}

void IntegrationPluginUbra::thingRemoved(Thing *thing)
{
    qCDebug(dcUbra()) << "Ubra Plugin removed";
    if (!m_wallboxes.isEmpty()) {
        // Only the entry of this very thing goes: a stale duplicate with the same infrastructure
        // id must not take the live wallbox with it.
        const QString infraId = thing->paramValue(QStringLiteral("infraID")).toString();
        if (m_wallboxes.value(infraId) == thing)
            m_wallboxes.remove(infraId);
    }
    m_valuesConnections.remove(thing->id());

    if (myThings().isEmpty() && m_chargeLimitTimer) {
        qCDebug(dcUbra()) << "thingRemoved() - Stopping chargeLimit Timer.";
        m_chargeLimitTimer->stop();
        delete m_chargeLimitTimer;
        m_chargeLimitTimer = nullptr;
    }
    if (myThings().isEmpty() && m_pluginTimer) {
        qCDebug(dcUbra()) << "thingRemoved() - Stopping update timer.";
        hardwareManager()->pluginTimerManager()->unregisterTimer(m_pluginTimer);
        m_pluginTimer = nullptr;
    }
    if (myThings().isEmpty() && m_networkHandler) {
        qCDebug(dcUbra()) << "thingRemoved() - Deleting networkHandler.";
        delete m_networkHandler;
        m_networkHandler = nullptr;
        m_valuesConnections.clear();
    }
}

void IntegrationPluginUbra::updateCurrentValues()
{
    if (!m_networkHandler)
        return;
    if (!m_chargeLimits.isEmpty()) {
        qCDebug(dcUbra()) << "Sending charge limits" << m_chargeLimits;
        m_networkHandler->setProfileChargePowerLimit(m_chargeLimits);
        m_chargeLimits = QJsonObject();
    }
    qCDebug(dcUbra()) << "Update the values for all connected wallboxes.";
    QJsonArray devices;
    for (auto it = m_wallboxes.constBegin(); it != m_wallboxes.constEnd(); ++it)
        devices.append(it.key());
    m_networkHandler->getEvseValues(devices);
}

void IntegrationPluginUbra::handleValues(const QJsonObject &receivedValues)
{
    qCDebug(dcUbra()) << "setupConnects() - valuesReceived";
    for (auto it = m_wallboxes.constBegin(); it != m_wallboxes.constEnd(); ++it) {
        if (!receivedValues.contains(it.key()))
            it.value()->setStateValue(QStringLiteral("connected"), false);
    }

    for (auto member = receivedValues.constBegin(); member != receivedValues.constEnd(); ++member) {
        const QString infraId = member.key();
        const QJsonObject entry = member.value().toObject();
        qCDebug(dcUbra()) << "Values for device" << infraId;
        qCDebug(dcUbra()) << "Received values" << entry;
        Thing *thing = m_wallboxes.value(infraId);
        if (!thing) {
            qCDebug(dcUbra()) << "handleValues() - No wallbox thing for" << infraId << "- skipping it.";
            continue;
        }
        thing->setStateValue(QStringLiteral("connected"), true);

        const WallboxValues values = WallboxValues::fromJson(entry);
        const QString &timestampText = values.timestamp;
        if (!timestampText.isEmpty()) {
            qCDebug(dcUbra()) << "Time STR" << timestampText;
            qint64 seconds = 0;
            bool parsed = utcTimestampSeconds(timestampText, &seconds);
            if (!parsed) {
                const QDateTime timestamp = QDateTime::fromString(timestampText, Qt::ISODateWithMs);
                parsed = timestamp.isValid();
                seconds = parsed ? timestamp.toSecsSinceEpoch() : 0;
            }
            if (parsed) {
                qCDebug(dcUbra()) << "Time STR" << seconds;
                thing->setStateValue(QStringLiteral("timestamp"), seconds);
            } else {
                qCDebug(dcUbra()) << "handleValues() - Timestamp does not parse, keeping the last one:" << timestampText;
            }
        }

        double phases[3] = {values.phases[0], values.phases[1], values.phases[2]};
        for (double &phase : phases) {
            if (!(phase >= phaseCurrentThreshold))
                phase = 0.0;
        }

        const double oldSessionEnergy = thing->stateValue(QStringLiteral("sessionEnergy")).toDouble();
        const double newSessionEnergy = values.meterValue / 1000.0;
        thing->setStateValue(QStringLiteral("sessionEnergy"), newSessionEnergy);
        if (oldSessionEnergy != 0 && newSessionEnergy - oldSessionEnergy > 0) {
            const double total = thing->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble();
            thing->setStateValue(QStringLiteral("totalEnergyConsumed"), total + (newSessionEnergy - oldSessionEnergy));
        }

        const QString &status = values.status;
        const StatusMapping *mapping = nullptr;
        for (const StatusMapping &candidate : statusMappings) {
            if (status == QLatin1String(candidate.status)) {
                mapping = &candidate;
                break;
            }
        }
        // Only the "Charging" row charges; what is written here is used below as it was written,
        // since reading it back from the thing gives the same and costs a look-up each.
        const bool charging = mapping && mapping->charging;
        thing->setStateValue(QStringLiteral("state"), mapping ? status : QStringLiteral("Unavailable"));
        thing->setStateValue(QStringLiteral("pluggedIn"), true);
        thing->setStateValue(QStringLiteral("charging"), charging);

        double power = 0.0;
        if (!charging)
            phases[0] = phases[1] = phases[2] = 0.0;
        else
            power = std::ceil(((phases[0] + phases[1] + phases[2]) * phaseVoltage) * 100) / 100;
        thing->setStateValue(QStringLiteral("currentPower"), power);
        thing->setStateValue(QStringLiteral("currentPhaseA"), phases[0]);
        thing->setStateValue(QStringLiteral("currentPhaseB"), phases[1]);
        thing->setStateValue(QStringLiteral("currentPhaseC"), phases[2]);

        uint phaseCount = 0;
        for (double phase : phases) {
            if (phase > 0)
                ++phaseCount;
        }
        thing->setStateValue(QStringLiteral("phaseCount"), qMax(phaseCount, 1u));
    }
}

void IntegrationPluginUbra::executeAction(ThingActionInfo *info)
{
    Thing *thing = info->thing();
    const Action action = info->action();
    qCDebug(dcUbra()) << "Executing action for" << thing;

    const StateTypeId maxChargingCurrentStateTypeId = thing->state(QStringLiteral("maxChargingCurrent")).stateTypeId();
    const StateTypeId powerStateTypeId = thing->state(QStringLiteral("power")).stateTypeId();
    m_lastActionTime = m_clock();
    const QString infraId = thing->paramValue(QStringLiteral("infraID")).toString();
    const QVariant requestedValue = action.params().isEmpty() ? QVariant() : action.params().first().value();

    if (!maxChargingCurrentStateTypeId.isNull() && action.actionTypeId().toString() == maxChargingCurrentStateTypeId.toString()) {
        qCDebug(dcUbra()) << "executeAction() - Set max chargeCurrent";
        const double current = thing->stateValue(QStringLiteral("maxChargingCurrent")).toDouble();
        const double requested = requestedValue.toDouble();
        if (requested != current) {
            thing->setStateValue(QStringLiteral("maxChargingCurrent"), requested);
            thing->setStateValue(QStringLiteral("power"), true);
            m_chargeLimits.insert(infraId, chargeLimit(requested));
        }
        info->finish(Thing::ThingErrorNoError);
        return;
    }

    if (!powerStateTypeId.isNull() && action.actionTypeId().toString() == powerStateTypeId.toString()) {
        qCDebug(dcUbra()) << "executeAction() - Charging enabled action";
        const bool requested = requestedValue.toBool();
        const bool current = thing->stateValue(QStringLiteral("power")).toBool();
        if (requested == current) {
            info->finish(Thing::ThingErrorNoError);
            return;
        }
        if (requested) {
            thing->setStateValue(QStringLiteral("power"), true);
            info->finish(Thing::ThingErrorNoError);
            return;
        }
        qCDebug(dcUbra()) << "executeAction() - " << "Disable charging by setting charge current to 0";
        m_chargeLimits.insert(infraId, chargeLimit(0));
        thing->setStateValue(QStringLiteral("power"), false);
        info->finish(Thing::ThingErrorNoError);
        return;
    }

    qCWarning(dcUbra()) << "executeAction() - Unknown action type" << action.actionTypeId().toString() << "for" << thing;
    info->finish(Thing::ThingErrorActionTypeNotFound);
}

void IntegrationPluginUbra::refreshChargeLimits()
{
    qCDebug(dcUbra()) << "postSetupThing() - m_chargeLimitTimer timeout.";
    const qint64 silence = m_clock() - m_lastActionTime;
    if (m_lastActionTime == 0 || silence > silenceLimit) {
        qCDebug(dcUbra()) << "Have not heard from Veltis for more than 30s; do not send any signals";
        return;
    }
    for (auto it = m_wallboxes.constBegin(); it != m_wallboxes.constEnd(); ++it) {
        qCDebug(dcUbra()) << "postSetupThing() - Set charge power limit again." << it.key();
        Thing *thing = it.value();
        const double value = thing->stateValue(QStringLiteral("power")).toBool()
                ? thing->stateValue(QStringLiteral("maxChargingCurrent")).toDouble() : 0.0;
        m_chargeLimits.insert(it.key(), chargeLimit(value));
    }
}
