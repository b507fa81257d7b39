#pragma once

#include "mcp/mcpquestion.h"
#include "mcp/mcptool.h"
#include "mcp/mcptoolpromptcatalog.h"

#include <QList>

#include <functional>
#include <optional>

namespace kestrune {

// "kestrune_ask_user": an agent asks the user multiple-choice questions and waits for the
// answers. The tool checks the questions; `ask` shows them and words the result.
class AskUserTool : public MCPTool
{
public:
    // Takes the caller's session token and the checked questions in the agent's order. Must
    // not be a coroutine lambda with captures.
    using Ask = std::function<QCoro::Task<MCPToolResult>(std::optional<QString> sessionID,
                                                         QList<MCPQuestion> questions)>;

    static QString toolName() { return QStringLiteral("kestrune_ask_user"); }

    AskUserTool(MCPToolPromptCatalog prompts, Ask ask);

    QString name() const override { return toolName(); }
    QString description() const override;
    MCPToolExecutionBehavior executionBehavior() const override
    {
        return MCPToolExecutionBehavior::waitsForUserInput;
    }
    MCPValue inputSchema() const override;
    QCoro::Task<MCPToolResult> call(MCPRequest request) const override;

    // One element of "questions", trimmed; none when it is malformed.
    static std::optional<MCPQuestion> parseQuestion(const MCPValue &value);

private:
    std::optional<MCPToolResult> argumentError(const MCPRequest &request,
                                               QList<MCPQuestion> &questions) const;
    MCPToolResult errorResult(MCPToolPromptCatalog::Key key,
                              const QHash<QString, QString> &placeholders = {}) const;

    MCPToolPromptCatalog m_prompts;
    Ask m_ask;
};

} // namespace kestrune
