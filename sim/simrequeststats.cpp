// SPDX-License-Identifier: GPL-3.0-or-later
#include "simrequeststats.h"

// Each answered request is counted twice under one lock, for its endpoint and overall, so the two
// sums agree; readers get copies taken under the same lock.
void SimRequestStats::record(const QString &endpoint, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Counts &counts = m_byEndpoint[endpoint];
    ++counts.total;
    ++counts.byStatus[status];
    ++m_overall.total;
    ++m_overall.byStatus[status];
}

QMap<QString, SimRequestStats::Counts> SimRequestStats::byEndpoint() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_byEndpoint;
}

SimRequestStats::Counts SimRequestStats::overall() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_overall;
}
