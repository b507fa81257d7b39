#include "cli/kestrunecliinstallationinspector.h"

namespace kestrune {

KestruneCLIInstallationInspector::KestruneCLIInstallationInspector(
    std::shared_ptr<const KestruneCLIBinaryResolving> binaryResolver,
    std::shared_ptr<CommandExecuting> commandExecutor)
    : m_binaryResolver(std::move(binaryResolver))
    , m_commandExecutor(std::move(commandExecutor))
{
}

QCoro::Task<KestruneCLIInstallationStatus> KestruneCLIInstallationInspector::inspectManagedInstallation()
{
    // Both collaborators are held for the whole inspection, whatever happens to this object.
    const auto executor = m_commandExecutor;
    const KestruneCLIPathHealth health = m_binaryResolver->pathHealth();
    if (!health.managedBinaryExists || health.usesTestBinary)
        co_return KestruneCLIInstallationStatus{health, std::nullopt};
    // The managed location, even when the resolver found an override.
    // (Arguments as locals: GCC 12 miscompiles braced temporaries in a co_await expression.)
    const QStringList arguments{QStringLiteral("--version")};
    const CommandRunResult run = co_await executor->run(health.managedBinaryURL, arguments, std::nullopt,
                                                        QProcessEnvironment(), 5.0, std::stop_token());
    if (!run || run->exitCode != 0)
        co_return KestruneCLIInstallationStatus{health, std::nullopt};
    co_return KestruneCLIInstallationStatus{health, KestruneCLIVersionInfo::parse(run->stdout)};
}

} // namespace kestrune
