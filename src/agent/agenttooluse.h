#pragma once

#include "agent/agentjsonvalue.h"
#include "agent/agentmessagedetailreference.h"

#include <QString>

#include <optional>

namespace kestrune {

// One tool call as a chat message shows it: its input, where it stands, its output, and the
// one-line summary and icon under which the transcript lists it.
struct AgentToolUse
{
    enum class Status { pending, running, completed, failed };

    QString id;
    QString toolName;
    AgentJSONValue::Object input;
    Status status = Status::pending;
    std::optional<QString> output;
    bool isError = false;
    std::optional<QString> parentAgentId;
    // Kept with a call restored from history; used when the input yields nothing better.
    std::optional<QString> restoredSummary;
    std::optional<AgentMessageDetailReference> detailReference;

    QString summary() const;
    // A name of the symbol icon set ("terminal", "doc.text", "wrench", ...), mapped to an icon
    // by the views.
    QString systemImageName() const;

    // Saved state knows only "running", "completed" and "failed"; what was in flight when the
    // state was saved reads back as completed.
    static QString jsonString(Status status);
    static Status statusFromJsonString(const std::optional<QString> &text);

    bool operator==(const AgentToolUse &) const = default;
};

} // namespace kestrune
