// SPDX-License-Identifier: GPL-3.0-or-later
#include "simtaskqueue.h"

#include <algorithm>

// Runs queued jobs on threads that are started on demand, at least one and at most maxThreads.
// enqueue(), work() and shutdown() share the queue and the idle count under one mutex.
SimTaskQueue::SimTaskQueue(size_t maxThreads)
    : m_maxThreads(std::max<size_t>(1, maxThreads))
{
}

SimTaskQueue::~SimTaskQueue()
{
    shutdown();
}

void SimTaskQueue::enqueue(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(fn));
        // Compares with the queue length because a woken worker counts as idle until it runs: one
        // idle worker and two jobs start another thread.
        if (m_idle < m_jobs.size() && m_threads.size() < m_maxThreads)
            m_threads.emplace_back([this] { work(); });
    }
    m_wake.notify_one();
}

void SimTaskQueue::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutdown = true;
        // Joined outside the lock, which workers need to finish.
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread &thread : threads)
        thread.join();
}

void SimTaskQueue::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_idle;
            m_wake.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
            --m_idle;
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
