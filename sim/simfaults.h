// SPDX-License-Identifier: GPL-3.0-or-later
// Injected faults of the backend endpoints, set and cleared through the admin API.
//
// A request takes the first fault (in the order they were set) that matches its endpoint; a fault
// with a count is used up after that many requests. A request held by a delay or a "never" fault
// waits in hold() on its worker thread; clearing the faults of its endpoint (or all faults) and
// stop() release it at once. Thread-safe.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <optional>

class SimFaults
{
public:
    struct Fault
    {
        int id = 0;
        QString endpoint;                   // an endpoint name of SimProtocol, or "all"
        std::optional<int> status;          // HTTP status to answer with
        std::optional<QByteArray> body;     // body to answer with, sent as it is
        QByteArray contentType = "application/json";
        int delayMs = 0;                    // wait this long before answering
        bool never = false;                 // hold the request until released, answer nothing
        int remaining = -1;                 // requests still to take it; -1: until cleared
    };

    enum class HoldEnd { Elapsed, Released, Stopping };

    static const QString allEndpoints;      // "all"

    int add(Fault fault);                   // returns its id
    std::optional<Fault> take(const QString &endpoint);
    int clear(const QString &endpoint = QString()); // empty: all; returns how many were removed
    HoldEnd hold(const QString &endpoint, int milliseconds); // milliseconds < 0: until released
    void stop();

    QVector<Fault> active() const;
    int held() const;
    quint64 applied() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QVector<Fault> m_faults;
    int m_nextId = 1;
    quint64 m_releaseAll = 0;               // bumped by clear(); held requests watch it
    QHash<QString, quint64> m_releaseOne;   // bumped by clear(endpoint)
    bool m_stopping = false;
    int m_held = 0;
    quint64 m_applied = 0;
};
