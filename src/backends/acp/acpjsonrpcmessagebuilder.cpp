#include "backends/acp/acpjsonrpcmessagebuilder.h"

namespace kestrune {

QString ACPJSONRPCMessageBuilderError::errorDescription() const
{
    const QString ending = kind == Kind::methodIsNotificationOnly
                               ? QStringLiteral(" is notification-only.")
                               : QStringLiteral(" is request-only.");
    return QStringLiteral("ACP method ") + method + ending;
}

namespace ACPJSONRPCMessageBuilder {

std::expected<ACPJSONRPCRequest, ACPJSONRPCMessageBuilderError>
request(AgentJSONValue id, ACPJSONRPCMethod method, std::optional<AgentJSONValue> params)
{
    if (!supportsRequest(method))
        return std::unexpected(ACPJSONRPCMessageBuilderError{
            ACPJSONRPCMessageBuilderError::Kind::methodIsNotificationOnly, toRawValue(method)});
    return ACPJSONRPCRequest(std::move(id), method, std::move(params));
}

std::expected<ACPJSONRPCNotification, ACPJSONRPCMessageBuilderError>
notification(ACPJSONRPCMethod method, std::optional<AgentJSONValue> params)
{
    if (!supportsNotification(method))
        return std::unexpected(ACPJSONRPCMessageBuilderError{
            ACPJSONRPCMessageBuilderError::Kind::methodIsRequestOnly, toRawValue(method)});
    return ACPJSONRPCNotification(method, std::move(params));
}

} // namespace ACPJSONRPCMessageBuilder

} // namespace kestrune
