#pragma once

#include "agent/agentmessagedetailreference.h"
#include "agent/agenttooluse.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace kestrune {

// One block of a chat message. Blocks live in memory only; saved messages have their own form.
struct AgentContentBlock
{
    struct Text { QUuid id; QString text; };
    struct Thinking { QUuid id; QString text; };
    // Thinking whose text was moved out of the message into a side file.
    struct ThinkingReference { QUuid id; AgentMessageDetailReference detailReference; };
    struct ToolUse { QUuid id; AgentToolUse toolUse; };
    struct ToolResult { QUuid id; QString toolUseID; QString content; bool isError = false; };

    std::variant<Text, Thinking, ThinkingReference, ToolUse, ToolResult> value;

    QUuid id() const;
    bool isText() const { return std::holds_alternative<Text>(value); }
    bool isThinking() const;
    bool isToolUse() const { return std::holds_alternative<ToolUse>(value); }
    std::optional<QString> textContent() const;
    std::optional<AgentToolUse> toolUseContent() const;
};

} // namespace kestrune
