// SPDX-License-Identifier: GPL-3.0-or-later
// Common part of the discovery, setup and action requests that the host hands to a plugin.
// A request ends with the first finish(); later calls are ignored. The host deletes the object
// later (deleteLater), never inside finish(), so a plugin may still read it after finishing.
#pragma once

#include "thing.h"

#include <QObject>

class RequestInfo : public QObject
{
    Q_OBJECT
public:
    bool isFinished() const { return m_finished; }
    Thing::ThingError status() const { return m_status; }
    QString displayMessage() const { return m_displayMessage; }

    void finish(Thing::ThingError status, const QString &displayMessage = QString());

signals:
    void finished();

protected:
    explicit RequestInfo(QObject *parent = nullptr) : QObject(parent) {}

private:
    bool m_finished = false;
    Thing::ThingError m_status = Thing::ThingErrorNoError;
    QString m_displayMessage;
};
