// SPDX-License-Identifier: GPL-3.0-or-later
#include "simfaults.h"

#include <chrono>

// Keeps faults in a list and parks requests on a condition variable, all under one mutex. take()
// gives a request its own copy of a fault, while hold() waits until its time is up, clear() moves
// a release counter that it watches, or stop() sets a flag that is not reset.
const QString SimFaults::allEndpoints = QStringLiteral("all");

int SimFaults::add(Fault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    fault.id = m_nextId++;
    m_faults.append(fault);
    return fault.id;
}

std::optional<SimFaults::Fault> SimFaults::take(const QString &endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_faults.size(); ++i) {
        Fault &fault = m_faults[i];
        if (fault.endpoint != endpoint && fault.endpoint != allEndpoints)
            continue;
        // Copied before the countdown, because remove() would invalidate the reference. A
        // remaining of 1 drops to 0 and the fault goes; -1 fails the test and stays.
        const Fault taken = fault;
        if (fault.remaining > 0 && --fault.remaining == 0)
            m_faults.remove(i);
        ++m_applied;
        return taken;
    }
    return std::nullopt;
}

int SimFaults::clear(const QString &endpoint)
{
    int removed = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (endpoint.isEmpty()) {
            removed = m_faults.size();
            m_faults.clear();
            ++m_releaseAll;
        } else {
            // Runs backwards so that a removal does not shift entries still to be visited.
            for (int i = m_faults.size() - 1; i >= 0; --i) {
                if (m_faults.at(i).endpoint == endpoint) {
                    m_faults.remove(i);
                    ++removed;
                }
            }
            // Naming "all" removes only the faults set for "all", yet it releases the requests
            // held on every endpoint.
            if (endpoint == allEndpoints)
                ++m_releaseAll;
            else
                ++m_releaseOne[endpoint];
        }
    }
    m_released.notify_all();
    return removed;
}

SimFaults::HoldEnd SimFaults::hold(const QString &endpoint, int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Read under the lock that clear() takes, so a later clear shows up as a changed number and a
    // spurious wakeup does not.
    const quint64 all = m_releaseAll;
    const quint64 one = m_releaseOne.value(endpoint);
    const auto released = [&] {
        return m_stopping || m_releaseAll != all || m_releaseOne.value(endpoint) != one;
    };
    ++m_held;
    bool woken = true;
    if (milliseconds < 0)
        m_released.wait(lock, released);
    else
        woken = m_released.wait_for(lock, std::chrono::milliseconds(milliseconds), released);
    --m_held;
    if (m_stopping)
        return HoldEnd::Stopping;
    return woken ? HoldEnd::Released : HoldEnd::Elapsed;
}

void SimFaults::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
}

QVector<SimFaults::Fault> SimFaults::active() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

int SimFaults::held() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

quint64 SimFaults::applied() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_applied;
}
