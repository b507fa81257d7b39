#pragma once

#include <QString>

namespace kestrune {

// Where the session's backend is in its life. Only a start result of the generation that
// `starting` carries is accepted; every other move goes through the session's transition rule.
struct AgentBackendPhase
{
    enum class Case { starting, dormant, restoring, running, stopping, failed };

    Case value = Case::dormant;
    quint64 generation = 0; // `starting` only

    static AgentBackendPhase starting(quint64 generation) { return {Case::starting, generation}; }
    static AgentBackendPhase of(Case value) { return {value, 0}; }

    bool is(Case other) const { return value == other; }
    // The phase's name in log texts ("starting", "dormant", ...).
    QString name() const;
    // Whether the transition rule allows a move from this phase to `target`.
    bool canMove(Case target) const;

    bool operator==(const AgentBackendPhase &) const = default;
};

} // namespace kestrune
