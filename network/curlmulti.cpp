// SPDX-License-Identifier: GPL-3.0-or-later
#include "curlmulti.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <limits>

CurlMulti::CurlMulti(QObject *parent)
    : QObject(parent),
      m_timer(new QTimer(this))
{
    // Counted, and safe beside other threads in this libcurl (its "threadsafe" feature).
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    if (m_multi) {
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::socketCallback);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::timerCallback);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, MaximumIdleConnections);
    }
    m_timer->setSingleShot(true);
    // libcurl's own timeouts (the deadline among them) are exact to the millisecond.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this]() { socketAction(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    if (m_multi) {
        for (auto it = m_transfers.keyBegin(); it != m_transfers.keyEnd(); ++it)
            curl_multi_remove_handle(m_multi, *it);
        m_transfers.clear();
        // Closes the connections kept for reuse.
        curl_multi_cleanup(m_multi);
        m_multi = nullptr;
    }
    curl_global_cleanup();
}

bool CurlMulti::start(CURL *easy, DoneFunction done)
{
    if (!m_multi || curl_multi_add_handle(m_multi, easy) != CURLM_OK)
        return false;
    // libcurl now asks for a timeout of 0 ms: the transfer begins when the timer fires.
    m_transfers.insert(easy, std::move(done));
    return true;
}

void CurlMulti::stop(CURL *easy)
{
    if (m_transfers.remove(easy))
        curl_multi_remove_handle(m_multi, easy);
}

int CurlMulti::socketCallback(CURL *easy, curl_socket_t socket, int what, void *multi, void *socketData)
{
    Q_UNUSED(easy)
    Q_UNUSED(socketData)
    auto *self = static_cast<CurlMulti *>(multi);
    if (what == CURL_POLL_REMOVE)
        self->unwatch(socket);
    else
        self->watch(socket, what);
    return 0;
}

int CurlMulti::timerCallback(CURLM *handle, long timeoutMs, void *multi)
{
    Q_UNUSED(handle)
    auto *self = static_cast<CurlMulti *>(multi);
    // Only noted here: libcurl must not be called from inside its own callback.
    if (timeoutMs < 0)
        self->m_timer->stop();
    else
        self->m_timer->start(int(qMin<long>(timeoutMs, std::numeric_limits<int>::max())));
    return 0;
}

void CurlMulti::watch(curl_socket_t socket, int what)
{
    Watch &watch = m_watches[socket];
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    const auto notifier = [this, socket](QSocketNotifier::Type type, int events) {
        auto *created = new QSocketNotifier(socket, type, this);
        connect(created, &QSocketNotifier::activated, this, [this, socket, events]() { socketAction(socket, events); });
        return created;
    };
    if (wantRead && !watch.read)
        watch.read = notifier(QSocketNotifier::Read, CURL_CSELECT_IN);
    if (watch.read)
        watch.read->setEnabled(wantRead);
    if (wantWrite && !watch.write)
        watch.write = notifier(QSocketNotifier::Write, CURL_CSELECT_OUT);
    if (watch.write)
        watch.write->setEnabled(wantWrite);
}

void CurlMulti::unwatch(curl_socket_t socket)
{
    const Watch watch = m_watches.take(socket);
    // libcurl closes the socket next; a notifier may be the one whose signal is running now.
    for (QSocketNotifier *notifier : {watch.read, watch.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
}

void CurlMulti::socketAction(curl_socket_t socket, int events)
{
    if (!m_multi)
        return;
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    finishDone();
}

void CurlMulti::finishDone()
{
    // A done function may delete this object (its owner's handler ends what made the request).
    const QPointer<CurlMulti> alive(this);
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // The message does not outlive the handle's removal.
        CURL *easy = message->easy_handle;
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(m_multi, easy);
        const DoneFunction done = m_transfers.take(easy);
        if (done)
            done(result);
        if (!alive)
            return;
    }
}
