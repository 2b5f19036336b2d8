// SPDX-License-Identifier: GPL-3.0-or-later
#include "integrationpluginubra.h"

#include "apitoken.h"
#include "networkhandler.h"
#include "plugininfo.h"
#include "wallboxvalues.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <memory>

namespace {

const QString slotAvailable = QStringLiteral("available");
const QString slotUsed = QStringLiteral("used");
// Plugin storage, in the group of the gateway class beside "url", "groupId" and "groupSecret":
// the kept charge limits (ChargeLimits::toStored).
const QString chargeLimitsKey = QStringLiteral("chargeLimits");

// Volt per phase, for the power shown while charging.
constexpr double phaseVoltage = 230.0;
// A phase below this current (ampere) counts as not carrying any.
constexpr double phaseCurrentThreshold = 1.0;
// Above this (ampere) a phase current is a backend's fault, not a measurement: AC wallboxes
// carry a few tens of ampere.
constexpr double maxPlausiblePhaseCurrent = 1000.0;
// The energy manager counts as active while its last action is at most this old (seconds).
constexpr qint64 silenceLimit = 30;
constexpr int chargeLimitPeriodMs = 20000;
constexpr int pollPeriodSeconds = 2;
// Values requests in a row without a usable answer after which the values count as stale.
constexpr int missedPollsUntilDown = 3;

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

// Watts rounded up to the hundredth; a remainder below a millionth of a hundredth is the noise of
// binary fractions (1.1 A * 230 V = 253.00000000000003 W), not a part of a watt.
double wattsRoundedUp(double watts)
{
    const double hundredths = watts * 100;
    const double nearest = std::round(hundredths);
    return (std::abs(hundredths - nearest) < 1e-6 ? nearest : std::ceil(hundredths)) / 100;
}

// What a log line shows of a text from the backend: a bounded start, so that a hostile answer
// cannot fill the log.
QString excerpt(const QString &text)
{
    constexpr int shown = 120;
    if (text.size() <= shown)
        return text;
    return text.left(shown) + QStringLiteral("... (%1 characters)").arg(text.size());
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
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

QString IntegrationPluginUbra::shown(const QString &text) const
{
    return excerpt(m_networkHandler ? m_networkHandler->withoutSecrets(text) : text);
}

QString IntegrationPluginUbra::shown(const QJsonObject &object) const
{
    return shown(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QString IntegrationPluginUbra::shown(Thing *thing) const
{
    return QStringLiteral("Thing(%1, id: %2, ThingClassId: %3)")
            .arg(shown(thing->name()), thing->id().toString(), thing->thingClassId().toString());
}

void IntegrationPluginUbra::init()
{
    qCDebug(dcUbra()) << "Initialize UBRA Plugin.";
    prepareParamList();
    initAvailableClassIds();
    loadChargeLimits();
}

void IntegrationPluginUbra::loadChargeLimits()
{
    // None before the platform has taken the plugin in (initPlugin), as for an object of its own.
    QSettings *storage = pluginStorage();
    if (!storage)
        return;
    storage->beginGroup(ubraThingClassId.toString());
    const QString stored = storage->value(chargeLimitsKey).toString();
    storage->endGroup();
    QStringList rejected;
    if (!m_chargeLimits.readStored(stored, &rejected)) {
        qCWarning(dcUbra()) << "init() - The stored charge limits cannot be read; the wallboxes start without a kept limit.";
        return;
    }
    for (const QString &infraId : qAsConst(rejected))
        qCWarning(dcUbra()) << "init() - The stored charge limit of wallbox" << shown(infraId) << "cannot be used; it starts without one.";
}

void IntegrationPluginUbra::storeChargeLimits()
{
    QSettings *storage = pluginStorage();
    if (!storage)
        return;
    storage->beginGroup(ubraThingClassId.toString());
    if (m_chargeLimits.isEmpty())
        storage->remove(chargeLimitsKey);
    else
        storage->setValue(chargeLimitsKey, m_chargeLimits.toStored());
    storage->endGroup();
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
    bool storedSecretReadable = true;
    if (groupSecret.isEmpty() && hasGroupSecret)
        groupSecret = m_secretBox.open(storage->value(QStringLiteral("groupSecret")).toString(), &storedSecretReadable);

    if ((url.isEmpty() && !hasUrl) || (groupId.isEmpty() && !hasGroupId) || (groupSecret.isEmpty() && !hasGroupSecret)) {
        qCWarning(dcUbra()) << "discoverThings() - Discovery params not entered.";
        info->finish(Thing::ThingErrorSetupFailed, tr("Not all parameters are known. Please enter the discovery parameters."));
        storage->endGroup();
        return;
    }
    storage->endGroup();
    if (!storedSecretReadable) {
        qCWarning(dcUbra()) << "discoverThings() - The stored group secret cannot be read, and none was entered.";
        info->finish(Thing::ThingErrorSetupFailed, tr("The stored group secret cannot be read with the key file %1 (UBRA_SECRET_KEY_FILE). "
                                                      "Please enter the group secret.").arg(m_secretBox.keyFile()));
        return;
    }

    // Qt folds dot segments out of a path: "." or ".." would name another endpoint than the group's.
    if (groupId == QLatin1String(".") || groupId == QLatin1String("..")) {
        qCWarning(dcUbra()) << "discoverThings() - The group id is not usable:" << groupId;
        info->finish(Thing::ThingErrorSetupFailed, tr("The group id \"%1\" cannot be used. Please enter the group id of the backend.").arg(groupId));
        return;
    }
    // The URL is kept as the gateway's param and in plugin storage, both readable.
    if (!QUrl(url).password().isEmpty()) {
        qCWarning(dcUbra()) << "discoverThings() - The backend URL holds a password; refusing it.";
        info->finish(Thing::ThingErrorSetupFailed, tr("Please enter the backend URL without a user name and password: "
                                                      "the backend is authenticated by the API token and the group secret."));
        return;
    }

    const ApiToken token = ApiToken::fromEnvironment();
    if (!token.isValid()) {
        qCWarning(dcUbra()) << "discoverThings() -" << token.errorText();
        info->finish(Thing::ThingErrorSetupFailed, token.errorText());
        return;
    }

    // Sealed now, so that a key file that cannot be used fails the discovery and not the setup.
    const QString sealedSecret = m_secretBox.seal(groupSecret);
    if (sealedSecret.isEmpty()) {
        qCWarning(dcUbra()) << "discoverThings() - The group secret cannot be stored: the key file" << m_secretBox.keyFile()
                            << "cannot be read or written.";
        info->finish(Thing::ThingErrorSetupFailed, tr("The group secret cannot be stored safely. Please check %1.")
                     .arg(m_secretBox.keyFile()));
        return;
    }

    // A client of its own, gone with the discovery: the running gateway's client keeps its backend.
    auto *discoveryClient = new NetworkHandler(token, NetworkHandler::caCertificatesFromEnvironment());
    discoveryClient->setParent(info);
    discoveryClient->setServerInfo(url, groupId, groupSecret);

    connect(discoveryClient, &NetworkHandler::infraInfoFailed, info, [info](NetworkHandler::Failure failure) {
        qCWarning(dcUbra()) << "discoverThings() - The discovery failed:" << failure;
        info->finish(Thing::ThingErrorSetupFailed, NetworkHandler::failureText(failure));
    });
    connect(discoveryClient, &NetworkHandler::infraInfoReceived, info,
            [this, info, url, groupId, sealedSecret](const QJsonObject &evseIds) {
        if (evseIds.isEmpty()) {
            qCWarning(dcUbra()) << "discoverThings() - OCPP Backend could not be reached.";
            info->finish(Thing::ThingErrorSetupFailed, tr("The OCPP Backend could not be reached!\nPlease check the entered URL."));
            return;
        }
        qCDebug(dcUbra()) << "discoverThings() - OCPP reached successfully.";

        // Stored only when a gateway is set up with them: a discovery that is never added must
        // not change what the running gateway reads at its next setup.
        m_discoveredBackends.insert(url, DiscoveredBackend{groupId, sealedSecret});

        // While a gateway exists the result names it, so that adding it reconfigures that
        // gateway, also for another backend: the plugin runs one.
        ThingDescriptor descriptor(ubraThingClassId, QStringLiteral("Hevelstrom UBRA"), url);
        Things gateways = myThings().filterByThingClassId(ubraThingClassId);
        const Things sameBackend = gateways.filterByParam(ubraThingBackendUrlParamTypeId, url);
        if (sameBackend.count() == 1) {
            qCWarning(dcUbra()) << "This OCPP backend already exists";
            descriptor.setThingId(sameBackend.first()->id());
        } else if (m_gateway && gateways.contains(m_gateway)) {
            descriptor.setThingId(m_gateway->id());
        } else if (gateways.count() == 1) {
            descriptor.setThingId(gateways.first()->id());
        }
        descriptor.setParams(ParamList{Param(ubraThingBackendUrlParamTypeId, url)});
        info->addThingDescriptor(descriptor);
        info->finish(Thing::ThingErrorNoError);
    });
    discoveryClient->getConnectedInfra();
}

void IntegrationPluginUbra::setupThing(ThingSetupInfo *info)
{
    Thing *thing = info->thing();
    qCDebug(dcUbra()) << "Setup OCPP Plugin:" << shown(thing);

    if (thing->thingClassId() == ubraThingClassId) {
        setupGateway(info);
        return;
    }
    setupWallbox(info);
}

void IntegrationPluginUbra::setupWallbox(ThingSetupInfo *info)
{
    Thing *thing = info->thing();
    qCDebug(dcUbra()) << "Should setup wallbox";
    const QString infraId = thing->paramValue(QStringLiteral("infraID")).toString();

    // A client may add a thing of a wallbox class by hand; a second thing for one wallbox would
    // be polled beside the first and count its energy twice.
    Thing *parent = thing->parentId().isNull() ? nullptr : myThings().findById(thing->parentId());
    if (!parent || parent->thingClassId() != ubraThingClassId) {
        qCWarning(dcUbra()) << "setupThing() - Refusing wallbox" << shown(infraId) << "without a gateway as its parent.";
        info->finish(Thing::ThingErrorSetupFailed, tr("Wallbox things come from the gateway, which creates one for every wallbox "
                                                      "of its group; they cannot be added by hand."));
        return;
    }
    const QPointer<Thing> known = m_wallboxes.value(infraId);
    if (known && known != thing) {
        qCWarning(dcUbra()) << "setupThing() - Refusing a second thing for wallbox" << shown(infraId) << "; it has"
                            << shown(known.data());
        info->finish(Thing::ThingErrorSetupFailed, tr("Wallbox things come from the gateway, and the wallbox \"%1\" has one already: \"%2\".")
                     .arg(shown(infraId), shown(known->name())));
        return;
    }

    // Connected once values for it have arrived, not before.
    thing->setStateValue(QStringLiteral("connected"), false);
    const uint maxAllowedCurrent = thing->paramValue(QStringLiteral("maxAllowedCurrent")).toUInt();
    thing->setStateMaxValue(QStringLiteral("maxChargingCurrent"), maxAllowedCurrent);
    ChargeLimits::Limit kept;
    if (m_chargeLimits.kept(infraId, &kept)) {
        // The limit the energy manager last set holds across a restart: showing the maximum
        // instead would let the next refresh lift it.
        thing->setStateValue(QStringLiteral("maxChargingCurrent"), kept.current);
        thing->setStateValue(QStringLiteral("power"), kept.charging);
        // What the state's range made of a stored current is what is shown, and so what is repeated.
        const double held = thing->stateValue(QStringLiteral("maxChargingCurrent")).toDouble();
        if (held != kept.current) {
            m_chargeLimits.keep(infraId, ChargeLimits::Limit{held, kept.charging});
            storeChargeLimits();
        }
    } else {
        // Nothing limits a wallbox that no action has touched: its allowed maximum, charging enabled.
        thing->setStateValue(QStringLiteral("maxChargingCurrent"), maxAllowedCurrent);
        thing->setStateValue(QStringLiteral("power"), true);
    }
    // A restored wallbox holds its class: a new wallbox must not be given the same one.
    if (m_availableClassIds.contains(thing->thingClassId()))
        m_availableClassIds.insert(thing->thingClassId(), slotUsed);
    if (!known) {
        // The platform deletes things without thingRemoved() when their parent's setup had not
        // completed, and at its shutdown: the entry must not outlive the thing.
        const ThingId thingId = thing->id();
        const ThingClassId classId = thing->thingClassId();
        connect(thing, &QObject::destroyed, this, [this, infraId, thingId, classId] {
            const auto entry = m_wallboxes.constFind(infraId);
            if (entry == m_wallboxes.constEnd() || !entry.value().isNull())
                return;   // forgotten by thingRemoved(), or the entry of another thing
            m_wallboxes.remove(infraId);
            forgetWallbox(thingId, classId);
            QTimer::singleShot(0, this, [this] { teardownIfNoThings(); });
        });
    }
    m_wallboxes.insert(infraId, thing);
    info->finish(Thing::ThingErrorNoError);
}

Thing *IntegrationPluginUbra::runningGateway(ThingSetupInfo *info) const
{
    Thing *thing = info->thing();
    if (m_gateway && m_gateway != thing)
        return m_gateway;
    if (m_gateway)
        return nullptr;
    Things others = myThings().filterByThingClassId(ubraThingClassId);
    others.removeAll(thing);
    if (others.isEmpty())
        return nullptr;
    // A new gateway beside an existing one: the existing one stays.
    if (info->isInitialSetup() && !info->isReconfigure())
        return others.first();
    // Restored gateways are all known before any of them is set up: the one whose backend is
    // the stored one keeps working, whichever the platform sets up first; with none or both
    // of them on it, the first one set up.
    pluginStorage()->beginGroup(ubraThingClassId.toString());
    const QString storedUrl = pluginStorage()->value(QStringLiteral("url")).toString();
    pluginStorage()->endGroup();
    if (thing->paramValue(QStringLiteral("backendUrl")).toString() == storedUrl)
        return nullptr;
    for (Thing *other : others) {
        if (other->paramValue(QStringLiteral("backendUrl")).toString() == storedUrl)
            return other;
    }
    return nullptr;
}

void IntegrationPluginUbra::setupGateway(ThingSetupInfo *info)
{
    Thing *thing = info->thing();

    // One gateway per plugin: a second one would re-target the shared client and retire the
    // first gateway's wallboxes.
    if (Thing *other = runningGateway(info)) {
        const QString otherUrl = other->paramValue(QStringLiteral("backendUrl")).toString();
        qCWarning(dcUbra()) << "setupThing() - Refusing a second gateway; the plugin runs one, and" << shown(other) << "exists.";
        info->finish(Thing::ThingErrorSetupFailed,
                     tr("This plugin runs one gateway, and \"%1\" (%2) exists already. Remove it first, "
                        "or discover it again to change its backend.").arg(shown(other->name()), shown(QUrl(otherUrl).toString(QUrl::RemovePassword))));
        return;
    }

    // The backend: the one entered at the discovery this gateway is set up with, or for new
    // params (its first setup or a reconfigure) the new URL with the stored group; a restored
    // gateway's setup, retries included, takes what is stored.
    QSettings *storage = pluginStorage();
    storage->beginGroup(ubraThingClassId.toString());
    QString url = storage->value(QStringLiteral("url"), QVariant()).toString();
    QString groupId = storage->value(QStringLiteral("groupId"), QVariant()).toString();
    QVariant sealedSecret = storage->value(QStringLiteral("groupSecret"), QVariant());
    storage->endGroup();
    bool storedSecretReadable = true;
    // A gateway added anew (not restored, not reconfigured) gets new wallbox things: the limits
    // an energy manager gave the things of a removed gateway are not theirs. The platform does
    // not always call thingRemoved() for those, so they may still be kept.
    if (info->isInitialSetup() && !info->isReconfigure() && m_chargeLimits.forgetAll())
        storeChargeLimits();
    if (info->isInitialSetup()) {
        url = thing->paramValue(QStringLiteral("backendUrl")).toString();
        if (m_discoveredBackends.contains(url)) {
            const DiscoveredBackend discovered = m_discoveredBackends.take(url);
            groupId = discovered.groupId;
            sealedSecret = discovered.sealedSecret;
        }
    }
    const QString groupSecret = sealedSecret.isValid() ? m_secretBox.open(sealedSecret.toString(), &storedSecretReadable) : QString();

    // Connected again once the backend has answered for this setup.
    thing->setStateValue(QStringLiteral("connected"), false);

    if (!storedSecretReadable) {
        qCWarning(dcUbra()) << "setupThing() - The gateway setup failed: the stored group secret cannot be read with the key file"
                            << m_secretBox.keyFile();
        info->finish(Thing::ThingErrorSetupFailed, tr("The stored group secret cannot be read with the key file %1 (UBRA_SECRET_KEY_FILE). "
                                                      "Please discover the gateway again and enter the group secret.").arg(m_secretBox.keyFile()));
        return;
    }
    const QUrl parsedUrl(url);
    // As discovery refuses it: the URL is kept as the gateway's param and in plugin storage.
    if (!parsedUrl.password().isEmpty()) {
        qCWarning(dcUbra()) << "setupThing() - The backend URL holds a password; refusing it.";
        info->finish(Thing::ThingErrorSetupFailed, tr("Please enter the backend URL without a user name and password: "
                                                      "the backend is authenticated by the API token and the group secret."));
        return;
    }
    if (parsedUrl.scheme() == QLatin1String("http") && !isLoopbackHost(parsedUrl.host()))
        qCWarning(dcUbra()) << "setupThing() - The backend URL" << shown(parsedUrl.toString(QUrl::RemovePassword))
                            << "is plain http: the API token and the group secret travel unencrypted.";

    // Read here, for every setup: a token fixed after the fact takes effect without a restart.
    const ApiToken token = ApiToken::fromEnvironment();
    if (!token.isValid())
        qCWarning(dcUbra()) << "setupThing() -" << token.errorText();

    if (!m_networkHandler) {
        m_networkHandler = new NetworkHandler(token, NetworkHandler::caCertificatesFromEnvironment());
        connect(m_networkHandler, &NetworkHandler::chargeLimitsFailed, this, [this](const QJsonObject &limits) {
            requeueChargeLimits(limits);
        });
        connect(m_networkHandler, &NetworkHandler::valuesFailed, this, [this] { countFailedPoll(); });
    }
    m_networkHandler->setApiToken(token);
    m_networkHandler->setServerInfo(url, groupId, groupSecret);
    // What is shown is the backend in use.
    if (!url.isEmpty())
        thing->setParamValue(QStringLiteral("backendUrl"), url);

    if (m_gateway != thing) {
        m_gateway = thing;
        // Removed while its setup had not completed, the platform deletes it without thingRemoved().
        const ThingId gatewayId = thing->id();
        connect(thing, &QObject::destroyed, this, [this, gatewayId] {
            if (m_valuesConnections.remove(gatewayId))
                QTimer::singleShot(0, this, [this] { teardownIfNoThings(); });
        });
    }

    // One answer finishes this setup; an answer that does not make a well-formed group
    // information fails it, retires nothing and leaves the retry to the platform. A setup that
    // the platform aborts (its thing removed meanwhile) takes no answer: its thing may be gone.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    auto disconnectAll = [connections] {
        for (const QMetaObject::Connection &connection : *connections)
            QObject::disconnect(connection);
    };
    const QPointer<Thing> gateway(thing);
    connections->append(connect(m_networkHandler, &NetworkHandler::infraInfoReceived, info,
                                [this, info, gateway, url, groupId, sealedSecret, disconnectAll](const QJsonObject &evseIds) {
        disconnectAll();
        if (!gateway)
            return;
        qCDebug(dcUbra()) << "setupThing() - Group information with" << evseIds.count() << "wallboxes";
        // Kept only now: a backend that never answered does not replace the one that worked.
        QSettings *storage = pluginStorage();
        storage->beginGroup(ubraThingClassId.toString());
        storage->setValue(QStringLiteral("url"), url);
        storage->setValue(QStringLiteral("groupId"), groupId);
        if (sealedSecret.isValid())
            storage->setValue(QStringLiteral("groupSecret"), sealedSecret);
        storage->endGroup();
        gateway->setStateValue(QStringLiteral("connected"), true);
        info->finish(Thing::ThingErrorNoError);
        checkAutoCreate(gateway->id(), evseIds);
        setupConnects(gateway);
    }));
    connections->append(connect(m_networkHandler, &NetworkHandler::infraInfoFailed, info,
                                [info, gateway, disconnectAll](NetworkHandler::Failure failure) {
        disconnectAll();
        if (!gateway)
            return;
        qCWarning(dcUbra()) << "setupThing() - The gateway setup failed:" << failure;
        info->finish(Thing::ThingErrorSetupFailed, NetworkHandler::failureText(failure));
    }));
    connections->append(connect(info, &ThingSetupInfo::aborted, this, [disconnectAll] {
        qCDebug(dcUbra()) << "setupThing() - The gateway setup was aborted; its answer changes nothing.";
        disconnectAll();
    }));
    m_networkHandler->getConnectedInfra();
}

void IntegrationPluginUbra::setupConnects(Thing *thing)
{
    qCDebug(dcUbra()) << "OCPP: Setup nymea connections.";
    QObject::disconnect(m_valuesConnections.value(thing->id()));
    m_valuesConnections.insert(thing->id(), connect(m_networkHandler, &NetworkHandler::valuesReceived, thing,
                                                    [this, gateway = QPointer<Thing>(thing)](const QJsonObject &receivedValues) {
        // Emitted while the gateway is being destroyed, the connection still exists.
        if (gateway)
            handleValues(gateway, receivedValues);
    }));
}

void IntegrationPluginUbra::checkAutoCreate(const ThingId &parentId, const QJsonObject &evseIds)
{
    // Only this gateway's wallboxes can have left its group.
    const QList<QString> known = m_wallboxes.keys();
    for (const QString &infraId : known) {
        if (evseIds.contains(infraId))
            continue;
        Thing *thing = m_wallboxes.value(infraId);
        if (!thing || thing->parentId() != parentId)
            continue;
        qCDebug(dcUbra()) << "Wallbox" << shown(infraId) << "is not connected anymore";
        qCDebug(dcUbra()) << "Freeing thing with classId" << thing->thingClassId();
        m_availableClassIds.insert(thing->thingClassId(), slotAvailable);
        m_retiredWallboxes.insert(thing->id());
        emit autoThingDisappeared(thing->id());
    }

    qCDebug(dcUbra()) << "checkAutoCreate() called";
    // One pass over the ids, in key order; a free slot is looked for from where the last one was
    // found, since slots are only taken here.
    const QVector<WallboxClass> &classes = wallboxClasses();
    int nextSlot = 0;
    int skipped = 0;
    QString firstSkipped;
    for (auto member = evseIds.constBegin(); member != evseIds.constEnd(); ++member) {
        const QString infraId = member.key();
        if (m_wallboxes.contains(infraId))
            continue;
        while (nextSlot < classes.size() && m_availableClassIds.value(classes.at(nextSlot).classId) != slotAvailable)
            ++nextSlot;
        if (nextSlot == classes.size()) {
            if (skipped++ == 0)
                firstSkipped = infraId;
            continue;
        }
        const ThingClassId &classId = classes.at(nextSlot).classId;
        m_availableClassIds.insert(classId, slotUsed);
        autoCreateMeterThing(infraId, classId, parentId, maxChargingCurrentOf(infraId, member.value()));
    }
    if (skipped == 1)
        qCWarning(dcUbra()) << "checkAutoCreate() - All wallbox slots are in use; skipping wallbox" << shown(firstSkipped);
    else if (skipped > 1)
        qCWarning(dcUbra()) << "checkAutoCreate() - All wallbox slots are in use; skipping" << skipped << "wallboxes, the first" << shown(firstSkipped);
    emit checkAutoCreateFinished();
}

int IntegrationPluginUbra::maxChargingCurrentOf(const QString &infraId, const QJsonValue &entry) const
{
    const WallboxClass &first = wallboxClasses().first();
    const ThingClass wallboxClass = supportedThings().findById(first.classId);
    const QJsonValue value = entry.toObject().value(QStringLiteral("max_charging_current"));
    // Below the least current the platform can set, no action could ever set one.
    const double minimum = wallboxClass.stateTypes().findByName(QStringLiteral("maxChargingCurrent")).minValue().toDouble();
    const double current = std::floor(value.toDouble(-1));
    if (value.isDouble() && current >= minimum && current < 1e9) {
        // A fraction of an ampere more is not allowed: 16.5 A allows 16.
        return int(current);
    }
    const int fallback = wallboxClass.paramTypes().findById(first.maxAllowedCurrent).defaultValue().toInt();
    qCWarning(dcUbra()) << "checkAutoCreate() - No usable max_charging_current for wallbox" << shown(infraId) << "; using" << fallback;
    return fallback;
}

void IntegrationPluginUbra::autoCreateMeterThing(const QString &infraId, const ThingClassId &classId,
                                                 const ThingId &parentId, int maxChargingCurrent)
{
    qCDebug(dcUbra()) << "Setup thing for" << shown(infraId);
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
            qCDebug(dcUbra()) << "autoCreateMeterThing() - max_charging_current out of range for" << shown(infraId)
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
        if (m_wallboxes.value(infraId) == thing) {
            m_wallboxes.remove(infraId);
            forgetWallbox(thing->id(), thing->thingClassId());
            if (m_chargeLimits.forget(infraId))
                storeChargeLimits();
        }
    }
    if (m_gateway == thing)
        m_gateway.clear();
    m_valuesConnections.remove(thing->id());
    teardownIfNoThings();
}

void IntegrationPluginUbra::forgetWallbox(const ThingId &thingId, const ThingClassId &classId)
{
    m_sessionMeters.remove(thingId);
    // A retired wallbox gave its slot back already, and a new wallbox may hold it now.
    if (!m_retiredWallboxes.remove(thingId))
        releaseSlot(classId);
}

void IntegrationPluginUbra::releaseSlot(const ThingClassId &classId)
{
    if (!m_availableClassIds.contains(classId))
        return;
    // Things of an earlier release may share a class.
    for (const QPointer<Thing> &wallbox : qAsConst(m_wallboxes)) {
        if (wallbox && wallbox->thingClassId() == classId)
            return;
    }
    m_availableClassIds.insert(classId, slotAvailable);
}

void IntegrationPluginUbra::teardownIfNoThings()
{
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
        // They were meant for that client's backend, not for the next gateway's.
        m_chargeLimits.dropPending();
        m_missedPolls = 0;
        m_backendDown = false;
    }
}

void IntegrationPluginUbra::updateCurrentValues()
{
    if (!m_networkHandler)
        return;
    if (m_chargeLimits.hasPending()) {
        QJsonObject limits = m_chargeLimits.takePending();
        qCDebug(dcUbra()) << "Sending charge limits" << shown(limits);
        m_networkHandler->setProfileChargePowerLimit(limits);
    }
    qCDebug(dcUbra()) << "Update the values for all connected wallboxes.";
    QJsonArray devices;
    for (auto it = m_wallboxes.constBegin(); it != m_wallboxes.constEnd(); ++it)
        devices.append(it.key());
    m_networkHandler->getEvseValues(devices);
}

void IntegrationPluginUbra::countFailedPoll()
{
    if (++m_missedPolls != missedPollsUntilDown)
        return;
    m_backendDown = true;
    qCWarning(dcUbra()) << "No usable values from the backend for" << m_missedPolls
                        << "polls in a row; the gateway and its wallboxes read as not connected.";
    for (Thing *gateway : myThings().filterByThingClassId(ubraThingClassId))
        gateway->setStateValue(QStringLiteral("connected"), false);
    for (Thing *wallbox : qAsConst(m_wallboxes)) {
        if (wallbox)
            wallbox->setStateValue(QStringLiteral("connected"), false);
    }
}

void IntegrationPluginUbra::requeueChargeLimits(const QJsonObject &limits)
{
    const QStringList queued = m_chargeLimits.requeueFailed(limits);
    qCDebug(dcUbra()) << "setProfileChargePowerLimit() - Limits queued again for the next poll:" << shown(queued.join(QStringLiteral(", ")));
    if (queued.count() < limits.count()) {
        QStringList overtaken = limits.keys();
        for (const QString &infraId : queued)
            overtaken.removeOne(infraId);
        qCDebug(dcUbra()) << "setProfileChargePowerLimit() - Not queued again, a newer limit was asked for since:"
                          << shown(overtaken.join(QStringLiteral(", ")));
    }
}

void IntegrationPluginUbra::handleValues(Thing *gateway, const QJsonObject &receivedValues)
{
    qCDebug(dcUbra()) << "setupConnects() - valuesReceived";
    m_missedPolls = 0;
    if (m_backendDown) {
        m_backendDown = false;
        qCInfo(dcUbra()) << "The backend answers with values again.";
    }
    gateway->setStateValue(QStringLiteral("connected"), true);
    for (auto it = m_wallboxes.constBegin(); it != m_wallboxes.constEnd(); ++it) {
        if (it.value() && !receivedValues.contains(it.key()))
            it.value()->setStateValue(QStringLiteral("connected"), false);
    }

    for (auto member = receivedValues.constBegin(); member != receivedValues.constEnd(); ++member) {
        const QString infraId = member.key();
        const QJsonObject entry = member.value().toObject();
        qCDebug(dcUbra()) << "Values for device" << shown(infraId);
        qCDebug(dcUbra()) << "Received values" << shown(entry);
        Thing *thing = m_wallboxes.value(infraId);
        if (!thing) {
            qCDebug(dcUbra()) << "handleValues() - No wallbox thing for" << shown(infraId) << "- skipping it.";
            continue;
        }
        thing->setStateValue(QStringLiteral("connected"), true);

        const WallboxValues values = WallboxValues::fromJson(entry);
        const QString &timestampText = values.timestamp;
        if (!timestampText.isEmpty()) {
            qCDebug(dcUbra()) << "Time STR" << shown(timestampText);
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
                qCDebug(dcUbra()) << "handleValues() - Timestamp does not parse, keeping the last one:" << shown(timestampText);
            }
        }

        double phases[3] = {values.phases[0], values.phases[1], values.phases[2]};
        bool currentsPlausible = true;
        for (double &phase : phases) {
            if (!(phase >= phaseCurrentThreshold))
                phase = 0.0;
            else if (!(phase <= maxPlausiblePhaseCurrent))
                currentsPlausible = false;
        }
        bool &currentsWarned = m_currentsWarned[infraId];
        if (!currentsPlausible && !currentsWarned)
            qCWarning(dcUbra()) << "handleValues() - Ignoring implausible phase currents of wallbox" << shown(infraId)
                                << values.phases[0] << values.phases[1] << values.phases[2] << "A";
        currentsWarned = !currentsPlausible;

        updateEnergy(thing, values);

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

        // Currents no wallbox can carry keep the last ones shown, and the power with them.
        if (!currentsPlausible)
            continue;
        double power = 0.0;
        if (!charging)
            phases[0] = phases[1] = phases[2] = 0.0;
        else
            power = wattsRoundedUp((phases[0] + phases[1] + phases[2]) * phaseVoltage);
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

void IntegrationPluginUbra::updateEnergy(Thing *thing, const WallboxValues &values)
{
    // No meter in the entry shows as 0, the backend's default, but it is no reading of the meter.
    if (!values.hasMeterValue) {
        thing->setStateValue(QStringLiteral("sessionEnergy"), 0.0);
        return;
    }
    double maxAllowedCurrent = thing->paramValue(QStringLiteral("maxAllowedCurrent")).toDouble();
    if (maxAllowedCurrent <= 0)
        maxAllowedCurrent = 32;
    const double meterValue = values.meterValue;
    const SessionMeter::Result result = m_sessionMeters[thing->id()].read(meterValue, m_clock(), maxAllowedCurrent * 3 * phaseVoltage);

    // The session energy is the backend's reading, as long as it is one a state can hold.
    if (std::isfinite(meterValue) && meterValue >= 0)
        thing->setStateValue(QStringLiteral("sessionEnergy"), meterValue / 1000.0);
    if (result.addedWh > 0) {
        const double total = thing->stateValue(QStringLiteral("totalEnergyConsumed")).toDouble();
        thing->setStateValue(QStringLiteral("totalEnergyConsumed"), total + result.addedWh / 1000.0);
    }
    if (!result.firstOfEpisode)
        return;
    if (result.verdict == SessionMeter::Verdict::Implausible) {
        qCWarning(dcUbra()) << "handleValues() - Ignoring an implausible meter reading of wallbox"
                            << shown(thing->paramValue(QStringLiteral("infraID")).toString()) << meterValue << "Wh";
    } else {
        qCDebug(dcUbra()) << "handleValues() - A meter step of wallbox" << shown(thing->paramValue(QStringLiteral("infraID")).toString())
                          << "since its first reading after the start adds nothing: when the meter moved before is not known." << meterValue << "Wh";
    }
}

void IntegrationPluginUbra::executeAction(ThingActionInfo *info)
{
    Thing *thing = info->thing();
    const Action action = info->action();
    qCDebug(dcUbra()) << "Executing action for" << shown(thing);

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
            m_chargeLimits.ask(infraId, ChargeLimits::Limit{requested, true});
            storeChargeLimits();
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
        const double chargingCurrent = thing->stateValue(QStringLiteral("maxChargingCurrent")).toDouble();
        // On again at the current last set, with the next poll as the stop went: waiting for the
        // refresh would leave the car paused for up to 20 s, or for good once the energy manager
        // falls silent.
        if (requested) {
            thing->setStateValue(QStringLiteral("power"), true);
            m_chargeLimits.ask(infraId, ChargeLimits::Limit{chargingCurrent, true});
            storeChargeLimits();
            info->finish(Thing::ThingErrorNoError);
            return;
        }
        qCDebug(dcUbra()) << "executeAction() - " << "Disable charging by setting charge current to 0";
        m_chargeLimits.ask(infraId, ChargeLimits::Limit{chargingCurrent, false});
        storeChargeLimits();
        thing->setStateValue(QStringLiteral("power"), false);
        info->finish(Thing::ThingErrorNoError);
        return;
    }

    qCWarning(dcUbra()) << "executeAction() - Unknown action type" << action.actionTypeId().toString() << "for" << shown(thing);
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
    // What the energy manager last asked for, and nothing for a wallbox it never touched.
    for (auto it = m_wallboxes.constBegin(); it != m_wallboxes.constEnd(); ++it) {
        if (m_chargeLimits.repeat(it.key()))
            qCDebug(dcUbra()) << "postSetupThing() - Set charge power limit again." << shown(it.key());
    }
}
