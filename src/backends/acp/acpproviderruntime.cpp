#include "backends/acp/acpproviderruntime.h"

#include <QDir>
#include <QFileInfo>

namespace kestrune {

QString ACPProviderRuntimeError::errorDescription() const
{
    return QStringLiteral("ACP provider ") + providerID
           + QStringLiteral(" cannot be launched as a managed process.");
}

QString ACPProviderRuntimeFailure::errorDescription() const
{
    return std::visit(
        [](const auto &error) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>,
                                         ACPMCPTemplateResolutionError>)
                return kestrune::errorDescription(error);
            else
                return error.errorDescription();
        },
        value);
}

// The path with every symbolic link resolved; a folder that does not exist keeps its clean path.
static QString resolvingSymbolicLinks(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

std::expected<ACPResolvedProviderRuntime, ACPProviderRuntimeFailure>
ACPProviderRuntime::resolveManagedProcess(const ACPProviderRuntimeContext &context) const
{
    if (!m_provider.endpointModes.contains(ACPProviderDefinition::EndpointMode::managedProcess))
        return std::unexpected(
            ACPProviderRuntimeFailure{ACPProviderRuntimeError{m_provider.id.rawValue}});

    const ACPLaunchResolutionContext resolution{
        context.binaryPath,
        resolvingSymbolicLinks(context.worktreeURL),
        context.configuredWorkingDirectory,
        context.port,
        context.baseURL,
        context.mcpURL,
        context.mcpBridgeExecutablePath,
        context.settings,
        context.baseEnvironment,
    };
    std::expected<ACPResolvedLaunch, ACPLaunchTemplateResolutionError> launch
        = ACPLaunchTemplateResolver::resolve(m_provider, resolution);
    if (!launch)
        return std::unexpected(ACPProviderRuntimeFailure{launch.error()});
    std::expected<ACPMCPDescriptor, ACPMCPTemplateResolutionError> mcp
        = ACPMCPTemplateResolver::resolve(m_provider.mcp, resolution);
    if (!mcp)
        return std::unexpected(ACPProviderRuntimeFailure{mcp.error()});
    return ACPResolvedProviderRuntime{std::move(*launch), std::move(*mcp)};
}

} // namespace kestrune
