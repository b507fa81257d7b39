#pragma once

#include "agent/runtime/agentexecutableidentifier.h"

#include <QProcessEnvironment>
#include <QString>

#include <expected>

namespace kestrune {

// A verified agent tool: where it is, the version it reported and the environment under which
// it answered. Agent tools are launched only through such a value.
struct ResolvedAgentExecutable
{
    AgentExecutableIdentifier provider = AgentExecutableIdentifier::claudeCode;
    QString invocationPath; // exactly the candidate path that passed, links not resolved
    QString version;
    QProcessEnvironment launchEnvironment;

    bool operator==(const ResolvedAgentExecutable &) const = default;
};

enum class AgentExecutableResolutionPolicy { useCache, forceRefresh };

// noVerifiedExecutable(provider:): no candidate of the tool passed. The wording for users is
// the caller's.
struct AgentExecutableResolutionError
{
    AgentExecutableIdentifier provider = AgentExecutableIdentifier::claudeCode;
    bool operator==(const AgentExecutableResolutionError &) const = default;
};

using AgentExecutableResolution =
    std::expected<ResolvedAgentExecutable, AgentExecutableResolutionError>;

} // namespace kestrune
