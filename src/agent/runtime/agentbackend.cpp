#include "agent/runtime/agentbackend.h"

namespace kestrune {

std::optional<QList<AgentMessage>> AgentSessionHistoryProvider::loadMessages(const QString &,
                                                                             const QString &)
{
    return std::nullopt;
}

std::optional<int> AgentSessionHistoryProvider::lastAssistantTokenUsage(const QString &,
                                                                        const QString &)
{
    return std::nullopt;
}

bool AgentBackend::requiresRestartForModelOrEffortChange(const AgentBackendConfiguration &,
                                                         const AgentBackendConfiguration &) const
{
    return restartsForModelOrEffortChanges();
}

// The defaults read the display name before their first suspension, so the backend need not
// outlive the returned task.
QCoro::Task<std::expected<GeneratedText, AgentError>> AgentBackend::generateCommitMessage(
    QString, std::optional<QString>, std::optional<QString>, QString, QString)
{
    co_return std::unexpected(AgentError{
        AgentError::CommitGenerationFailed{QStringLiteral("Not supported by ") + displayName()}});
}

QCoro::Task<std::expected<GeneratedText, AgentError>> AgentBackend::generatePRDescription(
    QString, QString, QString, QString, std::optional<QString>, std::optional<QString>)
{
    co_return std::unexpected(AgentError{AgentError::CommitGenerationFailed{
        QStringLiteral("PR description generation not supported by ") + displayName()}});
}

QCoro::Task<void> AgentBackend::refreshEffortSupport(std::optional<QString>)
{
    co_return;
}

QCoro::Task<void> AgentBackend::warmModelCatalog()
{
    co_return;
}

std::optional<QString> AgentBackend::commitModel() const
{
    const std::optional<ModelOption> option = defaultModelOption();
    return option ? std::optional(option->id) : std::nullopt;
}

QCoro::Task<std::optional<AgentStreamEvent::ContextSnapshot>>
AgentBackend::probeContextSnapshot(QString, std::optional<QString>, QString)
{
    co_return std::nullopt;
}

} // namespace kestrune
