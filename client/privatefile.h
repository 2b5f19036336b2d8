// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file that only its owner may read, in a folder that only its owner may enter: what
// ubractl keeps of a server (its token, its certificate's fingerprint).
#pragma once

#include <QByteArray>
#include <QString>

class PrivateFile
{
public:
    // Creates `folder` (0700) if needed and replaces `filePath` in it with `content` (0600); the
    // permissions are set on the new file before anything is in it. On failure `error` says what
    // could not be done.
    static bool write(const QString &folder, const QString &filePath, const QByteArray &content, QString *error);
};
