#pragma once

#include <QString>

#include <optional>

namespace kestrune {

// How healthy the tool's location is.
struct KestruneCLIPathHealth
{
    QString managedBinaryURL; // a path
    // Another location where a tool was found, to compare with the managed one; the live
    // resolver never sets it.
    std::optional<QString> pathResolvedBinaryURL;
    bool managedBinaryExists = false; // a usable tool was resolved (an override counts)
    bool usesTestBinary = false;
    bool usesDevelopmentPathBinary = false;

    // The other location differs from the managed one once both are standardised.
    bool isPathMismatch() const;
    bool operator==(const KestruneCLIPathHealth &) const = default;
};

} // namespace kestrune
