#pragma once

#include "core/rawvalue.h"

#include <QHash>

namespace kestrune {

// The agent command-line tools the application knows; the key of every per-tool map.
enum class AgentExecutableIdentifier { claudeCode, codex, opencode, cursor, grok };

template<>
struct RawValues<AgentExecutableIdentifier>
{
    static constexpr std::array values{
        std::pair{AgentExecutableIdentifier::claudeCode, "claudeCode"},
        std::pair{AgentExecutableIdentifier::codex, "codex"},
        std::pair{AgentExecutableIdentifier::opencode, "opencode"},
        std::pair{AgentExecutableIdentifier::cursor, "cursor"},
        std::pair{AgentExecutableIdentifier::grok, "grok"},
    };
};

inline size_t qHash(AgentExecutableIdentifier identifier, size_t seed = 0)
{
    return ::qHash(int(identifier), seed);
}

} // namespace kestrune
