// SPDX-License-Identifier: GPL-3.0-or-later
#include "chargelimits.h"

#include <QJsonDocument>

#include <cmath>

namespace {
// Names used in the stored text. toStored() and readStored() share them; after a change, entries
// stored under the old names would be rejected.
const QString currentKey = QStringLiteral("current");
const QString chargingKey = QStringLiteral("charging");
}

// The limit must be kept first, because repeat() builds the queued entry from what is kept.
void ChargeLimits::ask(const QString &infraId, const Limit &limit)
{
    m_kept.insert(infraId, limit);
    repeat(infraId);
}

void ChargeLimits::keep(const QString &infraId, const Limit &limit)
{
    m_kept.insert(infraId, limit);
}

bool ChargeLimits::kept(const QString &infraId, Limit *limit) const
{
    const auto it = m_kept.constFind(infraId);
    if (it == m_kept.constEnd())
        return false;
    *limit = it.value();
    return true;
}

bool ChargeLimits::repeat(const QString &infraId)
{
    const auto it = m_kept.constFind(infraId);
    if (it == m_kept.constEnd())
        return false;
    // Queues, for 16 A with charging on, a value of 16 and the unit A. Inserting under the same id
    // replaces an entry still waiting.
    m_pending.insert(infraId, QJsonObject{{QStringLiteral("value"), wireValue(it.value())}, {QStringLiteral("unit"), QStringLiteral("A")}});
    return true;
}

bool ChargeLimits::forget(const QString &infraId)
{
    return m_kept.remove(infraId) > 0;
}

bool ChargeLimits::forgetAll()
{
    if (m_kept.isEmpty())
        return false;
    m_kept.clear();
    return true;
}

QJsonObject ChargeLimits::takePending()
{
    QJsonObject limits;
    // The swap hands over the whole queue and leaves an empty one behind, so later limits gather
    // for the next request.
    limits.swap(m_pending);
    return limits;
}

// If 16 A failed and 10 A is kept by now, the 16 is dropped. If charging is off, the kept limit
// compares as 0, so a failed 0 is queued again.
QStringList ChargeLimits::requeueFailed(const QJsonObject &limits)
{
    QStringList queued;
    for (auto it = limits.constBegin(); it != limits.constEnd(); ++it) {
        const auto kept = m_kept.constFind(it.key());
        // A wallbox forgotten while the request was under way gets no limit again.
        if (kept == m_kept.constEnd())
            continue;
        // Every limit asked for becomes the kept one, so a failed limit that differs from it has
        // been overtaken. One that equals it is what the energy manager wants now, whichever
        // request carried it.
        if (it.value().toObject().value(QStringLiteral("value")).toDouble(-1) != wireValue(kept.value()).toDouble())
            continue;
        m_pending.insert(it.key(), it.value());
        queued.append(it.key());
    }
    return queued;
}

// The current is stored even while charging is off, so 16 A on hold comes back as 16 A on hold and
// not as 0 A.
QString ChargeLimits::toStored() const
{
    QJsonObject stored;
    for (auto it = m_kept.constBegin(); it != m_kept.constEnd(); ++it)
        stored.insert(it.key(), QJsonObject{{currentKey, it.value().current}, {chargingKey, it.value().charging}});
    return QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
}

bool ChargeLimits::readStored(const QString &text, QStringList *rejected)
{
    // Cleared before parsing, so unreadable text leaves nothing kept. The queue is not touched,
    // and limits read here are not sent until something repeats them.
    m_kept.clear();
    if (text.isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject stored = document.object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonValue current = entry.value(currentKey);
        const QJsonValue charging = entry.value(chargingKey);
        // Both fields must be present with the right type. An entry that is not an object turns
        // into an empty one and fails here too, while the other entries are still read.
        if (!current.isDouble() || !std::isfinite(current.toDouble()) || current.toDouble() < 0 || !charging.isBool()) {
            rejected->append(it.key());
            continue;
        }
        m_kept.insert(it.key(), Limit{current.toDouble(), charging.toBool()});
    }
    return true;
}

// Used for queuing and for comparing failed limits, so both see the same number: 16 A on hold
// gives 0.
QJsonValue ChargeLimits::wireValue(const Limit &limit)
{
    return limit.charging ? QJsonValue(limit.current) : QJsonValue(0);
}
