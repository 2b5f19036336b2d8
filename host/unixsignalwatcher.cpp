// SPDX-License-Identifier: GPL-3.0-or-later
#include "unixsignalwatcher.h"

#include "hostlogging.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Global because a signal handler receives nothing but the signal number. The handler writes to
// [0], the notifier reads from [1]; -1 means not open.
int signalSockets[2] = {-1, -1};
}

UnixSignalWatcher::UnixSignalWatcher(QObject *parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        qCWarning(dcHost) << "Cannot watch for SIGINT and SIGTERM";
        return;
    }
    m_notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignal);
    // Installed last, when the sockets and the notifier are ready to take a signal.
    struct sigaction action = {};
    action.sa_handler = &UnixSignalWatcher::handle;
    sigemptyset(&action.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    // The default actions come back before the sockets close, so the handler cannot write to a
    // closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (int &fd : signalSockets) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void UnixSignalWatcher::handle(int signalNumber)
{
    const char byte = char(signalNumber);
    // Only async-signal-safe calls here.
    const ssize_t written = ::write(signalSockets[0], &byte, 1);
    (void)written;
}

void UnixSignalWatcher::readSignal()
{
    // One byte per activation; the notifier fires again while more are waiting.
    char byte = 0;
    if (::read(signalSockets[1], &byte, 1) == 1)
        emit signalReceived(int(byte));
}
