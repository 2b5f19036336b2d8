// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzlogengine.h"

#include <QTimer>

FuzzLogEngine::FuzzLogEngine(QObject *parent)
    : LogEngine(parent)
{
}

FuzzLogEngine::~FuzzLogEngine()
{
    qDeleteAll(m_loggers);
}

Logger *FuzzLogEngine::registerLogSource(const QString &name, const QStringList &tags, Types::LoggingType loggingType,
                                         const QString &)
{
    // The core registers a source again after a thing's logging was switched off and on.
    Logger *&logger = m_loggers[name];
    if (!logger)
        logger = createLogger(name, tags, loggingType);
    return logger;
}

void FuzzLogEngine::unregisterLogSource(const QString &name)
{
    delete m_loggers.take(name);
}

LogFetchJob *FuzzLogEngine::fetchLogEntries(const QStringList &, const QStringList &, const QDateTime &, const QDateTime &,
                                            const QVariantMap &, Types::SampleRate, Qt::SortOrder, int, int)
{
    // Nothing is kept, so every query finds nothing; the job finishes from the event loop, as a
    // database's answer would.
    auto *job = new LogFetchJob(this);
    QTimer::singleShot(0, job, [this, job] { finishFetchJob(job, LogEntries()); });
    return job;
}
