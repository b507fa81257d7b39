#pragma once

#include "cli/kestruneclipathhealth.h"

#include <QString>

#include <optional>

namespace kestrune {

// Where the tool is.
class KestruneCLIBinaryResolving
{
public:
    virtual ~KestruneCLIBinaryResolving() = default;
    // The executable to run, or none.
    virtual std::optional<QString> resolveBinaryURL() const = 0;
    virtual KestruneCLIPathHealth pathHealth() const = 0;
};

} // namespace kestrune
