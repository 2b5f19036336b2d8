// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugininfogenerator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

static QString capitalised(const QString &name)
{
    return name.left(1).toUpper() + name.mid(1);
}

static QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool PluginInfoGenerator::fail(const QString &text)
{
    m_errorText = m_jsonFile + QStringLiteral(": ") + text;
    return false;
}

bool PluginInfoGenerator::load(const QString &jsonFile)
{
    m_jsonFile = jsonFile;
    QFile file(jsonFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read: ") + file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not valid JSON at offset %1: %2").arg(parseError.offset).arg(parseError.errorString()));
    if (!document.isObject())
        return fail(QStringLiteral("the top level must be an object"));

    const PluginMetadata metadata = PluginMetadata::fromJson(document.object());
    if (!metadata.isValid())
        return fail(metadata.errorText());

    // Names become parts of C++ identifiers.
    const QRegularExpression identifier(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    auto checkName = [&](const QString &where, const QString &name) {
        return identifier.match(name).hasMatch()
                || fail(QStringLiteral("%1: name \"%2\" cannot be part of a C++ identifier").arg(where, name));
    };
    if (!checkName(QStringLiteral("plugin"), metadata.pluginName()))
        return false;
    for (const Vendor &vendor : metadata.vendors()) {
        if (!checkName(QStringLiteral("vendor"), vendor.name))
            return false;
    }
    for (const ThingClass &thingClass : metadata.thingClasses()) {
        const QString where = QStringLiteral("thing class \"%1\"").arg(thingClass.name);
        if (!checkName(where, thingClass.name))
            return false;
        for (const ParamType &paramType : thingClass.paramTypes + thingClass.discoveryParamTypes) {
            if (!checkName(where, paramType.name))
                return false;
        }
        for (const StateType &stateType : thingClass.stateTypes) {
            if (!checkName(where, stateType.name))
                return false;
        }
    }
    collect(metadata);
    return true;
}

void PluginInfoGenerator::collect(const PluginMetadata &metadata)
{
    m_constants.clear();
    m_translations.clear();
    m_constants.append({QStringLiteral("PluginId"), QStringLiteral("pluginId"), metadata.pluginId()});
    m_translations.append(metadata.pluginDisplayName());
    for (const Vendor &vendor : metadata.vendors()) {
        m_constants.append({QStringLiteral("VendorId"), vendor.name + QStringLiteral("VendorId"), vendor.id});
        m_translations.append(vendor.displayName);
    }
    for (const ThingClass &thingClass : metadata.thingClasses()) {
        const QString prefix = thingClass.name;
        m_constants.append({QStringLiteral("ThingClassId"), prefix + QStringLiteral("ThingClassId"), thingClass.id});
        m_translations.append(thingClass.displayName);
        for (const ParamType &paramType : thingClass.paramTypes) {
            m_constants.append({QStringLiteral("ParamTypeId"),
                                prefix + QStringLiteral("Thing") + capitalised(paramType.name) + QStringLiteral("ParamTypeId"),
                                paramType.id});
            m_translations.append(paramType.displayName);
        }
        for (const ParamType &paramType : thingClass.discoveryParamTypes) {
            m_constants.append({QStringLiteral("ParamTypeId"),
                                prefix + QStringLiteral("Discovery") + capitalised(paramType.name) + QStringLiteral("ParamTypeId"),
                                paramType.id});
            m_translations.append(paramType.displayName);
        }
        for (const StateType &stateType : thingClass.stateTypes) {
            m_constants.append({QStringLiteral("StateTypeId"),
                                prefix + capitalised(stateType.name) + QStringLiteral("StateTypeId"), stateType.id});
            m_translations.append(stateType.displayName);
        }
        for (const ActionType &actionType : thingClass.actionTypes) {
            const QString name = capitalised(actionType.name);
            m_constants.append({QStringLiteral("ActionTypeId"), prefix + name + QStringLiteral("ActionTypeId"), actionType.id});
            m_translations.append(actionType.displayName);
            for (const ParamType &paramType : actionType.paramTypes) {
                m_constants.append({QStringLiteral("ParamTypeId"),
                                    prefix + name + QStringLiteral("Action") + capitalised(paramType.name) + QStringLiteral("ParamTypeId"),
                                    paramType.id});
                m_translations.append(paramType.displayName);
            }
        }
    }
    std::sort(m_translations.begin(), m_translations.end());
}

static bool writeFile(const QString &path, const QString &text)
{
    QSaveFile file(path);
    // Leave an unchanged file alone so that nothing that includes it is rebuilt.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text.toUtf8())
        return true;
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

bool PluginInfoGenerator::write(const QString &outputDir) const
{
    QDir().mkpath(outputDir);
    const QString source = QFileInfo(m_jsonFile).fileName();

    QString header;
    header += QStringLiteral("// Generated from %1 by ubra-plugininfo. Do not edit.\n#pragma once\n\n#include <typeutils.h>\n\n").arg(source);
    for (const Constant &constant : m_constants)
        header += QStringLiteral("extern const %1 %2;\n").arg(constant.type, constant.name);

    QString body;
    body += QStringLiteral("// Generated from %1 by ubra-plugininfo. Do not edit.\n#include \"plugininfo.h\"\n\n#include <QtGlobal>\n\n").arg(source);
    for (const Constant &constant : m_constants)
        body += QStringLiteral("const %1 %2(\"%3\");\n").arg(constant.type, constant.name, constant.id.toString());
    body += QStringLiteral("\n// The translatable texts of the metadata, for lupdate; nothing reads this table.\n"
                           "[[maybe_unused]] static const char *const translationTexts[] = {\n");
    for (const QString &text : m_translations)
        body += QStringLiteral("    QT_TRANSLATE_NOOP(\"IntegrationPluginUbra\", %1),\n").arg(quoted(text));
    body += QStringLiteral("};\n");

    return writeFile(outputDir + QStringLiteral("/plugininfo.h"), header)
            && writeFile(outputDir + QStringLiteral("/plugininfo.cpp"), body);
}
