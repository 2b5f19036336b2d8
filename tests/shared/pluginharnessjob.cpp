// SPDX-License-Identifier: GPL-3.0-or-later
#include "pluginharnessjob.h"

#include <integrations/thingactioninfo.h>
#include <integrations/thingdiscoveryinfo.h>
#include <integrations/thingsetupinfo.h>

#include <QSignalSpy>

namespace {

// The body of the core's timeout lambda in each of its info classes.
template<typename Info>
bool expireInfo(Info *info)
{
    // A null info means the core has already deleted it, which counts as finished: nothing is
    // emitted and the caller gets false.
    if (!info || info->isFinished())
        return false;
    emit info->aborted();
    // Looked up again because a slot run by the emit above may have finished the request
    // meanwhile.
    if (!info->isFinished())
        info->finish(Thing::ThingErrorTimeout);
    return true;
}

} // namespace

PluginHarnessJob::PluginHarnessJob(ThingDiscoveryInfo *info, QObject *parent)
    : QObject(parent)
{
    connect(info, &ThingDiscoveryInfo::finished, this, [this, info] {
        // Copied before complete() emits finished(), because receivers read the results from the
        // job and the info does not outlive its own signal for long.
        m_descriptors = info->thingDescriptors();
        complete(info->status(), info->displayMessage());
    });
    // The job may outlive the info, so the lambda holds a QPointer: expire() on a deleted info
    // then returns false instead of following a dangling pointer.
    QPointer<ThingDiscoveryInfo> guard(info);
    m_expire = [guard] { return expireInfo(guard.data()); };
}

PluginHarnessJob::PluginHarnessJob(ThingSetupInfo *info, QObject *parent)
    : QObject(parent)
{
    m_thing = info->thing();
    // The id is kept apart from m_thing, which turns null when the core deletes the thing, for
    // example after a failed setup.
    if (m_thing)
        m_thingId = m_thing->id();
    connect(info, &ThingSetupInfo::finished, this, [this, info] { complete(info->status(), info->displayMessage()); });
    QPointer<ThingSetupInfo> guard(info);
    m_expire = [guard] { return expireInfo(guard.data()); };
}

PluginHarnessJob::PluginHarnessJob(ThingActionInfo *info, QObject *parent)
    : QObject(parent)
{
    m_thing = info->thing();
    if (m_thing)
        m_thingId = m_thing->id();
    connect(info, &ThingActionInfo::finished, this, [this, info] { complete(info->status(), info->displayMessage()); });
    QPointer<ThingActionInfo> guard(info);
    m_expire = [guard] { return expireInfo(guard.data()); };
}

bool PluginHarnessJob::waitForFinished(int timeout)
{
    // A spy sees only later emissions, so for a job that is already done it would wait out the
    // whole timeout and report false.
    if (m_finished)
        return true;
    QSignalSpy spy(this, &PluginHarnessJob::finished);
    return spy.wait(timeout);
}

bool PluginHarnessJob::expire()
{
    return m_expire();
}

bool PluginHarnessJob::expireSetup(QObject *thingManager, const ThingId &thingId)
{
    const QList<ThingSetupInfo *> infos = thingManager->findChildren<ThingSetupInfo *>(QString(), Qt::FindDirectChildrenOnly);
    for (ThingSetupInfo *info : infos) {
        // Finished infos are passed over, so a pending retry for the same thing is still found.
        if (info->thing() && info->thing()->id() == thingId && !info->isFinished())
            return expireInfo(info);
    }
    return false;
}

void PluginHarnessJob::complete(Thing::ThingError error, const QString &displayMessage)
{
    // The outcome is stored before the signal, so that slots on finished() can read it.
    m_finished = true;
    m_error = error;
    m_displayMessage = displayMessage;
    emit finished();
}
