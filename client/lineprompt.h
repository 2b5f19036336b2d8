// SPDX-License-Identifier: GPL-3.0-or-later
// Reads one line from a terminal or a pipe through the event loop (a socket notifier on the file
// descriptor), with the terminal's echo off for a hidden prompt. The echo comes back when the line
// is read, when the prompt is destroyed, and when SIGINT or SIGTERM end the program meanwhile.
#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

class LinePrompt : public QObject
{
    Q_OBJECT
public:
    // Standard input: a terminal gets the prompt; a pipe or file gives its first line.
    static LinePrompt *forStandardInput(QObject *parent);
    // The controlling terminal (/dev/tty), also when standard input is a pipe; null without one.
    static LinePrompt *forTerminal(QObject *parent);
    ~LinePrompt() override;

    bool isTerminal() const { return m_terminal; }
    // Shows the prompt on a terminal (nothing on a pipe) and starts reading.
    void read(const QString &prompt, bool hidden);

signals:
    // The line without its line end; a pipe's last line needs none.
    void lineRead(const QByteArray &line);
    // End of input before any line, or a line longer than 4 KiB.
    void failed(const QString &reason);

private:
    LinePrompt(int fd, bool ownsFd, QObject *parent);
    void readAvailable();
    void finishLine();
    void restoreEcho();

    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_terminal = false;
    bool m_hidden = false;
    bool m_done = false;
    QByteArray m_line;
    QSocketNotifier *m_notifier = nullptr;
};
