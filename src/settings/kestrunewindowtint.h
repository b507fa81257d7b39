#pragma once

#include "core/rawvalue.h"

#include <QString>
#include <QStringView>

namespace kestrune {

// The colour tint of the workspace windows. There is one tint; whatever identifier is stored
// reads back as it.
enum class KestruneWindowTint { kestrune };

template<>
struct RawValues<KestruneWindowTint>
{
    static constexpr std::array values{std::pair{KestruneWindowTint::kestrune, "kestrune"}};
};

// Total construction from a stored identifier: never fails, never looks at the text.
KestruneWindowTint kestruneWindowTint(QStringView rawValue);
QString displayName(KestruneWindowTint tint);

} // namespace kestrune
