// SPDX-License-Identifier: GPL-3.0-or-later
// Counts of the backend requests answered, per endpoint and per HTTP status. Thread-safe.
#pragma once

#include <QMap>
#include <QString>

#include <mutex>

class SimRequestStats
{
public:
    struct Counts
    {
        quint64 total = 0;
        QMap<int, quint64> byStatus;
    };

    void record(const QString &endpoint, int status);
    QMap<QString, Counts> byEndpoint() const;
    Counts overall() const;

private:
    mutable std::mutex m_mutex;
    QMap<QString, Counts> m_byEndpoint;
    Counts m_overall;
};
