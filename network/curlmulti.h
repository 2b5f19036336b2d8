// SPDX-License-Identifier: GPL-3.0-or-later
// libcurl's multi interface driven by the Qt event loop of the thread that owns it: a
// QSocketNotifier for each socket libcurl asks to watch, one single-shot QTimer for the timeout
// it asks for, and curl_multi_socket_action() when either fires. Transfers that are done are read
// with curl_multi_info_read() after libcurl has returned, never inside one of its callbacks, and
// their done functions run there, in the owner's thread; nothing here blocks.
//
// Connections are libcurl's: after an answer that came whole a connection stays in this multi
// handle's cache, at most MaximumIdleConnections of them, for the next transfer to the same
// server; a transfer that failed or was cut off takes its connection with it. Deleting the
// CurlMulti closes every connection and drops the transfers under way without calling their done
// functions.
#pragma once

#include <QHash>
#include <QObject>

#include <curl/curl.h>

#include <functional>

class QSocketNotifier;
class QTimer;

class CurlMulti : public QObject
{
    Q_OBJECT

public:
    // Idle connections kept for reuse. A poll sends a limits and a values request at the same
    // time, so two connections to the backend are in use at once.
    static constexpr long MaximumIdleConnections = 4;

    using DoneFunction = std::function<void(CURLcode result)>;

    explicit CurlMulti(QObject *parent = nullptr);
    ~CurlMulti() override;

    // Starts the transfer of a configured easy handle on a later pass of the event loop;
    // done runs once it has ended (not from within this call). false, and nothing started,
    // when libcurl refuses the handle.
    bool start(CURL *easy, DoneFunction done);
    // Stops a transfer under way without running its done function; the easy handle stays the
    // caller's. Nothing happens for a handle that is not under way here.
    void stop(CURL *easy);

private:
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    static int socketCallback(CURL *easy, curl_socket_t socket, int what, void *multi, void *socketData);
    static int timerCallback(CURLM *handle, long timeoutMs, void *multi);

    void watch(curl_socket_t socket, int what);
    void unwatch(curl_socket_t socket);
    void socketAction(curl_socket_t socket, int events);
    void finishDone();

    CURLM *m_multi = nullptr;
    QTimer *m_timer = nullptr;
    QHash<curl_socket_t, Watch> m_watches;
    QHash<CURL *, DoneFunction> m_transfers;
};
