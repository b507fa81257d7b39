#pragma once

#include "cli/kestrunecliinstallationstatus.h"

#include <QCoroTask>

namespace kestrune {

// What is installed at the managed location.
class KestruneCLIInstallationInspecting
{
public:
    virtual ~KestruneCLIInstallationInspecting() = default;
    virtual QCoro::Task<KestruneCLIInstallationStatus> inspectManagedInstallation() = 0;
};

} // namespace kestrune
