// SPDX-License-Identifier: GPL-3.0-or-later
// PluginHarnessJob follows one discovery, setup or action that the platform core handed to the
// plugin, and keeps its outcome: the core deletes its info object right after it finished.
//
//     PluginHarnessJob *job = harness.discover(url, group, secret);
//     QVERIFY(job->waitForFinished());
//     QCOMPARE(job->thingError(), Thing::ThingErrorNoError);
//
// expire() ends a request that the plugin leaves open the way the core's own timeout does
// (40 s for a discovery, 30 s for a setup, 15 s for an action), without waiting for it.
// Jobs belong to the harness that made them.
#pragma once

#include <integrations/thing.h>
#include <integrations/thingdescriptor.h>

#include <QObject>
#include <QPointer>

#include <functional>

class ThingActionInfo;
class ThingDiscoveryInfo;
class ThingSetupInfo;

class PluginHarnessJob : public QObject
{
    Q_OBJECT
public:
    PluginHarnessJob(ThingDiscoveryInfo *info, QObject *parent);
    PluginHarnessJob(ThingSetupInfo *info, QObject *parent);
    PluginHarnessJob(ThingActionInfo *info, QObject *parent);

    bool isFinished() const { return m_finished; }
    bool waitForFinished(int timeout = 10000);
    Thing::ThingError thingError() const { return m_error; }
    QString displayMessage() const { return m_displayMessage; }
    ThingDescriptors thingDescriptors() const { return m_descriptors; }
    // The thing set up or acted on; null when the core refused the request before making one.
    ThingId thingId() const { return m_thingId; }
    // The Thing object itself, also while a new thing is being set up (the core registers it
    // only when its setup succeeded); null once the core deleted it.
    Thing *thing() const { return m_thing; }

    // What the core's timeout does: aborted(), then finish(ThingErrorTimeout) unless the plugin
    // finished in its aborted() handler. False when the request had already finished.
    bool expire();

    // The same for a setup the core started on its own (a restored thing, an auto thing, a
    // retry), found among the core's pending setup infos.
    static bool expireSetup(QObject *thingManager, const ThingId &thingId);

signals:
    void finished();

private:
    void complete(Thing::ThingError error, const QString &displayMessage);

    bool m_finished = false;
    Thing::ThingError m_error = Thing::ThingErrorNoError;
    QString m_displayMessage;
    ThingDescriptors m_descriptors;
    ThingId m_thingId;
    QPointer<Thing> m_thing;
    std::function<bool()> m_expire;
};
