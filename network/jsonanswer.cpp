// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsonanswer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLatin1String>
#include <QSet>
#include <QVarLengthArray>

#include <deque>
#include <vector>

namespace {

void appendUtf8(QByteArray *out, uint codePoint)
{
    if (codePoint < 0x80) {
        out->append(char(codePoint));
    } else if (codePoint < 0x800) {
        out->append(char(0xc0 | (codePoint >> 6)));
        out->append(char(0x80 | (codePoint & 0x3f)));
    } else if (codePoint < 0x10000) {
        out->append(char(0xe0 | (codePoint >> 12)));
        out->append(char(0x80 | ((codePoint >> 6) & 0x3f)));
        out->append(char(0x80 | (codePoint & 0x3f)));
    } else {
        out->append(char(0xf0 | (codePoint >> 18)));
        out->append(char(0x80 | ((codePoint >> 12) & 0x3f)));
        out->append(char(0x80 | ((codePoint >> 6) & 0x3f)));
        out->append(char(0x80 | (codePoint & 0x3f)));
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the \uXXXX escape at text[0..5], or -1.
int escapedUnit(const char *text, int length)
{
    if (length < 6 || text[0] != '\\' || text[1] != 'u')
        return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int digit = hexValue(text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The key with its escapes resolved, as UTF-8, so that "a" and "\u0061" compare equal as they do
// for Qt's parser. An unpaired surrogate escape is written as its three-byte form: valid UTF-8 in
// the text never holds one (Qt refuses it), so no unescaped key can collide with it.
QByteArray unescapedKey(const char *text, int length)
{
    QByteArray key;
    key.reserve(length);
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\\' || i + 1 >= length) {
            key.append(text[i]);
            continue;
        }
        const char c = text[i + 1];
        switch (c) {
        case 'b': key.append('\b'); ++i; continue;
        case 'f': key.append('\f'); ++i; continue;
        case 'n': key.append('\n'); ++i; continue;
        case 'r': key.append('\r'); ++i; continue;
        case 't': key.append('\t'); ++i; continue;
        case 'u': break;
        default: key.append(c); ++i; continue;  // \" \\ \/ and faults that Qt's parser refuses
        }
        int unit = escapedUnit(text + i, length - i);
        if (unit < 0) {
            key.append(text[i]);
            continue;
        }
        i += 5;
        if (unit >= 0xd800 && unit < 0xdc00) {
            const int low = escapedUnit(text + i + 1, length - i - 1);
            if (low >= 0xdc00 && low < 0xe000) {
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 6;
            }
        }
        appendUtf8(&key, uint(unit));
    }
    return key;
}

// The keys of one open object, as views into the scanned text (or into unescaped copies).
// Most objects have a handful of keys, compared one by one; from the ninth on a hash set keeps
// the scan linear, seeded per process by Qt so that crafted keys cannot all collide.
struct Level
{
    static constexpr int fewKeys = 8;

    bool object = false;
    bool expectKey = false;  // the next string is a key
    QVarLengthArray<QLatin1String, fewKeys> few;
    QSet<QLatin1String> many;

    // False when the key is there already.
    bool insert(QLatin1String key)
    {
        if (many.isEmpty()) {
            for (const QLatin1String &seen : qAsConst(few)) {
                if (seen == key)
                    return false;
            }
            if (few.size() < fewKeys) {
                few.append(key);
                return true;
            }
            for (const QLatin1String &seen : qAsConst(few))
                many.insert(seen);
        }
        const int before = many.size();
        many.insert(key);
        return many.size() != before;
    }
};

} // namespace

bool JsonAnswer::parseObject(const QByteArray &text, QJsonObject *object, QString *problem)
{
    if (text.trimmed().isEmpty()) {
        *problem = QStringLiteral("it is empty");
        return false;
    }
    const QString structure = structureProblem(text);
    if (!structure.isEmpty()) {
        *problem = structure;
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("it is not valid JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return false;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("it is not a JSON object");
        return false;
    }
    *object = document.object();
    return true;
}

QString JsonAnswer::structureProblem(const QByteArray &text)
{
    std::vector<Level> levels;
    std::deque<QByteArray> unescapedKeys;  // a deque: views into its elements stay valid
    const char *data = text.constData();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        switch (data[i]) {
        case '{':
        case '[':
            if (int(levels.size()) >= MaximumDepth)
                return QStringLiteral("it is nested deeper than %1 levels (at byte %2)").arg(MaximumDepth).arg(i);
            levels.emplace_back();
            levels.back().object = data[i] == '{';
            levels.back().expectKey = levels.back().object;
            break;
        case '}':
        case ']':
            if (levels.empty())
                return QString();  // unbalanced: Qt's parser says where
            levels.pop_back();
            break;
        case ',':
            if (!levels.empty() && levels.back().object)
                levels.back().expectKey = true;
            break;
        case '"': {
            const int start = i + 1;
            bool escaped = false;
            int end = start;
            for (; end < size && data[end] != '"'; ++end) {
                if (data[end] == '\\') {
                    escaped = true;
                    ++end;
                }
            }
            if (end >= size)
                return QString();  // unterminated string: Qt's parser refuses it
            if (!levels.empty() && levels.back().expectKey) {
                Level &level = levels.back();
                level.expectKey = false;
                QLatin1String key(data + start, end - start);
                if (escaped) {
                    unescapedKeys.push_back(unescapedKey(data + start, end - start));
                    key = QLatin1String(unescapedKeys.back().constData(), unescapedKeys.back().size());
                }
                if (!level.insert(key))
                    return QStringLiteral("a key repeats in one object (at byte %1)").arg(i);
            }
            i = end;
            break;
        }
        default:
            break;
        }
    }
    return QString();
}
