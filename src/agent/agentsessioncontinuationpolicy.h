#pragma once

#include "core/rawvalue.h"

namespace kestrune {

// Whether a continued conversation may move to a new provider thread or must stay on the thread
// it began on (conversations imported from a provider's own history).
enum class AgentSessionContinuationPolicy { normal, preserveOriginalThread };

template<>
struct RawValues<AgentSessionContinuationPolicy>
{
    using E = AgentSessionContinuationPolicy;
    static constexpr std::array values{
        std::pair{E::normal, "normal"},
        std::pair{E::preserveOriginalThread, "preserveOriginalThread"},
    };
};

} // namespace kestrune
