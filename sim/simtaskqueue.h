// SPDX-License-Identifier: GPL-3.0-or-later
// The worker pool of the HTTP server. cpp-httplib runs one connection per task for as long as the
// connection lives, so a fixed small pool starves as soon as a few requests are held by faults.
// This pool starts a new worker whenever a task finds none idle, up to maxThreads; workers stay
// for reuse until shutdown(), which lets the queued tasks finish and joins them all.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SimTaskQueue : public httplib::TaskQueue
{
public:
    explicit SimTaskQueue(size_t maxThreads);
    ~SimTaskQueue() override;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_maxThreads = 1;
    size_t m_idle = 0;
    bool m_shutdown = false;
};
