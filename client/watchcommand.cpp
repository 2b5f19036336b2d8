// SPDX-License-Identifier: GPL-3.0-or-later
#include "watchcommand.h"

#include "console.h"
#include "rpcconnection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

// Follows notifications in one of two ways, chosen in run(): each is printed as a line of JSON, or
// fed into m_table and drawn. In table mode the notifications, the thing classes and the things
// are requested one after the other, and m_haveThings opens the way for changes once the things
// are in. From then on a change starts the single-shot timer, whose timeout calls draw().
WatchCommand::WatchCommand(const ClientOptions &options, QObject *parent)
    : ClientCommand(options, parent)
    , m_redraw(new QTimer(this))
{
    m_redraw->setSingleShot(true);
    m_redraw->setInterval(200);
    connect(m_redraw, &QTimer::timeout, this, &WatchCommand::draw);
}

void WatchCommand::run()
{
    if (options().table) {
        startTable();
        return;
    }
    connect(connection(), &RpcConnection::notificationReceived, this, [](const QJsonObject &notification) {
        Console::out(QJsonDocument(notification).toJson(QJsonDocument::Compact) + '\n');
    });
    request(QStringLiteral("JSONRPC.SetNotificationStatus"), QJsonObject{{QStringLiteral("enabled"), true}},
            [](const QJsonObject &) {});
}

void WatchCommand::startTable()
{
    connect(connection(), &RpcConnection::notificationReceived, this, [this](const QJsonObject &notification) {
        // The table takes in the change before the timer is looked at, so changes during a pending
        // redraw still count. A running timer is not restarted: changes at 0, 50 and 150 ms share
        // the draw at 200 ms, and a steady stream cannot put it off forever.
        if (m_haveThings && m_table.applyNotification(notification) && !m_redraw->isActive())
            m_redraw->start();
    });
    // Notifications first, so that no change after the GetThings snapshot is missed.
    const QJsonObject namespaces{{QStringLiteral("namespaces"), QJsonArray{QStringLiteral("Integrations")}}};
    request(QStringLiteral("JSONRPC.SetNotificationStatus"), namespaces, [this](const QJsonObject &) {
        // The classes come before the things because the things' states carry only a stateTypeId,
        // and the classes hold the names.
        request(QStringLiteral("Integrations.GetThingClasses"), QJsonObject(), [this](const QJsonObject &classes) {
            m_table.setThingClasses(classes.value(QStringLiteral("thingClasses")).toArray());
            request(QStringLiteral("Integrations.GetThings"), QJsonObject(), [this](const QJsonObject &things) {
                m_table.setThings(things.value(QStringLiteral("things")).toArray());
                m_haveThings = true;
                // Clears what the terminal showed before; later frames overwrite in place.
                Console::out(QByteArrayLiteral("\x1b[2J"));
                draw();
            });
        });
    });
}

void WatchCommand::draw()
{
    // The line break after the frame's last line takes one line of the terminal, or it scrolls.
    const int height = Console::outputHeight();
    // A terminal of 24 lines gets a table of at most 23. A height of 1 or 0 is passed on as it is,
    // and 0 means no limit to render().
    Console::out(ThingTable::frame(m_table.render(Console::outputWidth(), height > 1 ? height - 1 : height)));
}
