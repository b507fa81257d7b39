#pragma once

#include "cli/commandexecuting.h"
#include "cli/kestruneclibinaryresolving.h"
#include "cli/kestrunecliinstallationinspecting.h"

#include <QCoroTask>

#include <memory>

namespace kestrune {

// Asks the tool at the managed location for its version ("--version", 5 s). Never fails: what
// cannot be learnt is left absent. No state of its own; several inspections may run at once.
class KestruneCLIInstallationInspector final : public KestruneCLIInstallationInspecting
{
public:
    KestruneCLIInstallationInspector(std::shared_ptr<const KestruneCLIBinaryResolving> binaryResolver,
                                     std::shared_ptr<CommandExecuting> commandExecutor);

    QCoro::Task<KestruneCLIInstallationStatus> inspectManagedInstallation() override;

private:
    const std::shared_ptr<const KestruneCLIBinaryResolving> m_binaryResolver;
    const std::shared_ptr<CommandExecuting> m_commandExecutor;
};

} // namespace kestrune
