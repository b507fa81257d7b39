#pragma once

#include <optional>

namespace kestrune {

enum class BabysitRenudgeDecision { ping, wait, giveUp };

// Whether the monitor nudges the agent again about the same head commit. The monitor uses an
// interval of 300 seconds and at most 3 re-nudges; a new head commit starts over.
namespace BabysitRenudgePolicy {

BabysitRenudgeDecision decide(bool sameSHA, std::optional<double> secondsSinceLastPing,
                              int renudgeCount, bool agentEligible, double renudgeInterval,
                              int maxRenudges);

} // namespace BabysitRenudgePolicy

} // namespace kestrune
