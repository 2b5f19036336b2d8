// SPDX-License-Identifier: GPL-3.0-or-later
// The TLS certificates of nymead servers that ubractl trusts: the SHA-256 fingerprint of each
// server's certificate, kept on first use in ${XDG_CONFIG_HOME:-~/.config}/ubractl/ (one file per
// server address, beside its token; folder 0700, file 0600). A server whose certificate differs
// from the one kept is refused until the file is removed.
#pragma once

#include <QByteArray>
#include <QString>

class QSslCertificate;

class FingerprintStore
{
public:
    explicit FingerprintStore(const QString &serverAddress, const QString &folder = defaultFolder());

    static QString defaultFolder();
    QString filePath() const { return m_filePath; }

    // "AB:CD:...": 32 bytes in upper-case hexadecimal, as openssl x509 -fingerprint -sha256 shows them.
    static QByteArray fingerprintOf(const QSslCertificate &certificate);

    // The kept fingerprint, empty when there is none or the file does not hold one.
    QByteArray load() const;
    bool save(const QByteArray &fingerprint, QString *error) const;

private:
    QString m_folder;
    QString m_filePath;
};
