#pragma once

#include "cli/kestruneclipathhealth.h"
#include "cli/kestrunecliversioncompatibility.h"
#include "cli/kestrunecliversioninfo.h"

#include <optional>

namespace kestrune {

// What is installed at the tool's location at one moment.
struct KestruneCLIInstallationStatus
{
    KestruneCLIPathHealth pathHealth;
    std::optional<KestruneCLIVersionInfo> installedVersionInfo;

    KestruneCLIVersionCompatibility compatibility(const QString &requiredVersion) const;
    // Installed and not older than `requiredVersion` (a newer one counts).
    bool isRequiredVersionInstalled(const QString &requiredVersion) const;

    // Dot-separated parts compared as integers, missing parts as 0 and non-numeric parts as 0,
    // so 1.36 equals 1.36.0 and 1.36.0-beta.2 is above 1.36.0: <0, 0 or >0.
    static int compareSemanticVersion(const QString &left, const QString &right);

    bool operator==(const KestruneCLIInstallationStatus &) const = default;
};

} // namespace kestrune
