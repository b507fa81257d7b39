#include "session/agentuserturnstart.h"

namespace kestrune {

AgentUserTurnStart::Source AgentUserTurnStart::sourceOf(
    const std::optional<AgentMessageOrigin> &origin)
{
    if (!origin)
        return Source::composer;
    switch (origin->kind()) {
    case AgentMessageOrigin::Kind::fixIssues:
        return Source::fixAction;
    case AgentMessageOrigin::Kind::reviewComments:
        return Source::reviewAction;
    case AgentMessageOrigin::Kind::questionAnswer:
        return Source::questionAnswer;
    case AgentMessageOrigin::Kind::crowd:
    case AgentMessageOrigin::Kind::internalPlumbing:
        return Source::composer;
    }
    return Source::composer;
}

} // namespace kestrune
