// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspectcommand.h"

#include "integrationplugin.h"
#include "logsetup.h"
#include "pluginloader.h"

#include <QCommandLineParser>
#include <QTextStream>

// Loads a single plugin file and prints its metadata as text on stdout. It makes no
// IntegrationHost, so no data folder is touched and neither initPlatform() nor init() is called
// here. A file that cannot be loaded gives the reason on stderr and exit status 1.
int InspectCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "integration-host inspect: loads a plugin file as the daemon would and prints what it offers "
        "(vendors, thing classes, counts of params, states and actions) or why it cannot be loaded."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("inspect"), QStringLiteral("The command."), QStringLiteral("inspect"));
    parser.addPositionalArgument(QStringLiteral("PLUGIN-FILE"), QStringLiteral("The plugin file (.so)."));
    parser.process(arguments);
    // The first positional argument is the word "inspect" itself; what is left must be exactly one
    // file.
    const QStringList positional = parser.positionalArguments().mid(1);
    if (positional.count() != 1) {
        fprintf(stderr, "integration-host inspect: give one PLUGIN-FILE\n");
        return 1;
    }
    // The empty list asks for no debug category, as this command has no --debug option.
    LogSetup::apply({});
    LoadedPlugin loaded;
    QString error;
    // After a successful load the plugin object belongs to this function, which deletes it at the
    // end; on failure there is nothing to print or delete.
    if (!PluginLoader::load(positional.first(), &loaded, &error)) {
        fprintf(stderr, "integration-host inspect: cannot load %s: %s\n", qPrintable(positional.first()), qPrintable(error));
        return 1;
    }
    QTextStream out(stdout);
    // A reference into loaded, so loaded must outlive all the printing below.
    const PluginMetadata &metadata = loaded.metadata;
    out << "Plugin: " << metadata.pluginName() << " (" << metadata.pluginDisplayName() << ")\n"
        << "  id: " << metadata.pluginId().toString(QUuid::WithoutBraces) << '\n'
        << "  file: " << loaded.fileName << '\n'
        << "  API version: " << loaded.apiVersion << '\n'
        << "Vendors: " << metadata.vendors().count() << '\n';
    for (const Vendor &vendor : metadata.vendors())
        out << "  " << vendor.name << " (" << vendor.displayName << ") " << vendor.id.toString(QUuid::WithoutBraces) << '\n';
    out << "Thing classes: " << metadata.thingClasses().count() << '\n';
    // Prints names and ids, but only counts of params, states and actions, so a class takes three
    // lines however many it has. A class without interfaces shows "-" in place of an empty list.
    for (const ThingClass &thingClass : metadata.thingClasses()) {
        out << "  " << thingClass.name << " (" << thingClass.displayName << ") " << thingClass.id.toString(QUuid::WithoutBraces) << '\n'
            << "    create methods: " << thingClass.createMethods.join(QStringLiteral(", "))
            << "; interfaces: " << (thingClass.interfaces.isEmpty() ? QStringLiteral("-") : thingClass.interfaces.join(QStringLiteral(", "))) << '\n'
            << "    params: " << thingClass.paramTypes.count()
            << ", discovery params: " << thingClass.discoveryParamTypes.count()
            << ", states: " << thingClass.stateTypes.count()
            << ", actions: " << thingClass.actionTypes.count() << '\n';
    }
    // Pushes out the stream's buffer before the plugin object is deleted, so the report is
    // complete by then.
    out.flush();
    delete loaded.plugin;
    return 0;
}
