#pragma once

#include "backends/acp/acplaunchtemplateresolver.h"
#include "backends/acp/acpmcptemplateresolver.h"

#include <expected>
#include <variant>

namespace kestrune {

// The facts about the current chat that a managed-process start needs; built per start.
struct ACPProviderRuntimeContext
{
    QString binaryPath;
    QString worktreeURL; // the chat's worktree folder
    std::optional<QString> configuredWorkingDirectory;
    std::optional<qint64> port;
    std::optional<QString> baseURL;
    std::optional<QString> mcpURL;
    std::optional<QString> mcpBridgeExecutablePath;
    QMap<QString, QString> settings;
    QProcessEnvironment baseEnvironment;
};

struct ACPResolvedProviderRuntime
{
    ACPResolvedLaunch launch;
    ACPMCPDescriptor mcp;
    bool operator==(const ACPResolvedProviderRuntime &) const = default;
};

// The definition lists no managed-process endpoint.
struct ACPProviderRuntimeError
{
    QString providerID;
    // "ACP provider <id> cannot be launched as a managed process."
    QString errorDescription() const;
    bool operator==(const ACPProviderRuntimeError &) const = default;
};

// Why a start could not be resolved, in the order the steps fail.
struct ACPProviderRuntimeFailure
{
    std::variant<ACPProviderRuntimeError, ACPLaunchTemplateResolutionError,
                 ACPMCPTemplateResolutionError>
        value;
    QString errorDescription() const;
    bool operator==(const ACPProviderRuntimeFailure &) const = default;
};

// Binds one provider definition to the template resolvers: which process to start for the agent
// and how it reaches the application's tool server. Only managed processes have a runtime.
// An immutable value; any thread.
class ACPProviderRuntime
{
public:
    explicit ACPProviderRuntime(ACPProviderDefinition provider)
        : m_provider(std::move(provider))
    {
    }

    const ACPProviderDefinition &provider() const { return m_provider; }

    // The child's environment is the base one overlaid by the template's non-empty values; the
    // tool-server entry's environment stays in the descriptor.
    std::expected<ACPResolvedProviderRuntime, ACPProviderRuntimeFailure>
    resolveManagedProcess(const ACPProviderRuntimeContext &context) const;

private:
    ACPProviderDefinition m_provider;
};

} // namespace kestrune
