#pragma once

#include "agent/agentinterruptedturnstate.h"
#include "agent/agentsessionstate.h"

#include <QUuid>

#include <optional>

namespace kestrune {

// What a live session hands over when it saves: the conversation, the runtime that produced the
// snapshot, the session state and a cut-off turn. A consumer drops snapshots whose
// `runtimeGeneration` is not that of the conversation's current session, so a replaced runtime
// never saves over newer state.
struct AgentConversationRuntimeSnapshot
{
    QUuid conversationID;
    QUuid runtimeGeneration;
    AgentSessionState state;
    std::optional<AgentInterruptedTurnState> interruptedTurn;
};

} // namespace kestrune
