#pragma once

#include "agent/agentjsonvalue.h"
#include "backends/acp/acpjsonrpcmethod.h"
#include "core/jsonreader.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestrune {

// An outgoing JSON-RPC request. Built through ACPJSONRPCMessageBuilder, which refuses a method
// of the wrong kind; this constructor checks nothing.
struct ACPJSONRPCRequest
{
    QString jsonrpc = QStringLiteral("2.0");
    AgentJSONValue id;
    QString method; // the wire name; a decoded request may carry any text
    std::optional<AgentJSONValue> params;

    ACPJSONRPCRequest() = default;
    ACPJSONRPCRequest(AgentJSONValue id, ACPJSONRPCMethod method,
                      std::optional<AgentJSONValue> params = std::nullopt);

    // "jsonrpc", "id" (any value, null included) and "method" are required; "jsonrpc" is not
    // checked against "2.0" nor "method" against the method table.
    static JsonResult<ACPJSONRPCRequest> fromJson(const QJsonValue &value,
                                                  const QString &path = {});
    // "params" only when present.
    QJsonObject toJson() const;

    bool operator==(const ACPJSONRPCRequest &) const = default;
};

} // namespace kestrune
