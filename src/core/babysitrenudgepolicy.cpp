#include "core/babysitrenudgepolicy.h"

namespace kestrune::BabysitRenudgePolicy {

BabysitRenudgeDecision decide(bool sameSHA, std::optional<double> secondsSinceLastPing,
                              int renudgeCount, bool agentEligible, double renudgeInterval,
                              int maxRenudges)
{
    if (!sameSHA)
        return BabysitRenudgeDecision::ping;
    if (renudgeCount >= maxRenudges)
        return BabysitRenudgeDecision::giveUp;
    if (agentEligible && secondsSinceLastPing && *secondsSinceLastPing >= renudgeInterval)
        return BabysitRenudgeDecision::ping;
    return BabysitRenudgeDecision::wait;
}

} // namespace kestrune::BabysitRenudgePolicy
