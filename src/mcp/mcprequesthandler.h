#pragma once

#include "mcp/mcptool.h"
#include "mcp/mcpvalue.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

// A non-empty value means the session token is known and current.
struct MCPSessionAuthorization
{
    bool operator==(const MCPSessionAuthorization &) const = default;
};

// The JSON-RPC side of the tool server: initialize, tools/list filtered per session, tools/call
// and session authorization over a fixed set of tools. Immutable after construction, so every
// connection may call handleRPC concurrently; it runs on the server's thread.
class MCPRequestHandler
{
public:
    // Both seams are plain functions returning a task, called on the server's thread (an owner
    // on the GUI thread hops there itself); they must not be coroutine lambdas with captures,
    // whose captures would die at the first suspension.
    using SessionAuthorizer =
        std::function<QCoro::Task<std::optional<MCPSessionAuthorization>>(QString token)>;
    // No set: every tool is visible.
    using SessionToolFilter =
        std::function<QCoro::Task<std::optional<QSet<QString>>>(std::optional<QString> token)>;

    MCPRequestHandler(const QList<std::shared_ptr<const MCPTool>> &tools, QString instructions,
                      SessionToolFilter sessionToolFilter = {},
                      SessionAuthorizer sessionAuthorizer = {});

    // The reply object, or none when no reply is due (a notification).
    QCoro::Task<std::optional<MCPValue::Object>> handleRPC(MCPValue::Object message,
                                                           std::optional<QString> sessionID) const;

    static MCPValue::Object result(const MCPValue &id, MCPValue::Object value);
    static MCPValue::Object error(const MCPValue &id, int code, const QString &message);

private:
    QCoro::Task<QList<std::shared_ptr<const MCPTool>>>
    visibleTools(std::optional<QString> sessionID) const;
    QCoro::Task<MCPValue::Object> callTool(MCPValue id, MCPValue::Object message,
                                           std::optional<QString> sessionID) const;

    QHash<QString, std::shared_ptr<const MCPTool>> m_tools;
    QString m_instructions;
    SessionToolFilter m_sessionToolFilter;
    SessionAuthorizer m_sessionAuthorizer;
};

} // namespace kestrune
