#pragma once

#include "agent/agentjsonvalue.h"
#include "backends/acp/acpjsonrpcmethod.h"
#include "core/jsonreader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrune {

// An outgoing JSON-RPC notification (no id, no response). Built through
// ACPJSONRPCMessageBuilder, which refuses a request-only method; this constructor checks nothing.
struct ACPJSONRPCNotification
{
    QString jsonrpc = QStringLiteral("2.0");
    QString method;
    std::optional<AgentJSONValue> params;

    ACPJSONRPCNotification() = default;
    explicit ACPJSONRPCNotification(ACPJSONRPCMethod method,
                                    std::optional<AgentJSONValue> params = std::nullopt);

    static JsonResult<ACPJSONRPCNotification> fromJson(const QJsonValue &value,
                                                       const QString &path = {});
    QJsonObject toJson() const;

    bool operator==(const ACPJSONRPCNotification &) const = default;
};

} // namespace kestrune
