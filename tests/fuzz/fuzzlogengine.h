// SPDX-License-Identifier: GPL-3.0-or-later
// FuzzLogEngine: a log engine for the platform core of the fuzz fixture that forgets every entry.
// The platform's InfluxDB engine queues each entry in memory until a database answers; with none
// on 127.0.0.1 that queue grows by every logged state change, which over millions of fuzz inputs
// would end the run at libFuzzer's memory limit for a growth that is not the plugin's.
//
// The engine owns the loggers it hands out, as the platform's engines do.
#pragma once

#include <logging/logengine.h>

#include <QHash>

class FuzzLogEngine : public LogEngine
{
    Q_OBJECT
public:
    explicit FuzzLogEngine(QObject *parent = nullptr);
    ~FuzzLogEngine() override;

    Logger *registerLogSource(const QString &name, const QStringList &tags, Types::LoggingType loggingType,
                              const QString &sampleColumn) override;
    void unregisterLogSource(const QString &name) override;
    LogFetchJob *fetchLogEntries(const QStringList &sources, const QStringList &columns, const QDateTime &from,
                                 const QDateTime &to, const QVariantMap &filter, Types::SampleRate sampleRate,
                                 Qt::SortOrder sortOrder, int offset, int limit) override;
    bool jobsRunning() const override { return false; }
    void clear(const QString &) override {}
#ifdef UBRA_LOGENGINE_SWITCHABLE
    void enable() override {}
    void disable() override {}
#endif

private:
    void logEvent(Logger *, const QStringList &, const QVariantMap &) override {}

    QHash<QString, Logger *> m_loggers;
};
