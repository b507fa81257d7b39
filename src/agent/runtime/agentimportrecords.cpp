#include "agent/runtime/agentimportrecords.h"

namespace kestrune {

bool AgentImportDiscovery::isComplete() const
{
    return std::none_of(diagnostics.cbegin(), diagnostics.cend(), [](const auto &diagnostic) {
        return diagnostic.kind == AgentImportDiagnostic::Kind::incomplete;
    });
}

QString AgentConversationImportError::errorDescription() const
{
    switch (kind) {
    case Kind::tooLarge:
        return QStringLiteral("This conversation exceeds the supported import size.");
    case Kind::timeout:
        return QStringLiteral("The provider timed out. Try again.");
    case Kind::cancelled:
        return QStringLiteral("Import cancelled.");
    default:
        return message;
    }
}

namespace AgentModelReconciler {

std::optional<ModelOption> reconciledModel(const std::optional<ModelOption> &candidate,
                                           const QList<ModelOption> &agentModels,
                                           const std::optional<ModelOption> &agentDefault)
{
    if (!candidate)
        return agentDefault;
    if (agentModels.isEmpty() || modelBelongsToAgent(candidate->id, agentModels))
        return candidate;
    return agentDefault;
}

bool modelBelongsToAgent(const QString &model, const QList<ModelOption> &agentModels)
{
    return std::any_of(agentModels.cbegin(), agentModels.cend(),
                       [&model](const ModelOption &option) { return option.id == model; });
}

} // namespace AgentModelReconciler

} // namespace kestrune
