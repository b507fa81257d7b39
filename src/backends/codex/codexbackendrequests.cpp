#include "backends/codex/codexbackendrequests.h"

#include "backends/codex/codexappservertransporting.h"
#include "agent/agentjsonfields.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace kestrune {

namespace F = AgentJSONFields;

namespace {

std::optional<QString> invalidStreamDataReason(const CodexAppServerError &error)
{
    if (const auto *agentError = error.get<AgentError>())
        if (const auto *invalid = std::get_if<AgentError::InvalidStreamData>(&agentError->value))
            return invalid->reason;
    return std::nullopt;
}

} // namespace

bool CodexBackendRequests::isTrustedKestruneMCPToolApproval(const QJsonObject &params,
                                                            const std::optional<QString> &rootThreadID,
                                                            bool hasMCPServer)
{
    if (!hasMCPServer || !rootThreadID || F::string(params, u"threadId"_qs) != *rootThreadID)
        return false;
    if (F::string(params, u"serverName"_qs) != u"kestrune"_qs
        || F::string(params, u"mode"_qs) != u"form"_qs)
        return false;
    const auto meta = F::object(params, u"_meta"_qs);
    return meta && F::string(*meta, u"codex_approval_kind"_qs) == u"mcp_tool_call"_qs;
}

void CodexBackendRequests::respondDynamicTool(CodexAppServerTransporting *transport,
                                              const QString &id,
                                              const DynamicToolCallResult &result)
{
    if (!transport)
        return;
    const QJsonObject item{{u"type"_qs, u"inputText"_qs}, {u"text"_qs, result.text}};
    const QJsonObject answer{{u"success"_qs, result.success},
                             {u"contentItems"_qs, QJsonArray{item}}};
    (void)transport->respond(id, answer);
}

AgentStreamEvent::StreamError CodexBackendRequests::turnError(const CodexAppServerError &error)
{
    const AgentError *agentError = error.get<AgentError>();
    AgentStreamEvent::StreamError event;
    event.message = error.errorDescription();
    event.code = u"turn_error"_qs;
    event.category = AgentStreamEvent::StreamError::Category::general;
    event.sessionErrorCode
        = SessionError::failure(agentError ? std::optional(*agentError) : std::nullopt,
                                SessionError::Code::other)
              .code;
    return event;
}

bool CodexBackendRequests::isNoActiveTurnRejection(const CodexAppServerError &error)
{
    const auto reason = invalidStreamDataReason(error);
    return reason && reason->contains(u"no active turn", Qt::CaseInsensitive);
}

std::optional<QString> CodexBackendRequests::activeTurnID(const CodexAppServerError &error)
{
    const auto reason = invalidStreamDataReason(error);
    if (!reason || !reason->contains(u"expected active turn id"))
        return std::nullopt;
    static const QRegularExpression found(
        u"but found `?([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})`?"_qs);
    const QRegularExpressionMatch match = found.match(*reason);
    return match.hasMatch() ? std::optional(match.captured(1)) : std::nullopt;
}

} // namespace kestrune
