// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps a secret unreadable at rest: text is sealed with libsodium's secretbox under a key that
// lives in its own file (mode 0600, folder 0700), never beside the sealed text. The sealed form
// is versioned text ("sb1:" + base64 of nonce and ciphertext) so that it fits a settings file.
#pragma once

#include <QByteArray>
#include <QString>

class SecretBox
{
public:
    explicit SecretBox(const QString &keyFile = defaultKeyFile());

    // UBRA_SECRET_KEY_FILE, else ${XDG_CONFIG_HOME:-~/.config}/nymea-ubra/secret.key.
    static QString defaultKeyFile();

    QString keyFile() const { return m_keyFile; }

    // Creates the key on first use. A key file that holds no usable key is set aside (renamed,
    // with a warning) and a new key made, so that entering the secret again mends a damaged
    // file. An empty result means the secret could not be sealed; the reason is logged
    // (without the secret).
    QString seal(const QString &secret) const;
    // Gives back exactly the text that was sealed. When the stored value cannot be opened
    // (another key, no key, a damaged key file or text) it warns, answers an empty text and sets
    // `ok` to false; an empty secret that was sealed opens with `ok` true.
    QString open(const QString &sealed, bool *ok = nullptr) const;

private:
    enum class KeyState { Missing, Unusable, Usable };
    QByteArray readKey(KeyState *state = nullptr) const;
    QByteArray readOrCreateKey() const;
    bool setAside() const;

    QString m_keyFile;
};
