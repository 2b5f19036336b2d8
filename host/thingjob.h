// SPDX-License-Identifier: GPL-3.0-or-later
// The outcome of one asynchronous ThingManager operation (discovery, add, action, removal).
//
// Lifetime: a job is a child of the ThingManager that made it. finished() is emitted exactly once
// and always from the event loop, never inside the call that created the job, so connecting right
// after the call is safe. The caller deletes the job when it is done with it (deleteLater() in a
// slot is fine); jobs nobody deletes go with the manager.
#pragma once

#include "thing.h"
#include "thingdescriptor.h"

#include <QObject>

class ThingJob : public QObject
{
    Q_OBJECT
public:
    enum Kind { Discovery, AddThing, ExecuteAction, RemoveThing };
    Q_ENUM(Kind)

    Kind kind() const { return m_kind; }
    bool isFinished() const { return m_finished; }
    Thing::ThingError thingError() const { return m_thingError; }
    QString displayMessage() const { return m_displayMessage; }
    // Discovery: what the plugin offered; each can be passed to ThingManager::addThing().
    ThingDescriptors thingDescriptors() const { return m_thingDescriptors; }
    // AddThing and RemoveThing: the thing concerned.
    ThingId thingId() const { return m_thingId; }

    // Runs a local event loop until the job has finished or the time is up; for tests and
    // command-line tools, never for the daemon's own work. Returns isFinished().
    bool waitForFinished(int timeoutMs = 5000);

signals:
    void finished(ThingJob *job);

private:
    friend class ThingManager;
    ThingJob(Kind kind, QObject *parent);

    void setThingDescriptors(const ThingDescriptors &descriptors) { m_thingDescriptors = descriptors; }
    void setThingId(const ThingId &thingId) { m_thingId = thingId; }
    // Records the outcome now and emits finished() from the event loop; later calls are ignored.
    void complete(Thing::ThingError error, const QString &displayMessage = QString());

    Kind m_kind = Discovery;
    bool m_completed = false;
    bool m_finished = false;
    Thing::ThingError m_thingError = Thing::ThingErrorNoError;
    QString m_displayMessage;
    ThingDescriptors m_thingDescriptors;
    ThingId m_thingId;
};
