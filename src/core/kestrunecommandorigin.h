#pragma once

#include "core/rawvalue.h"

#include <QString>

#include <optional>

namespace kestrune {

// Who started a command-line tool command.
enum class KestruneCommandOrigin { macosApp, agent, thirdParty };

template<>
struct RawValues<KestruneCommandOrigin>
{
    static constexpr std::array values{
        std::pair{KestruneCommandOrigin::macosApp, "macos_app"},
        std::pair{KestruneCommandOrigin::agent, "agent"},
        std::pair{KestruneCommandOrigin::thirdParty, "third_party"},
    };
};

// An older wire value that means thirdParty.
inline constexpr char legacyThirdPartyWireValue[] = "cli";

// The lenient parser for origins arriving from the tool's events and history: trimmed,
// case-insensitive, "cli" read as thirdParty; anything else gives no origin.
std::optional<KestruneCommandOrigin> commandOriginFromWireValue(const std::optional<QString> &wireValue);

} // namespace kestrune
