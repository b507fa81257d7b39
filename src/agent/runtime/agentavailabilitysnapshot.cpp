#include "agent/runtime/agentavailabilitysnapshot.h"

namespace kestrune {

const AgentAvailabilitySnapshot &AgentAvailabilitySnapshot::unchecked()
{
    static const AgentAvailabilitySnapshot snapshot = [] {
        AgentAvailabilitySnapshot initial;
        for (AgentExecutableIdentifier id : allCases<AgentExecutableIdentifier>())
            initial.states.insert(id, AgentAvailabilityState::notChecked());
        return initial;
    }();
    return snapshot;
}

std::optional<ResolvedAgentExecutable>
AgentAvailabilitySnapshot::resolved(AgentExecutableIdentifier id) const
{
    const auto it = states.constFind(id);
    if (it == states.constEnd() || it->kind != AgentAvailabilityState::Kind::available)
        return std::nullopt;
    return it->executable;
}

AgentAvailabilitySnapshot AgentAvailabilitySnapshot::rechecking(
    const QList<AgentExecutableIdentifier> &ids, quint64 newGeneration) const
{
    AgentAvailabilitySnapshot next{newGeneration, states};
    for (AgentExecutableIdentifier id : ids) {
        if (!resolved(id))
            next.states.insert(id, AgentAvailabilityState::checking());
    }
    return next;
}

AgentAvailabilitySnapshot AgentAvailabilitySnapshot::mergingProbeResults(
    const QList<AgentExecutableIdentifier> &ids,
    const QHash<AgentExecutableIdentifier, AgentExecutableResolution> &results,
    quint64 newGeneration,
    const std::function<bool(const ResolvedAgentExecutable &)> &isExecutableStillPresent) const
{
    AgentAvailabilitySnapshot next{newGeneration, states};
    for (AgentExecutableIdentifier id : ids) {
        const auto result = results.constFind(id);
        if (result != results.constEnd() && result->has_value()) {
            next.states.insert(id, AgentAvailabilityState::available(**result));
            continue;
        }
        const std::optional<ResolvedAgentExecutable> current = next.resolved(id);
        if (!current || !isExecutableStillPresent(*current))
            next.states.insert(id, AgentAvailabilityState::unavailable(
                                       AgentUnavailableReason::notInstalledOrInvalid));
    }
    return next;
}

} // namespace kestrune
