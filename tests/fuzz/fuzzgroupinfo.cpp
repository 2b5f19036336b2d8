// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: one group-info reply body, through NetworkHandler into discovery and the gateway
// setup that creates and retires wallbox things.
#include "fuzzfixture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFixture::instance().feedGroupInfo(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
