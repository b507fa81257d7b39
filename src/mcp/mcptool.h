#pragma once

#include "mcp/mcpvalue.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestrune {

// Whether a tool answers at once or may hold its call open until the user has acted.
enum class MCPToolExecutionBehavior { immediate, waitsForUserInput };

// One tools/call as a tool sees it.
struct MCPRequest
{
    std::optional<QString> sessionID; // the token of the endpoint path, passed to the closure
    MCPValue::Object arguments;       // empty when the call had none or they were no object

    bool operator==(const MCPRequest &) const = default;
};

// The outcome of one call; failures, refused arguments included, have isError set.
struct MCPToolResult
{
    QString text;
    bool isError = false;
    std::optional<MCPValue> structuredContent; // an object when present

    // The tools/call result: one text content item, "isError", and "structuredContent" only
    // when there is one.
    MCPValue::Object toResultObject() const;
    bool operator==(const MCPToolResult &) const = default;
};

// An operation an agent can invoke on the application. Tools are immutable and shared between
// connections: call() may run for several sessions at once, on the tool server's thread.
class MCPTool
{
public:
    virtual ~MCPTool() = default;

    virtual QString name() const = 0;
    virtual QString description() const = 0;
    virtual MCPToolExecutionBehavior executionBehavior() const
    {
        return MCPToolExecutionBehavior::waitsForUserInput;
    }
    // A JSON Schema object, built afresh on each read.
    virtual MCPValue inputSchema() const = 0;
    // Never fails: every failure is a result with isError set.
    virtual QCoro::Task<MCPToolResult> call(MCPRequest request) const = 0;
};

} // namespace kestrune
