#pragma once

#include "cli/protocol/kestrunecontextpayload.h"

#include <optional>

namespace kestrune {

// The `context` command's standard output: the whole text as one document, else the first line
// that holds a JSON object (plain-text lines around it are skipped). Stateless; never fails.
struct KestruneContextJSONParser
{
    using Output = std::optional<KestruneContextPayload>;
    Output parse(const QString &stdout) const;
};

} // namespace kestrune
