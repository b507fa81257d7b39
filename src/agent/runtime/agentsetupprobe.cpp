#include "agent/runtime/agentsetupprobe.h"

#include "agent/runtime/agentbinaryresolver.h"

namespace kestrune {

AgentSetupProbe::AgentSetupProbe(ResolveExecutable resolveExecutable)
    : m_resolveExecutable(std::move(resolveExecutable))
{}

QList<AgentSetupStatus> AgentSetupProbe::probe(const QList<AgentSetupSpec> &specs) const
{
    QList<AgentSetupStatus> statuses;
    for (const AgentSetupSpec &spec : specs) {
        const std::optional<QString> path = m_resolveExecutable(spec.executableName);
        statuses.append({spec.id,
                         path ? AgentSetupState::installed : AgentSetupState::notInstalled, path,
                         AgentSignInState::unknown});
    }
    return statuses;
}

std::optional<QString> AgentSetupProbe::resolveExecutablePath(const QString &executableName)
{
    static const std::shared_ptr<AgentBinaryResolver> shared = AgentBinaryResolver::create();
    return shared->resolve(executableName, QProcessEnvironment::systemEnvironment());
}

} // namespace kestrune
