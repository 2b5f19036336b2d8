// SPDX-License-Identifier: GPL-3.0-or-later
// ubra-soak [MINUTES]: see SoakRun. Runs inside tools/nymea-ns run; needs UBRA_BIN_DIR (ubra-sim),
// UBRA_PLUGIN_DIR and UBRA_SOURCE_DIR (for tools/nymea-ns) in the environment; exits 1 when a
// check fails.
#include "soakrun.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = true;
    const double minutes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble(&ok) : 10.0;
    if (!ok || minutes < 1.0 || minutes > 24 * 60) {
        std::fprintf(stderr, "usage: ubra-soak [MINUTES]   (1 to 1440, default 10)\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("UBRA_BIN_DIR") || qEnvironmentVariableIsEmpty("UBRA_PLUGIN_DIR")
            || qEnvironmentVariableIsEmpty("UBRA_SOURCE_DIR")) {
        std::fprintf(stderr, "ubra-soak: set UBRA_BIN_DIR, UBRA_PLUGIN_DIR and UBRA_SOURCE_DIR\n");
        return 2;
    }
    SoakRun run(minutes);
    return run.run() ? 0 : 1;
}
