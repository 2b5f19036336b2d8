// SPDX-License-Identifier: GPL-3.0-or-later
#include "logsetup.h"

#include <QLoggingCategory>

// Sets the process-wide format of Qt log lines and builds the filter rules that switch debug
// output on per category.
void LogSetup::apply(const QStringList &debugCategories)
{
    qSetMessagePattern(QStringLiteral(
        "%{time yyyy-MM-dd hh:mm:ss.zzz} "
        "%{if-debug}debug%{endif}%{if-info}info%{endif}%{if-warning}warning%{endif}"
        "%{if-critical}critical%{endif}%{if-fatal}fatal%{endif} %{category}: %{message}"));
    // When several rules match, the last one wins, so this general rule has to come first.
    QStringList rules{QStringLiteral("*.debug=false")};
    for (const QString &category : debugCategories)
        rules.append(category + QStringLiteral(".debug=true"));
    QLoggingCategory::setFilterRules(rules.join(QLatin1Char('\n')));
}
