#include "session/agentbackendstartsignature.h"

namespace kestrune {

QList<AgentBackendStartSignature::Field>
AgentBackendStartSignature::changedFields(
    const std::optional<AgentBackendStartSignature> &previous) const
{
    if (!previous) {
        const std::vector<Field> all = allCases<Field>();
        return QList<Field>(all.begin(), all.end());
    }
    QList<Field> changed;
    const auto note = [&changed](bool differs, Field field) {
        if (differs)
            changed.append(field);
    };
    note(backend != previous->backend, Field::backend);
    note(sessionID != previous->sessionID, Field::sessionID);
    note(mcpServerURL != previous->mcpServerURL, Field::mcpServerURL);
    note(mcpBridgeExecutablePath != previous->mcpBridgeExecutablePath,
         Field::mcpBridgeExecutablePath);
    note(model != previous->model, Field::model);
    note(effort != previous->effort, Field::effort);
    note(permissionMode != previous->permissionMode, Field::permissionMode);
    note(systemPromptAppend != previous->systemPromptAppend, Field::systemPromptAppend);
    return changed;
}

} // namespace kestrune
