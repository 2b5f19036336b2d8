// SPDX-License-Identifier: GPL-3.0-or-later
#include "lineprompt.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads a single line without blocking the event loop: read() shows the prompt, may turn the echo
// off and sets up the notifier, readAvailable() collects chunks, and finishLine() or a failure
// ends it. m_done makes that end happen once, so an object serves one line. The saved terminal
// state and signal handlers are shared by the whole process, so only one hidden prompt may be
// active at a time.
constexpr int maxLineBytes = 4096;

// The one terminal whose echo is off, for the signal handler to restore.
volatile sig_atomic_t hiddenFd = -1;
termios savedTerminal;
struct sigaction previousInt;
struct sigaction previousTerm;

// Best effort: a prompt or line end that cannot be shown does not stop the read.
void writeText(int fd, const QByteArray &text)
{
    const char *data = text.constData();
    qint64 left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written <= 0)
            return;
        data += written;
        left -= written;
    }
}

// Runs as a signal handler. The signal is blocked until this returns, so raise() leaves it
// pending, and it then meets the handling that was in place before the prompt.
void restoreAndReraise(int signal)
{
    if (hiddenFd >= 0)
        tcsetattr(hiddenFd, TCSANOW, &savedTerminal);
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    raise(signal);
}

} // namespace

LinePrompt *LinePrompt::forStandardInput(QObject *parent)
{
    return new LinePrompt(STDIN_FILENO, false, parent);
}

LinePrompt *LinePrompt::forTerminal(QObject *parent)
{
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    return new LinePrompt(fd, true, parent);
}

LinePrompt::LinePrompt(int fd, bool ownsFd, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
    , m_ownsFd(ownsFd)
    , m_terminal(isatty(fd) == 1)
{
}

LinePrompt::~LinePrompt()
{
    restoreEcho();
    if (m_ownsFd)
        ::close(m_fd);
}

void LinePrompt::read(const QString &prompt, bool hidden)
{
    if (m_terminal) {
        // The prompt goes to the terminal itself, so that standard output stays the result.
        writeText(m_ownsFd ? m_fd : STDERR_FILENO, prompt.toUtf8());
        if (hidden && tcgetattr(m_fd, &savedTerminal) == 0) {
            termios quiet = savedTerminal;
            // Only the echo goes; the terminal's line editing stays as it was.
            quiet.c_lflag &= ~tcflag_t(ECHO);
            struct sigaction restore {};
            restore.sa_handler = restoreAndReraise;
            sigemptyset(&restore.sa_mask);
            sigaction(SIGINT, &restore, &previousInt);
            sigaction(SIGTERM, &restore, &previousTerm);
            // Set before the echo goes off: a signal in between then restores a state that is
            // still in force, rather than leaving the terminal silent.
            hiddenFd = m_fd;
            m_hidden = true;
            tcsetattr(m_fd, TCSAFLUSH, &quiet);
        }
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LinePrompt::readAvailable);
}

void LinePrompt::readAvailable()
{
    if (m_done)
        return;
    char buffer[512];
    const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return;
        m_done = true;
        m_notifier->setEnabled(false);
        restoreEcho();
        emit failed(QStringLiteral("cannot read: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    // End of input. A pipe holding abc without a newline still gives the line abc.
    if (count == 0) {
        if (!m_line.isEmpty()) {
            finishLine();
            return;
        }
        m_done = true;
        // A pipe at its end stays readable, so the notifier would fire again and again.
        m_notifier->setEnabled(false);
        restoreEcho();
        emit failed(QStringLiteral("the input ended before a line"));
        return;
    }
    const QByteArray chunk(buffer, int(count));
    const int newline = chunk.indexOf('\n');
    // What follows the newline in the chunk is dropped: abc, newline, def gives abc.
    m_line.append(newline >= 0 ? chunk.left(newline) : chunk);
    // Exactly 4096 bytes pass; a carriage return at the end still counts here.
    if (m_line.size() > maxLineBytes) {
        m_done = true;
        m_notifier->setEnabled(false);
        restoreEcho();
        m_line.fill('\0');
        m_line.clear();
        emit failed(QStringLiteral("the line is longer than %1 bytes").arg(maxLineBytes));
        return;
    }
    if (newline >= 0)
        finishLine();
}

void LinePrompt::finishLine()
{
    m_done = true;
    m_notifier->setEnabled(false);
    // restoreEcho() clears m_hidden, so its value is kept for the test below.
    const bool wasHidden = m_hidden;
    restoreEcho();
    // The Enter of a hidden line was not echoed either.
    if (wasHidden)
        writeText(m_ownsFd ? m_fd : STDERR_FILENO, QByteArrayLiteral("\n"));
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    const QByteArray line = m_line;
    m_line.fill('\0');
    m_line.clear();
    emit lineRead(line);
}

void LinePrompt::restoreEcho()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    // The terminal comes first and the handlers last, so that a signal meanwhile still leaves the
    // echo restored.
    tcsetattr(m_fd, TCSAFLUSH, &savedTerminal);
    hiddenFd = -1;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}
