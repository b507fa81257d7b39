#pragma once

#include "agent/runtime/resolvedagentexecutable.h"

#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace kestrune {

enum class AgentUnavailableReason { notInstalledOrInvalid };

struct AgentAvailabilityState
{
    enum class Kind { available, notChecked, checking, unavailable };

    Kind kind = Kind::notChecked;
    std::optional<ResolvedAgentExecutable> executable; // available only
    AgentUnavailableReason reason = AgentUnavailableReason::notInstalledOrInvalid;

    static AgentAvailabilityState available(ResolvedAgentExecutable executable)
    {
        return {Kind::available, std::move(executable)};
    }
    static AgentAvailabilityState notChecked() { return {Kind::notChecked}; }
    static AgentAvailabilityState checking() { return {Kind::checking}; }
    static AgentAvailabilityState unavailable(AgentUnavailableReason reason)
    {
        return {Kind::unavailable, std::nullopt, reason};
    }
    bool operator==(const AgentAvailabilityState &) const = default;
};

// Which agent tools are usable, as one immutable value per refresh; the generation tells a late
// result of an old refresh from the current one. The operations return new snapshots.
struct AgentAvailabilitySnapshot
{
    quint64 generation = 0;
    QHash<AgentExecutableIdentifier, AgentAvailabilityState> states; // no entry: not available

    // Generation 0, every tool not checked.
    static const AgentAvailabilitySnapshot &unchecked();

    std::optional<ResolvedAgentExecutable> resolved(AgentExecutableIdentifier id) const;
    // The listed tools that are not available become checking.
    AgentAvailabilitySnapshot rechecking(const QList<AgentExecutableIdentifier> &ids,
                                         quint64 generation) const;
    // A success makes a tool available; otherwise a tool stays available only while its file
    // is still there, and is unavailable else.
    AgentAvailabilitySnapshot mergingProbeResults(
        const QList<AgentExecutableIdentifier> &ids,
        const QHash<AgentExecutableIdentifier, AgentExecutableResolution> &results,
        quint64 generation,
        const std::function<bool(const ResolvedAgentExecutable &)> &isExecutableStillPresent)
        const;

    bool operator==(const AgentAvailabilitySnapshot &) const = default;
};

} // namespace kestrune
