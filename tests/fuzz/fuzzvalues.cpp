// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: one values reply body, through NetworkHandler into the plugin's values handler,
// the wallbox states and the limits made from them.
#include "fuzzfixture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFixture::instance().feedValues(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
