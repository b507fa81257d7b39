#pragma once

#include "agent/agentmessageorigin.h"

#include <optional>

namespace kestrune {

// The last user turn that began: its turn generation, whether it was the chat's first user
// message, what produced it and whether the backend had to be started for it.
struct AgentUserTurnStart
{
    enum class Source { composer, fixAction, reviewAction, questionAnswer };
    enum class SendPath { existingBackend, startBackend };

    qint64 generation = 0;
    bool isFirstUserTurn = false;
    Source source = Source::composer;
    SendPath sendPath = SendPath::existingBackend;

    bool operator==(const AgentUserTurnStart &) const = default;

    // Crowd messages and messages without origin count as typed in the composer. Internal
    // messages raise no turn records at all, so their origin maps like no origin.
    static Source sourceOf(const std::optional<AgentMessageOrigin> &origin);
};

// The last user message committed to the transcript.
struct AgentUserMessageCommit
{
    AgentUserTurnStart::Source source = AgentUserTurnStart::Source::composer;
    int attachmentCount = 0;
    bool isQueued = false; // held behind a running turn instead of starting one

    bool operator==(const AgentUserMessageCommit &) const = default;
};

} // namespace kestrune
