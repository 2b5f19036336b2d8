// SPDX-License-Identifier: GPL-3.0-or-later
#include "secretbox.h"

#include "extern-plugininfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Seals text under a symmetric key kept in a file and opens it again, with libsodium doing the
// cryptography. Sealing goes through readOrCreateKey(), which may rename a bad key file and write
// a new one; opening goes through readKey() alone and changes nothing on disk. No key is cached
// between calls: the file is read anew, so the path is the object's one piece of state. Failures
// come back as empty results with a logged reason, and the prefix marks the format, so open()
// turns away text without it before decoding anything.
static const QString sealedPrefix = QStringLiteral("sb1:");

SecretBox::SecretBox(const QString &keyFile)
    : m_keyFile(keyFile)
{
    // A negative result is the failure; 1 means already initialised, so constructing several boxes
    // is fine.
    if (sodium_init() < 0)
        qCWarning(dcUbra()) << "The crypto library could not be initialised.";
}

QString SecretBox::defaultKeyFile()
{
    const QString configured = qEnvironmentVariable("UBRA_SECRET_KEY_FILE");
    if (!configured.isEmpty())
        return configured;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/nymea-ubra/secret.key");
}

// An empty result alone does not tell a missing key from a bad one, so callers that must act
// differently pass `state`. A missing file is not warned about here, being normal before the first
// seal.
QByteArray SecretBox::readKey(KeyState *state) const
{
    QFile file(m_keyFile);
    if (!file.exists()) {
        if (state)
            *state = KeyState::Missing;
        return QByteArray();
    }
    // A folder opens for reading too, and reads as empty.
    const QByteArray key = QFileInfo(m_keyFile).isFile() && file.open(QIODevice::ReadOnly)
            ? QByteArray::fromBase64(file.readAll().trimmed()) : QByteArray();
    // The cipher reads exactly 32 bytes through a bare pointer, so any other length must stop
    // here. A file that cannot be opened ends here too, with length 0.
    if (key.size() != crypto_secretbox_KEYBYTES) {
        qCWarning(dcUbra()) << "The secret key file" << m_keyFile << "does not hold a usable key.";
        if (state)
            *state = KeyState::Unusable;
        return QByteArray();
    }
    if (state)
        *state = KeyState::Usable;
    return key;
}

// Kept under another name, never deleted: it may be the only copy of a key that still opens
// a stored secret.
bool SecretBox::setAside() const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = m_keyFile + QStringLiteral(".damaged-") + stamp;
    // rename() replaces an existing target, so a second damaged file within the same second needs
    // its own name: the stamp alone first, then the stamp with -2, -3 and so on.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = m_keyFile + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    if (::rename(QFile::encodeName(m_keyFile).constData(), QFile::encodeName(target).constData()) != 0) {
        qCWarning(dcUbra()) << "The secret key file" << m_keyFile << "holds no usable key and cannot be set aside.";
        return false;
    }
    qCWarning(dcUbra()) << "The secret key file" << m_keyFile << "held no usable key; it is kept as" << target
                        << "and a new key is made.";
    return true;
}

QByteArray SecretBox::readOrCreateKey() const
{
    KeyState state = KeyState::Missing;
    const QByteArray existing = readKey(&state);
    if (state == KeyState::Usable)
        return existing;
    if (state == KeyState::Unusable && !setAside())
        return QByteArray();

    const QString folder = QFileInfo(m_keyFile).absolutePath();
    // Only a folder made here gets mode 0700; an existing one keeps its mode.
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
            qCWarning(dcUbra()) << "Cannot create the folder for the secret key" << folder;
            return QByteArray();
        }
    }
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    const QByteArray text = key.toBase64() + '\n';
    // O_EXCL: never overwrite a key that another process created a moment ago.
    const int fd = ::open(QFile::encodeName(m_keyFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // If another process won the race, its key is the one to use; after any other failure
    // readKey() finds nothing usable and answers empty.
    if (fd < 0)
        return readKey();
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    sodium_memzero(key.data(), size_t(key.size()));
    if (!written) {
        qCWarning(dcUbra()) << "Cannot write the secret key file" << m_keyFile;
        // A partly written file would count as unusable next time; with it gone, the next call
        // starts from a missing key.
        QFile::remove(m_keyFile);
        return QByteArray();
    }
    qCDebug(dcUbra()) << "Created the secret key file" << m_keyFile;
    // The local copy is zeroed by now, so the key must come from the file, which also proves that
    // it reads back.
    return readKey();
}

QString SecretBox::seal(const QString &secret) const
{
    QByteArray key = readOrCreateKey();
    if (key.isEmpty())
        return QString();
    const QByteArray plain = secret.toUtf8();
    // Layout: 24 bytes nonce, 16 bytes tag, then the ciphertext. A 10-byte secret gives 50 bytes,
    // 68 base64 characters, 72 with the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    // A fresh nonce per call means that sealing one secret twice gives different texts, so sealed
    // texts cannot be compared for equality.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char *>(plain.constData()),
                          quint64(plain.size()), nonce, reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    return sealedPrefix + QString::fromLatin1(sealed.toBase64());
}

QString SecretBox::open(const QString &sealedText, bool *ok) const
{
    if (ok)
        *ok = false;
    if (!sealedText.startsWith(sealedPrefix)) {
        qCWarning(dcUbra()) << "The stored group secret is not in a known protected form.";
        return QString();
    }
    const QByteArray sealed = QByteArray::fromBase64(sealedText.mid(sealedPrefix.size()).toLatin1());
    const int overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Never creates a key: a new one could not open text sealed under an old one.
    QByteArray key = readKey();
    // Keeps the plain size below from going negative: 30 bytes would give -10. Exactly 40 bytes
    // passes, being a sealed empty secret.
    if (key.isEmpty() || sealed.size() < overhead) {
        qCWarning(dcUbra()) << "The stored group secret cannot be decrypted: no usable key in" << m_keyFile
                            << "or a damaged stored value.";
        return QString();
    }
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    const int result = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                                  nonce + crypto_secretbox_NONCEBYTES,
                                                  quint64(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
                                                  reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), size_t(key.size()));
    if (result != 0) {
        qCWarning(dcUbra()) << "The stored group secret cannot be decrypted (another key or damaged text).";
        return QString();
    }
    if (ok)
        *ok = true;
    return QString::fromUtf8(plain);
}
