#pragma once

#include "core/rawvalue.h"

#include <variant>

namespace kestrune {

// Why an unattended turn failed. JSON: its raw text.
enum class AgentTurnFailure { permissionDenied, userInputRequired, providerFailed,
                              providerInterrupted };

// How a turn ended; an unattended session keeps the first outcome of a run.
struct AgentTurnOutcome
{
    struct Failed
    {
        AgentTurnFailure failure = AgentTurnFailure::providerFailed;
        bool operator==(const Failed &) const = default;
    };
    struct Completed { bool operator==(const Completed &) const = default; };
    struct Cancelled { bool operator==(const Cancelled &) const = default; };
    struct Interrupted { bool operator==(const Interrupted &) const = default; };

    std::variant<Failed, Completed, Cancelled, Interrupted> value;

    static AgentTurnOutcome failed(AgentTurnFailure failure) { return {Failed{failure}}; }
    static AgentTurnOutcome completed() { return {Completed()}; }
    static AgentTurnOutcome cancelled() { return {Cancelled()}; }
    static AgentTurnOutcome interrupted() { return {Interrupted()}; }

    bool operator==(const AgentTurnOutcome &) const = default;
};

template<>
struct RawValues<AgentTurnFailure>
{
    using E = AgentTurnFailure;
    static constexpr std::array values{
        std::pair{E::permissionDenied, "permissionDenied"},
        std::pair{E::userInputRequired, "userInputRequired"},
        std::pair{E::providerFailed, "providerFailed"},
        std::pair{E::providerInterrupted, "providerInterrupted"},
    };
};

} // namespace kestrune
