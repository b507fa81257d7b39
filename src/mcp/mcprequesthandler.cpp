#include "mcp/mcprequesthandler.h"

#include "mcp/mcplog.h"
#include "mcp/mcpserver.h"

#include <algorithm>

namespace kestrune {

namespace {

enum class RPCMethod {
    initialize,
    notificationsInitialized,
    notificationsCancelled,
    toolsList,
    toolsCall,
    sessionAuthorize
};

std::optional<RPCMethod> rpcMethod(const MCPValue *method)
{
    const std::optional<QString> name = method ? method->stringValue() : std::nullopt;
    if (!name)
        return std::nullopt;
    static const QHash<QString, RPCMethod> methods{
        {QStringLiteral("initialize"), RPCMethod::initialize},
        {QStringLiteral("notifications/initialized"), RPCMethod::notificationsInitialized},
        {QStringLiteral("notifications/cancelled"), RPCMethod::notificationsCancelled},
        {QStringLiteral("tools/list"), RPCMethod::toolsList},
        {QStringLiteral("tools/call"), RPCMethod::toolsCall},
        {QStringLiteral("kestrune/session/authorize"), RPCMethod::sessionAuthorize},
    };
    const auto found = methods.constFind(*name);
    return found == methods.cend() ? std::nullopt : std::optional(*found);
}

MCPValue::Object initializeResult(const QString &instructions)
{
    return {
        {QStringLiteral("protocolVersion"), MCPValue::string(MCPServer::protocolVersion())},
        {QStringLiteral("capabilities"),
         MCPValue::object({{QStringLiteral("tools"), MCPValue::object({})}})},
        {QStringLiteral("instructions"), MCPValue::string(instructions)},
        {QStringLiteral("serverInfo"),
         MCPValue::object({{QStringLiteral("name"), MCPValue::string(MCPServer::serverName())},
                           {QStringLiteral("version"),
                            MCPValue::string(MCPServer::serverVersion())}})},
    };
}

} // namespace

MCPRequestHandler::MCPRequestHandler(const QList<std::shared_ptr<const MCPTool>> &tools,
                                     QString instructions, SessionToolFilter sessionToolFilter,
                                     SessionAuthorizer sessionAuthorizer)
    : m_instructions(std::move(instructions))
    , m_sessionToolFilter(std::move(sessionToolFilter))
    , m_sessionAuthorizer(std::move(sessionAuthorizer))
{
    // A later tool of the same name replaces the earlier one.
    for (const auto &tool : tools)
        m_tools.insert(tool->name(), tool);
}

MCPValue::Object MCPRequestHandler::result(const MCPValue &id, MCPValue::Object value)
{
    return {{QStringLiteral("jsonrpc"), MCPValue::string(QStringLiteral("2.0"))},
            {QStringLiteral("id"), id},
            {QStringLiteral("result"), MCPValue::object(std::move(value))}};
}

MCPValue::Object MCPRequestHandler::error(const MCPValue &id, int code, const QString &message)
{
    return {{QStringLiteral("jsonrpc"), MCPValue::string(QStringLiteral("2.0"))},
            {QStringLiteral("id"), id},
            {QStringLiteral("error"),
             MCPValue::object({{QStringLiteral("code"), MCPValue::number(code)},
                               {QStringLiteral("message"), MCPValue::string(message)}})}};
}

QCoro::Task<std::optional<MCPValue::Object>>
MCPRequestHandler::handleRPC(MCPValue::Object message, std::optional<QString> sessionID) const
{
    const MCPValue id = message.value(QStringLiteral("id"));

    if (m_sessionAuthorizer) {
        std::optional<MCPSessionAuthorization> authorization;
        if (sessionID)
            authorization = co_await m_sessionAuthorizer(*sessionID);
        if (!authorization)
            co_return error(id, -32602, QStringLiteral("Invalid or expired Kestrune session"));
    }

    const auto methodMember = message.constFind(QStringLiteral("method"));
    const std::optional<RPCMethod> method =
        rpcMethod(methodMember == message.cend() ? nullptr : &*methodMember);
    if (!method)
        co_return error(id, -32601, QStringLiteral("Method not found"));

    switch (*method) {
    case RPCMethod::initialize:
        qCInfo(mcpLog, "initialize session=redacted");
        co_return result(id, initializeResult(m_instructions));
    case RPCMethod::notificationsInitialized:
    case RPCMethod::notificationsCancelled:
        co_return std::nullopt;
    case RPCMethod::toolsList: {
        QList<std::shared_ptr<const MCPTool>> tools = co_await visibleTools(sessionID);
        std::sort(tools.begin(), tools.end(),
                  [](const auto &a, const auto &b) { return a->name() < b->name(); });
        MCPValue::Array listed;
        for (const auto &tool : tools) {
            listed.append(MCPValue::object(
                {{QStringLiteral("name"), MCPValue::string(tool->name())},
                 {QStringLiteral("description"), MCPValue::string(tool->description())},
                 {QStringLiteral("inputSchema"), tool->inputSchema()}}));
        }
        qCInfo(mcpLog, "tools/list session=redacted \u2192 %lld tools",
               static_cast<long long>(listed.size()));
        co_return result(id, {{QStringLiteral("tools"), MCPValue::array(std::move(listed))}});
    }
    case RPCMethod::toolsCall:
        co_return co_await callTool(id, std::move(message), std::move(sessionID));
    case RPCMethod::sessionAuthorize:
        if (!m_sessionAuthorizer)
            co_return error(id, -32602, QStringLiteral("Session authorization unavailable"));
        co_return result(id, {{QStringLiteral("authorized"), MCPValue::boolean(true)}});
    }
    co_return error(id, -32601, QStringLiteral("Method not found"));
}

QCoro::Task<MCPValue::Object> MCPRequestHandler::callTool(MCPValue id, MCPValue::Object message,
                                                          std::optional<QString> sessionID) const
{
    const MCPValue params = message.value(QStringLiteral("params"));
    const MCPValue::Object *paramsObject = params.objectValue();
    const std::optional<QString> name =
        paramsObject ? paramsObject->value(QStringLiteral("name")).stringValue() : std::nullopt;
    if (!paramsObject || paramsObject->isEmpty() || !name)
        co_return error(id, -32602, QStringLiteral("Invalid params"));

    const QList<std::shared_ptr<const MCPTool>> visible = co_await visibleTools(sessionID);
    const auto tool = std::find_if(visible.cbegin(), visible.cend(), [&](const auto &candidate) {
        return candidate->name() == *name;
    });
    if (tool == visible.cend())
        co_return error(id, -32602, QStringLiteral("Unknown tool: ") + *name);

    const MCPValue arguments = paramsObject->value(QStringLiteral("arguments"));
    MCPRequest request{sessionID, arguments.objectValue() ? *arguments.objectValue()
                                                          : MCPValue::Object{}};
    qCInfo(mcpLog, "tools/call %s session=redacted", qUtf8Printable(*name));
    const std::shared_ptr<const MCPTool> called = *tool;
    const MCPToolResult outcome = co_await called->call(std::move(request));
    if (outcome.isError) {
        qCCritical(mcpLog, "tools/call %s returned an error: %s", qUtf8Printable(*name),
                   qUtf8Printable(outcome.text));
    }
    co_return result(id, outcome.toResultObject());
}

QCoro::Task<QList<std::shared_ptr<const MCPTool>>>
MCPRequestHandler::visibleTools(std::optional<QString> sessionID) const
{
    QList<std::shared_ptr<const MCPTool>> tools = m_tools.values();
    if (!m_sessionToolFilter)
        co_return tools;
    const std::optional<QSet<QString>> visible = co_await m_sessionToolFilter(sessionID);
    if (!visible)
        co_return tools;
    tools.removeIf([&](const auto &tool) { return !visible->contains(tool->name()); });
    co_return tools;
}

} // namespace kestrune
