// SPDX-License-Identifier: GPL-3.0-or-later
// `ubractl watch [--table]`: follows nymead's notifications until the connection ends. Without
// --table each notification is one compact JSON line; with --table the wallbox table is redrawn
// in place, at most every 200 ms however many states change at once.
#pragma once

#include "clientcommand.h"
#include "thingtable.h"

class QTimer;

class WatchCommand : public ClientCommand
{
    Q_OBJECT
public:
    explicit WatchCommand(const ClientOptions &options, QObject *parent = nullptr);

protected:
    void run() override;

private:
    void startTable();
    void draw();

    ThingTable m_table;
    // Notifications that came before the GetThings reply are older than it; they are skipped.
    bool m_haveThings = false;
    QTimer *m_redraw = nullptr;
};
