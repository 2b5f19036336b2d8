// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: one JSON-RPC request line of the host, and the params of a request resolved
// against a wallbox action's and the gateway discovery's param types, as the server does.
#include "jsonrpcserver.h"
#include "jsontypes.h"
#include "pluginmetadata.h"

#include <QFile>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

ThingClasses thingClasses()
{
    QFile file(QStringLiteral(UBRA_PLUGIN_JSON));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return PluginMetadata::fromJson(QJsonDocument::fromJson(file.readAll()).object()).thingClasses();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ThingClasses classes = thingClasses();
    JsonRpcServer::Request request;
    const QString error = JsonRpcServer::parseRequest(QByteArray(reinterpret_cast<const char *>(data), int(size)), &request);
    if (!error.isEmpty())
        return 0;
    JsonTypes::parseId(request.params.value(QStringLiteral("thingId")));
    for (const ThingClass &thingClass : classes) {
        ParamList params;
        JsonTypes::parseParams(request.params.value(QStringLiteral("discoveryParams")), thingClass.discoveryParamTypes, &params);
        for (const ActionType &actionType : thingClass.actionTypes) {
            ParamList actionParams;
            JsonTypes::parseParams(request.params.value(QStringLiteral("params")), actionType.paramTypes, &actionParams);
        }
    }
    return 0;
}
