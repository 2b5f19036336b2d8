// SPDX-License-Identifier: GPL-3.0-or-later
#include "privatefile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

// Replaces a file as a whole: the content goes to a temporary file, which commit() renames over
// the old one, so a failure leaves the old content in place.
bool PrivateFile::write(const QString &folder, const QString &filePath, const QByteArray &content, QString *error)
{
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    constexpr QFileDevice::Permissions ownerFolder = ownerOnly | QFileDevice::ExeOwner;
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // Also done for a folder that already existed, whose permissions may be wider.
    if (!QFile::setPermissions(folder, ownerFolder)) {
        *error = QStringLiteral("cannot make %1 private (0700)").arg(folder);
        return false;
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(ownerOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(filePath, file.errorString());
        return false;
    }
    // The result is not tested here, since QSaveFile remembers a write error and commit() then
    // fails.
    file.write(content);
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(filePath, file.errorString());
        return false;
    }
    return true;
}
