#include "agent/runtime/agentturnresumepolicy.h"

namespace kestrune::AgentTurnResumePolicy {

Decision decide(const Input &input, const QList<std::chrono::milliseconds> &backoff)
{
    Q_ASSERT(!backoff.isEmpty());
    const QDateTime windowStart =
        input.now.addMSecs(-std::chrono::milliseconds(crashLoopWindow).count());
    const auto inWindow =
        std::count_if(input.recentUnexpectedExits.cbegin(), input.recentUnexpectedExits.cend(),
                      [&](const QDateTime &exit) { return exit >= windowStart; });
    if (inWindow >= crashLoopExitCount)
        return Decision::surface(Reason::crashLoop);
    if (!input.backendSupportsSilentResume)
        return Decision::surface(Reason::backendCannotResume);
    if (!input.hasProviderSessionID)
        return Decision::surface(Reason::noSessionID);
    if (!input.hadInFlightUserTurn)
        return Decision::surface(Reason::noTurnToResume);
    if (input.hadUnansweredToolCall)
        return Decision::surface(Reason::unansweredToolCallInFlight);
    const int attempt = input.attemptsUsedForThisTurn + 1;
    if (attempt > maxAttemptsPerTurn)
        return Decision::surface(Reason::attemptsExhausted);
    const qsizetype delayIndex =
        std::min<qsizetype>(input.attemptsUsedForThisTurn, backoff.size() - 1);
    return Decision::resume(attempt, backoff.at(delayIndex));
}

} // namespace kestrune::AgentTurnResumePolicy
