#pragma once

#include "cli/protocol/kestruneprojectstatussnapshot.h"

#include <optional>

namespace kestrune {

// The `status` command's standard output as one document: white space around it is allowed,
// any other text makes it none. Stateless; never fails.
struct KestruneStatusJSONParser
{
    using Output = std::optional<KestruneProjectStatusSnapshot>;
    Output parse(const QString &stdout) const;
};

} // namespace kestrune
