// SPDX-License-Identifier: GPL-3.0-or-later
// The backend API token, read from the environment of the process that loads the plugin:
// UBRA_API_TOKEN, or, when that is unset or empty, the first and only line of the file named
// by UBRA_API_TOKEN_FILE. A token is 36 characters of lower-case UUID text.
//
// fromEnvironment() always gives a value: when no usable token is configured, isValid() is
// false and errorText() tells the user which variable to set. Neither errorText() nor any
// other text made here ever contains the token or the text that was rejected.
#pragma once

#include <QByteArray>
#include <QString>

class ApiToken
{
public:
    enum class Status {
        Valid,
        Unset,      // neither variable is set
        Malformed,  // the variable or the file holds something that is not a token
        Unreadable  // the file of UBRA_API_TOKEN_FILE cannot be read
    };

    // Not configured: Status::Unset.
    ApiToken() = default;

    static ApiToken fromEnvironment();
    // For callers that have the token text from elsewhere; surrounding white space is ignored.
    static ApiToken fromText(const QByteArray &text);

    bool isValid() const;
    Status status() const;
    // The token, for the Authorization header only; empty unless valid.
    QByteArray token() const;
    // A user-facing sentence naming the variable to set; empty when valid.
    QString errorText() const;

private:
    ApiToken(Status status, const QByteArray &token, const QString &errorText);

    static bool isWellFormed(const QByteArray &text);
    static ApiToken fromFile(const QString &fileName);

    Status m_status = Status::Unset;
    QByteArray m_token;
    QString m_errorText;
};
