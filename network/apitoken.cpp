// SPDX-License-Identifier: GPL-3.0-or-later
#include "apitoken.h"

#include <QFile>

namespace {

// Turns text from the process environment, from a file or from a caller into either a usable token
// or an error the user can act on. All three sources trim the text, put it through the same
// isWellFormed() check and build the result with the private constructor. The variable that holds
// the token wins over the one that names a file, and a malformed value there ends the search
// instead of falling back to the file.
const char tokenVariable[] = "UBRA_API_TOKEN";
const char tokenFileVariable[] = "UBRA_API_TOKEN_FILE";

// A token file holds one short line; reading more than this only happens for a wrong file.
const qint64 maximumFileSize = 1024;

// Also a discovery's message, which the platform translates in the plugin's context.
QString unsetText()
{
    // QT_TRANSLATE_NOOP only marks the text for the translation tools and yields it unchanged, so
    // the untranslated English is returned here.
    return QString::fromUtf8(QT_TRANSLATE_NOOP("IntegrationPluginUbra",
                                               "No backend API token is configured: set UBRA_API_TOKEN to the token, "
                                               "or UBRA_API_TOKEN_FILE to a file that holds it."));
}

QString formText()
{
    return QStringLiteral("36 characters in lower-case UUID form (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)");
}

} // namespace

ApiToken::ApiToken(Status status, const QByteArray &token, const QString &errorText)
    : m_status(status), m_token(token), m_errorText(errorText)
{
}

ApiToken ApiToken::fromEnvironment()
{
    // An empty value counts as unset, as a service unit's "Environment=UBRA_API_TOKEN=" means.
    if (!qEnvironmentVariableIsEmpty(tokenVariable)) {
        // A value of nothing but spaces is not empty to the test above; it is trimmed to nothing
        // here and reported as Malformed, not Unset.
        const QByteArray text = qgetenv(tokenVariable).trimmed();
        if (!isWellFormed(text)) {
            return ApiToken(Status::Malformed, QByteArray(),
                            QStringLiteral("UBRA_API_TOKEN does not hold a valid backend API token: "
                                           "set it to the token, %1.").arg(formText()));
        }
        return ApiToken(Status::Valid, text, QString());
    }
    if (!qEnvironmentVariableIsEmpty(tokenFileVariable))
        return fromFile(qEnvironmentVariable(tokenFileVariable));
    return ApiToken(Status::Unset, QByteArray(), unsetText());
}

ApiToken ApiToken::fromText(const QByteArray &text)
{
    const QByteArray token = text.trimmed();
    if (!isWellFormed(token)) {
        return ApiToken(Status::Malformed, QByteArray(),
                        QStringLiteral("The backend API token is not valid: it must be %1.").arg(formText()));
    }
    return ApiToken(Status::Valid, token, QString());
}

ApiToken ApiToken::fromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return ApiToken(Status::Unreadable, QByteArray(),
                        QStringLiteral("Cannot read the backend API token file \"%1\" named by UBRA_API_TOKEN_FILE: %2. "
                                       "Make the file readable, or set UBRA_API_TOKEN to the token.")
                            .arg(fileName, file.errorString()));
    }
    // One line; the line break at its end, if any, is not part of the token.
    const QByteArray text = file.read(maximumFileSize).trimmed();
    // A second line in the file fails here too: the line break between the two is not trimmed, so
    // the text cannot pass the check.
    if (!isWellFormed(text)) {
        return ApiToken(Status::Malformed, QByteArray(),
                        QStringLiteral("The file \"%1\" named by UBRA_API_TOKEN_FILE does not hold a valid backend "
                                       "API token: it must hold one line with the token, %2.")
                            .arg(fileName, formText()));
    }
    return ApiToken(Status::Valid, text, QString());
}

bool ApiToken::isWellFormed(const QByteArray &text)
{
    if (text.size() != 36)
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // The groups are 8, 4, 4, 4 and 12 digits long, which puts the dashes at 8, 8+1+4 = 13, 18
        // and 23. Upper-case digits are refused, not converted.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool ApiToken::isValid() const
{
    return m_status == Status::Valid;
}

ApiToken::Status ApiToken::status() const
{
    return m_status;
}

QByteArray ApiToken::token() const
{
    return m_token;
}

QString ApiToken::errorText() const
{
    // A default-constructed object is Unset without a text of its own; it gets the same message
    // that fromEnvironment() gives.
    if (m_status == Status::Unset && m_errorText.isEmpty())
        return unsetText();
    return m_errorText;
}
