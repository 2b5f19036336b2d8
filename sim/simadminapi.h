// SPDX-License-Identifier: GPL-3.0-or-later
// The /sim/ admin API: inspect the model, add and change wallboxes and cars, set faults, move the
// model clock. Its JSON member names live here (documented in sim/README.md). No authentication:
// it exists only on the simulator, which listens on loopback by default.
#pragma once

#include "simwallbox.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

class SimFaults;
class SimModel;
class SimRequestStats;

class SimAdminApi
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
    };

    SimAdminApi(SimModel *model, SimFaults *faults, SimRequestStats *stats, const QString &group);

    static bool isAdminPath(const QString &path);   // "/sim" and everything below it

    // path: decoded, without the query; query: decoded query parameters.
    Answer handle(const QString &method, const QString &path, const QHash<QString, QString> &query,
                  const QByteArray &body);

private:
    Answer state();
    Answer wallbox(const QString &id);
    Answer addWallbox(const QByteArray &body);
    Answer removeWallbox(const QString &id);
    Answer updateWallbox(const QString &id, const QByteArray &body);
    Answer faults();
    Answer addFault(const QByteArray &body);
    Answer clearFaults(const QHash<QString, QString> &query);
    Answer advance(const QByteArray &body);

    QJsonObject wallboxJson(const SimWallbox::Snapshot &snapshot) const;

    SimModel *m_model = nullptr;
    SimFaults *m_faults = nullptr;
    SimRequestStats *m_stats = nullptr;
    QString m_group;
};
