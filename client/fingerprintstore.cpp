// SPDX-License-Identifier: GPL-3.0-or-later
#include "fingerprintstore.h"

#include "clientlogging.h"
#include "privatefile.h"
#include "tokenstore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrl>

namespace {
// Keeps one server's certificate fingerprint as a line of text, "sha256 " and 32 hexadecimal
// pairs, in a file named after the server's address. fingerprintOf() makes the form, save() adds
// the prefix, and load() accepts nothing else. load() returns empty both for a file it cannot open
// and for a malformed one; only the malformed one is logged.
const QByteArray prefix = QByteArrayLiteral("sha256 ");

bool isWellFormed(const QByteArray &fingerprint)
{
    // One pair and 31 more with colons, 95 characters in all; lower case does not match.
    static const QRegularExpression form(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){31}$"));
    return form.match(QString::fromLatin1(fingerprint)).hasMatch();
}
}

FingerprintStore::FingerprintStore(const QString &serverAddress, const QString &folder)
    : m_folder(folder)
    // Percent-encoded as the token's file, so that no two addresses share one.
    , m_filePath(QDir(folder).filePath(QString::fromLatin1(QUrl::toPercentEncoding(serverAddress)) + QStringLiteral(".certificate")))
{
}

QString FingerprintStore::defaultFolder()
{
    return TokenStore::defaultFolder();
}

QByteArray FingerprintStore::fingerprintOf(const QSslCertificate &certificate)
{
    return certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper();
}

QByteArray FingerprintStore::load() const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = file.readLine(1024).trimmed();
    // Without the prefix the text becomes empty, which fails the form check below.
    const QByteArray fingerprint = line.startsWith(prefix) ? line.mid(prefix.size()) : QByteArray();
    if (!isWellFormed(fingerprint)) {
        qCWarning(dcUbractl()) << "ignoring a certificate file that holds no SHA-256 fingerprint:" << m_filePath;
        return QByteArray();
    }
    return fingerprint;
}

bool FingerprintStore::save(const QByteArray &fingerprint, QString *error) const
{
    return PrivateFile::write(m_folder, m_filePath, prefix + fingerprint + '\n', error);
}
