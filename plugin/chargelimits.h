// SPDX-License-Identifier: GPL-3.0-or-later
// The charge limits the plugin sends for the energy manager, by infrastructure id.
//
// Per wallbox it keeps the limit that actions last asked for: the current they set and whether
// charging is on. Only an action makes a kept limit, so a wallbox that no action has touched
// never gets a limit from the plugin. The plugin stores the kept limits (toStored) so that a
// restart neither lifts nor drops them. Asked and repeated limits wait here for the next poll,
// which takes them all for one request; a newer one for a wallbox replaces one still waiting.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class ChargeLimits
{
public:
    struct Limit {
        double current = 0;     // ampere, what maxChargingCurrent was set to
        bool charging = true;   // false: held at 0 A
    };

    // Keeps `limit` for the wallbox and queues it.
    void ask(const QString &infraId, const Limit &limit);
    // Changes the kept limit without queuing it.
    void keep(const QString &infraId, const Limit &limit);
    bool kept(const QString &infraId, Limit *limit) const;
    // Queues the kept limit again; false when the wallbox has none.
    bool repeat(const QString &infraId);
    // A wallbox that is gone: nothing kept any more; false when nothing was. What is queued for
    // it stays queued.
    bool forget(const QString &infraId);
    // Nothing kept for any wallbox; false when nothing was.
    bool forgetAll();

    bool hasPending() const { return !m_pending.isEmpty(); }
    // In the limits-object format of the backend's API.
    QJsonObject pending() const { return m_pending; }
    // All that is queued, for one request; nothing is queued afterwards.
    QJsonObject takePending();
    void dropPending() { m_pending = QJsonObject(); }
    // The limits of a request that failed go back into the queue, each only while it is still
    // what was last asked for its wallbox: a newer limit queued or sent since must not be undone
    // by an older one. Returns the ids queued again.
    QStringList requeueFailed(const QJsonObject &limits);

    // The kept limits as text for the plugin storage (a compact JSON object), and back:
    // readStored replaces what is kept. An entry that does not read as a limit (a current that is
    // not a finite number of at least 0 A) is left out and its id put into `rejected`; a text that
    // is not a JSON object keeps nothing and answers false. An empty text is no limit at all.
    QString toStored() const;
    bool readStored(const QString &text, QStringList *rejected);

    bool isEmpty() const { return m_kept.isEmpty(); }

private:
    // What a limit puts into a limits object: the current, or 0 (an integer) when charging is off.
    static QJsonValue wireValue(const Limit &limit);

    QHash<QString, Limit> m_kept;
    QJsonObject m_pending;
};
