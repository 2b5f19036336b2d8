// SPDX-License-Identifier: GPL-3.0-or-later
// The UBRA integration: one gateway thing per backend group, and one wallbox thing for every
// charging station of the group (up to 32, one thing class each). Every 2 s the plugin sends the
// pending charge limits and polls all wallboxes' values; every 20 s it queues again the limits
// that actions asked for, while the energy manager has acted within the last 30 s. A wallbox that
// no action has touched gets no limit from the plugin.
//
// Ownership: the NetworkHandler is created on first need and deleted when the last thing goes;
// the 20 s QTimer is a child of the plugin; the poll timer belongs to the platform's timer
// manager. Things belong to the platform, which deletes them in orders of its own, and calls
// thingRemoved() only for things whose setup had completed: the tables here hold guarded
// pointers, and an entry goes when its thing is destroyed, whichever comes first.
#pragma once

#include <integrations/integrationplugin.h>
#include <plugintimer.h>

#include "chargelimits.h"
#include "secretbox.h"
#include "sessionmeter.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>

class NetworkHandler;
class WallboxValues;

class IntegrationPluginUbra : public IntegrationPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "io.nymea.IntegrationPlugin" FILE "integrationpluginubra.json")
    Q_INTERFACES(IntegrationPlugin)

public:
    IntegrationPluginUbra();
    ~IntegrationPluginUbra() override;

    void init() override;
    void discoverThings(ThingDiscoveryInfo *info) override;
    void setupThing(ThingSetupInfo *info) override;
    void postSetupThing(Thing *thing) override;
    void thingRemoved(Thing *thing) override;
    void executeAction(ThingActionInfo *info) override;

    // Seconds since the epoch; tests replace the clock to step over the 30 s silence limit.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

signals:
    void checkAutoCreateFinished();
    void missingBootNotification();

private:
    void prepareParamList();
    void initAvailableClassIds();
    void loadChargeLimits();
    void storeChargeLimits();
    void setupGateway(ThingSetupInfo *info);
    void setupWallbox(ThingSetupInfo *info);
    // The gateway that keeps running when `thing` is another one; null when `thing` may run.
    Thing *runningGateway(ThingSetupInfo *info) const;
    void setupConnects(Thing *thing);
    void forgetWallbox(const ThingId &thingId, const ThingClassId &classId);
    void releaseSlot(const ThingClassId &classId);
    void teardownIfNoThings();
    // What a log line shows of a text from outside (the backend, a user, a thing's name): the
    // backend's secrets hidden and at most a bounded start.
    QString shown(const QString &text) const;
    QString shown(const QJsonObject &object) const;
    QString shown(Thing *thing) const;
    void checkAutoCreate(const ThingId &parentId, const QJsonObject &evseIds);
    int maxChargingCurrentOf(const QString &infraId, const QJsonValue &entry) const;
    void autoCreateMeterThing(const QString &infraId, const ThingClassId &classId, const ThingId &parentId, int maxChargingCurrent);
    void updateCurrentValues();
    void countFailedPoll();
    void requeueChargeLimits(const QJsonObject &limits);
    void handleValues(Thing *gateway, const QJsonObject &receivedValues);
    void updateEnergy(Thing *thing, const WallboxValues &values);
    void refreshChargeLimits();

    // What a successful discovery found, by backend URL, until a gateway is set up with it.
    struct DiscoveredBackend {
        QString groupId;
        QString sealedSecret;
    };

    PluginTimer *m_pluginTimer = nullptr;
    QTimer *m_chargeLimitTimer = nullptr;
    qint64 m_lastActionTime = 0;
    NetworkHandler *m_networkHandler = nullptr;
    QHash<ThingClassId, ParamTypeId> m_infraIdParamTypeIds;
    QHash<ThingClassId, ParamTypeId> m_maxAllowedCurrentParamTypeIds;
    QHash<ThingClassId, QString> m_availableClassIds;
    QHash<QString, QPointer<Thing>> m_wallboxes;
    ChargeLimits m_chargeLimits;

    // One values connection per gateway, so that setting a gateway up again does not make
    // every reply handled twice.
    QHash<ThingId, QMetaObject::Connection> m_valuesConnections;
    std::function<qint64()> m_clock;
    SecretBox m_secretBox;
    QHash<QString, DiscoveredBackend> m_discoveredBackends;
    QHash<ThingId, SessionMeter> m_sessionMeters;
    // Wallboxes, by infrastructure id, whose implausible phase currents were reported, with none
    // plausible since.
    QHash<QString, bool> m_currentsWarned;
    // The gateway whose setup the plugin took: the one that runs while it exists.
    QPointer<Thing> m_gateway;
    // Wallboxes whose slot was given back when the backend stopped listing them; their removal
    // must not give it back again, since a new wallbox may hold it by then.
    QSet<ThingId> m_retiredWallboxes;
    int m_missedPolls = 0;      // values requests in a row without a usable answer
    bool m_backendDown = false;

    friend class PluginInspector;
};
