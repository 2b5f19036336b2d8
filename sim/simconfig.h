// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator's command line, read into typed values (SimConfig::parse) before anything is built.
#pragma once

#include "simmodel.h"

#include <QString>
#include <QStringList>

#include <optional>

struct SimConfig
{
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 8080;                 // 0: the system picks a free port
    QString group = QStringLiteral("group-1");
    std::optional<QString> secret;         // none and no secretFile: generate one
    QString secretFile;                    // "-": one line of standard input
    std::optional<QString> token;          // none and no tokenFile: generate one
    QString tokenFile;
    int wallboxes = 4;
    double speed = 1.0;
    QString tlsCert;
    QString tlsKey;
    std::optional<quint64> seed;           // none: a random seed, printed at start
    bool randomCars = true;
    double meterInterval = 0.0;            // model seconds; 0: every answer has the current meter
    int keepAliveSeconds = 0;            // 0: a connection per request
    int maxConnections = 512;
    bool help = false;

    // Reads the arguments without the program name. False with *error on a bad command line.
    static bool parse(const QStringList &arguments, SimConfig *config, QString *error);
    static QString usage();

    // The wallboxes of --wallboxes N: "WB-0001" to "WB-NNNN", cycling through 32 A three-phase,
    // 16 A three-phase, 32 A three-phase and 16 A single-phase.
    QVector<SimModel::WallboxSpec> wallboxSpecs() const;
};
