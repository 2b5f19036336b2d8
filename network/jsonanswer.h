// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a backend answer as a JSON object, refusing what Qt's parser accepts but gets wrong.
//
// QJsonDocument::fromJson of Qt 5.15 keeps the last of repeated keys in an object and drops the
// others without releasing what an object or array value of a dropped one holds: every repeated
// object-valued key leaks that object for good. So an answer is scanned for repeated keys before
// Qt parses it, and refused when it has one. The scan is one pass over the text with a stack of
// its own (no recursion) and refuses nesting deeper than MaximumDepth; Qt's parser itself recurses
// and stops only at 1024 levels.
//
// Problem texts name what is wrong and where (a byte offset), never a part of the text: answers
// may echo the group secret.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class JsonAnswer
{
public:
    // The backend's answers are three levels deep (answer, values, wallbox); room for members
    // that a later backend may add, far below what a stack frame per level could ever exhaust.
    static constexpr int MaximumDepth = 64;

    // The text's top-level object, or false with *problem saying what is wrong.
    static bool parseObject(const QByteArray &text, QJsonObject *object, QString *problem);

    // A repeated key in an object or nesting beyond MaximumDepth, as a problem text; empty
    // when there is neither. Other faults of the text are left to Qt's parser, which reads
    // the text after this scan. Linear in the text's length.
    static QString structureProblem(const QByteArray &text);
};
