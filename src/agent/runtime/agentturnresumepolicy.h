#pragma once

#include <QDateTime>
#include <QList>

#include <chrono>

namespace kestrune {

// Whether a turn cut off by an agent process exit is resumed silently or shown to the user, with
// a guard against restarting a process that keeps crashing. Pure; any thread.
namespace AgentTurnResumePolicy {

inline constexpr int maxAttemptsPerTurn = 2;
inline constexpr int crashLoopExitCount = 4;
inline constexpr std::chrono::seconds crashLoopWindow{60};

struct Input
{
    bool backendSupportsSilentResume = false;
    bool hasProviderSessionID = false;
    bool hadInFlightUserTurn = false;
    bool hadUnansweredToolCall = false;
    int attemptsUsedForThisTurn = 0;
    QList<QDateTime> recentUnexpectedExits; // this exit included
    QDateTime now;
};

enum class Reason {
    backendCannotResume,
    noSessionID,
    noTurnToResume,
    unansweredToolCallInFlight,
    attemptsExhausted,
    crashLoop,
};

struct Decision
{
    enum class Kind { resume, surface };

    Kind kind = Kind::surface;
    int attempt = 0;                             // resume: counting from 1
    std::chrono::milliseconds afterDelay{};      // resume
    Reason reason = Reason::backendCannotResume; // surface

    static Decision resume(int attempt, std::chrono::milliseconds afterDelay)
    {
        return {Kind::resume, attempt, afterDelay, Reason::backendCannotResume};
    }
    static Decision surface(Reason reason) { return {Kind::surface, 0, {}, reason}; }
    bool operator==(const Decision &) const = default;
};

// `backoff` must not be empty; attempts beyond it reuse its last delay.
Decision decide(const Input &input, const QList<std::chrono::milliseconds> &backoff);

} // namespace AgentTurnResumePolicy

// The coarse work state of a session for the sidebar and the composer.
enum class AgentWorkState { idle, working, stalled };

} // namespace kestrune
