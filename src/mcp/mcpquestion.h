#pragma once

#include "agent/agentstreamevent.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

struct MCPQuestionOption
{
    QString label;
    QString description;

    bool operator==(const MCPQuestionOption &) const = default;
};

// A question of the tool server's ask-user tool.
struct MCPQuestion
{
    QString question;
    std::optional<QString> header;
    QList<MCPQuestionOption> options;
    bool multiSelect = false;

    // The question as the session asks it on the agent's behalf, field for field.
    AgentStreamEvent::StructuredQuestion structuredQuestion() const;
    bool operator==(const MCPQuestion &) const = default;
};

} // namespace kestrune
