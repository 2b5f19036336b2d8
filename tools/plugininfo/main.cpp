// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugininfogenerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// Loads and checks the metadata before writing, so rejected metadata leaves the output directory
// untouched; exits with 2 for a wrong argument count, 1 for a failed load or write.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Generates the id constants and translation table of a plugin's metadata."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("metadata"), QStringLiteral("the plugin's metadata JSON"));
    parser.addPositionalArgument(QStringLiteral("outdir"), QStringLiteral("where plugininfo.h and plugininfo.cpp go"));
    parser.addOption({QStringLiteral("check"), QStringLiteral("only check the metadata, write nothing")});
    // Ends the program itself on --help or an unknown option.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    QTextStream err(stderr);
    // With --check an output directory is one argument too many: 2 given, 1 expected, so the help
    // is printed.
    if (args.count() != (parser.isSet(QStringLiteral("check")) ? 1 : 2)) {
        err << parser.helpText();
        return 2;
    }
    PluginInfoGenerator generator;
    if (!generator.load(args.at(0))) {
        err << "ubra-plugininfo: " << generator.errorText() << '\n';
        return 1;
    }
    if (parser.isSet(QStringLiteral("check")))
        return 0;
    // write() is const and sets no errorText(), so the message names the directory instead.
    if (!generator.write(args.at(1))) {
        err << "ubra-plugininfo: cannot write into " << args.at(1) << '\n';
        return 1;
    }
    return 0;
}
