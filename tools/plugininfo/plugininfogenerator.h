// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a plugin's metadata JSON into C++: one id constant per id (declared in plugininfo.h,
// defined once in plugininfo.cpp) and the table of translatable texts for lupdate.
#pragma once

#include <pluginmetadata.h>

#include <QString>
#include <QStringList>

class PluginInfoGenerator
{
public:
    // Reads and checks the file; false with errorText() naming the file and the member otherwise.
    bool load(const QString &jsonFile);
    bool write(const QString &outputDir) const;
    QString errorText() const { return m_errorText; }

    struct Constant {
        QString type;
        QString name;
        QUuid id;
    };
    QList<Constant> constants() const { return m_constants; }
    QStringList translations() const { return m_translations; }

private:
    bool fail(const QString &text);
    void collect(const PluginMetadata &metadata);

    QString m_jsonFile;
    QString m_errorText;
    QList<Constant> m_constants;
    QStringList m_translations;
};
