#pragma once

#include "backends/acp/acpjsonrpcnotification.h"
#include "backends/acp/acpjsonrpcrequest.h"

#include <expected>

namespace kestrune {

// Why the builder refused a message: the method belongs to the other kind.
struct ACPJSONRPCMessageBuilderError
{
    enum class Kind { methodIsNotificationOnly, methodIsRequestOnly };

    Kind kind = Kind::methodIsNotificationOnly;
    QString method; // the wire name

    // "ACP method <name> is notification-only." / "... is request-only."
    QString errorDescription() const;
    bool operator==(const ACPJSONRPCMessageBuilderError &) const = default;
};

// Builds outgoing messages, refusing a method of the wrong kind before anything is written.
// Stateless.
namespace ACPJSONRPCMessageBuilder {

std::expected<ACPJSONRPCRequest, ACPJSONRPCMessageBuilderError>
request(AgentJSONValue id, ACPJSONRPCMethod method,
        std::optional<AgentJSONValue> params = std::nullopt);

std::expected<ACPJSONRPCNotification, ACPJSONRPCMessageBuilderError>
notification(ACPJSONRPCMethod method, std::optional<AgentJSONValue> params = std::nullopt);

} // namespace ACPJSONRPCMessageBuilder

} // namespace kestrune
