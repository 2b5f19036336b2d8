// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The plugin API version this platform layer implements. A host refuses plugins built for
// another major version.
#define UBRA_PLATFORM_API_VERSION "7.4.0"
// The interface id under which plugins embed their metadata.
#define UBRA_INTEGRATION_PLUGIN_IID "io.nymea.IntegrationPlugin"
