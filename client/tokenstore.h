// SPDX-License-Identifier: GPL-3.0-or-later
// The nymead tokens that ubractl keeps: one file per server address in
// ${XDG_CONFIG_HOME:-~/.config}/ubractl/, the folder 0700 and each file 0600. A token is what
// nymead gave for a user; it is never printed.
#pragma once

#include <QByteArray>
#include <QString>

class TokenStore
{
public:
    explicit TokenStore(const QString &serverAddress, const QString &folder = defaultFolder());

    static QString defaultFolder();
    QString filePath() const { return m_filePath; }

    // The stored token, empty when there is none or the file does not hold one. A file that others
    // could read is narrowed to 0600 first.
    QByteArray load() const;
    bool save(const QByteArray &token, QString *error) const;
    void remove() const;

    // What nymead accepts as a token; anything else in the file is not sent.
    static bool isWellFormed(const QByteArray &token);

private:
    QString m_folder;
    QString m_filePath;
};
