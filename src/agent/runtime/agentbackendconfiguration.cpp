#include "agent/runtime/agentbackendconfiguration.h"

namespace kestrune {

template<typename Field>
static AgentBackendConfiguration replacing(AgentBackendConfiguration copy,
                                           Field AgentBackendConfiguration::*field, Field value)
{
    copy.*field = std::move(value);
    return copy;
}

AgentBackendConfiguration
AgentBackendConfiguration::withSessionID(std::optional<QString> value) const
{
    return replacing(*this, &AgentBackendConfiguration::sessionID, std::move(value));
}

AgentBackendConfiguration
AgentBackendConfiguration::withSessionLog(std::shared_ptr<SessionLifecycleLog> value) const
{
    return replacing(*this, &AgentBackendConfiguration::sessionLog, std::move(value));
}

AgentBackendConfiguration AgentBackendConfiguration::withModel(std::optional<QString> value) const
{
    return replacing(*this, &AgentBackendConfiguration::model, std::move(value));
}

AgentBackendConfiguration AgentBackendConfiguration::withEffort(std::optional<QString> value) const
{
    return replacing(*this, &AgentBackendConfiguration::effort, std::move(value));
}

AgentBackendConfiguration
AgentBackendConfiguration::withPermissionMode(std::optional<QString> value) const
{
    return replacing(*this, &AgentBackendConfiguration::permissionMode, std::move(value));
}

AgentBackendConfiguration
AgentBackendConfiguration::withSystemPromptAppend(std::optional<QString> value) const
{
    return replacing(*this, &AgentBackendConfiguration::systemPromptAppend, std::move(value));
}

AgentBackendConfiguration
AgentBackendConfiguration::withContinuationPolicy(AgentSessionContinuationPolicy value) const
{
    return replacing(*this, &AgentBackendConfiguration::continuationPolicy, value);
}

} // namespace kestrune
