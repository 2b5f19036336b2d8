// SPDX-License-Identifier: GPL-3.0-or-later
#include "tokenstore.h"

#include "clientlogging.h"
#include "privatefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {
// Keeps one token per server address in a file of its own and hands back only bytes that have the
// form of a token. load() narrows the file's permissions, reads it and checks the content. Each
// failure on that path gives an empty array, so callers have a single case for "no token". save()
// leaves the writing to PrivateFile and does not check the token's form.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions groupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                  | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr qint64 maxTokenBytes = 4096;
}

TokenStore::TokenStore(const QString &serverAddress, const QString &folder)
    : m_folder(folder)
    // Percent-encoded, so that no two addresses share a file and none leaves the folder.
    , m_filePath(QDir(folder).filePath(QString::fromLatin1(QUrl::toPercentEncoding(serverAddress)) + QStringLiteral(".token")))
{
}

QString TokenStore::defaultFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("ubractl"));
}

bool TokenStore::isWellFormed(const QByteArray &token)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.+/=-]+$"));
    return !token.isEmpty() && token.size() <= maxTokenBytes && form.match(QString::fromLatin1(token)).hasMatch();
}

QByteArray TokenStore::load() const
{
    QFile file(m_filePath);
    if (!file.exists())
        return QByteArray();
    // One group or other bit is enough: mode 0640 has group read set, so the file is narrowed
    // before its content is read.
    if (file.permissions() & groupAndOthers) {
        qCWarning(dcUbractl()) << "token file was readable by others, narrowing it to 0600:" << m_filePath;
        if (!file.setPermissions(ownerOnly))
            return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The extra byte leaves room for the line break that save() adds to a token of 4096 bytes. It
    // also makes a longer token fail the size check, where a read of 4096 would cut it to a
    // well-formed but wrong one.
    const QByteArray token = file.read(maxTokenBytes + 1).trimmed();
    if (!isWellFormed(token)) {
        qCWarning(dcUbractl()) << "ignoring a token file that holds no token:" << m_filePath;
        return QByteArray();
    }
    return token;
}

bool TokenStore::save(const QByteArray &token, QString *error) const
{
    return PrivateFile::write(m_folder, m_filePath, token + '\n', error);
}

void TokenStore::remove() const
{
    QFile::remove(m_filePath);
}
