#include "agent/agentcontentblock.h"

namespace kestrune {

QUuid AgentContentBlock::id() const
{
    return std::visit([](const auto &block) { return block.id; }, value);
}

bool AgentContentBlock::isThinking() const
{
    return std::holds_alternative<Thinking>(value)
        || std::holds_alternative<ThinkingReference>(value);
}

std::optional<QString> AgentContentBlock::textContent() const
{
    if (const auto *text = std::get_if<Text>(&value))
        return text->text;
    if (const auto *thinking = std::get_if<Thinking>(&value))
        return thinking->text;
    return std::nullopt;
}

std::optional<AgentToolUse> AgentContentBlock::toolUseContent() const
{
    if (const auto *use = std::get_if<ToolUse>(&value))
        return use->toolUse;
    return std::nullopt;
}

} // namespace kestrune
