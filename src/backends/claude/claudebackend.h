#pragma once

#include "agent/runtime/agentbackend.h"
#include "agent/runtime/agentterminationbarrier.h"
#include "agent/runtime/resolvedagentexecutable.h"
#include "backends/claude/agentprocess.h"
#include "backends/claude/claudemodelcatalogcache.h"
#include "backends/claude/claudeturncostledger.h"
#include "chat/modelcatalog.h"

#include <QFuture>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune {

class AgentBinaryResolver;

// The backend of the Claude Code tool: one long-lived `claude` child per chat, spoken to in
// stream-json lines. Every child belongs to a generation; events and ends of older generations
// are dropped, so a stopped or replaced child never touches its successor. A result turns the
// tool's running cost total into the turn's cost. A child whose output ends before its turn's
// result is started again on the same provider session, up to three times in a row; then the
// session gets one error and the end of its stream.
//
// Child events are handled on the child's own thread; recoveries run on the process-wide queue
// "net.kestrune.agent.claude.recovery". The lifecycle lock serialises start, terminate and a
// recovery; the state lock guards the rest and is held while an event is handed to the session,
// so events keep their order relative to the state changes they cause. Lock order: lifecycle,
// state, the termination barrier's. Any thread may call the members. Make it with create().
class ClaudeBackend final : public AgentBackend,
                            public AgentTerminationAwaiting,
                            public AgentBackgroundProcessReporting,
                            public std::enable_shared_from_this<ClaudeBackend>
{
public:
    using ProcessFactory
        = std::function<std::shared_ptr<AgentProcessing>(const AgentProcessConfiguration &)>;
    using CatalogProvider = std::function<std::optional<ModelCatalog>()>;

    static constexpr int maximumRecoveryAttempts = 3;
    static constexpr double modelProbeTimeoutSeconds = 20;

    static std::shared_ptr<ClaudeBackend>
    create(std::optional<ResolvedAgentExecutable> resolvedExecutable = std::nullopt,
           std::shared_ptr<AgentBinaryResolver> binaryResolver = nullptr,
           std::optional<ModelCatalog> catalog = std::nullopt, CatalogProvider catalogProvider = {},
           std::shared_ptr<ClaudeModelCatalogCache> modelCache = ClaudeModelCatalogCache::shared(),
           bool optimizedTrackingEnabled = true);

    // Replaces how children are made (tests hand in fakes). Call before the first start.
    void setProcessFactory(ProcessFactory factory) { m_processFactory = std::move(factory); }

    QString displayName() const override { return QStringLiteral("Claude Code"); }
    QString providerID() const override { return QStringLiteral("claude"); }
    bool supportsSilentSessionResume() const override;
    bool didFallBackToNewSessionOnLastStart() const override { return false; }
    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override;
    QSet<QString> hiddenToolNames() const override;
    bool queuesPromptsWhileRunning() const override { return false; }
    bool restartsForModelOrEffortChanges() const override { return false; }
    bool requiresRestartForModelOrEffortChange(const AgentBackendConfiguration &,
                                               const AgentBackendConfiguration &) const override
    {
        return false;
    }

    std::expected<AgentEventStream, AgentError> start(AgentBackendConfiguration configuration) override;
    std::expected<void, AgentError> send(AgentBackendCommand command) override;
    void interrupt() override;
    void terminate() override;
    PermissionAction
    classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &request) override;
    SessionError::Kind classifyError(const AgentStreamEvent::StreamError &error) override;
    bool isCompactionCommand(const QString &text,
                             const QList<AgentAttachment> &attachments) const override;
    static QList<AgentStreamEvent::StructuredQuestion>
    parseStructuredQuestions(const AgentJSONValue::Object &input);

    QList<EffortLevel> supportedEffortLevels(const std::optional<QString> &model) const override;
    std::optional<EffortLevel> defaultEffortLevel(const std::optional<QString> &model) const override;
    QList<ModelOption> availableModels() const override;
    std::optional<ModelOption> defaultModelOption() const override;
    std::optional<QString> commitModel() const override;
    std::optional<std::pair<QString, std::optional<QString>>>
    catalogDefault(AgentRole role) const override;
    // Whether the catalog gives the model (bracket suffix ignored) the one-million-token context.
    bool supportsOneMillionContext(const QString &model) const;

    // Fill the shared model cache from the resolved tool (or the one the resolver finds); the
    // first returns at once, the second's future finishes once the probe it started is done.
    static void prewarmSharedModelCatalog(const std::optional<ResolvedAgentExecutable> &resolvedExecutable,
                                          const std::shared_ptr<AgentBinaryResolver> &binaryResolver);
    static QFuture<void> warmSharedModelCatalog(const std::optional<ResolvedAgentExecutable> &resolvedExecutable,
                                                const std::shared_ptr<AgentBinaryResolver> &binaryResolver);

    std::optional<AgentTerminationFailure> terminationFailure() const override;
    QFuture<void> waitForTermination() override;
    std::shared_ptr<AgentBackgroundProcessMonitor> backgroundProcessMonitor() const override
    {
        return m_backgroundProcessMonitor;
    }

    // The cost ledger's state, for tests.
    ClaudeTurnCostLedger turnCostLedger() const;

private:
    ClaudeBackend(std::optional<ResolvedAgentExecutable> resolvedExecutable,
                  std::shared_ptr<AgentBinaryResolver> binaryResolver,
                  std::optional<ModelCatalog> catalog, CatalogProvider catalogProvider,
                  std::shared_ptr<ClaudeModelCatalogCache> modelCache,
                  bool optimizedTrackingEnabled);

    // Lifecycle.
    std::expected<AgentEventStream, AgentError>
    startProcessLifecycle(AgentBackendConfiguration configuration);
    std::expected<std::shared_ptr<AgentProcessing>, AgentError>
    startProcess(const AgentProcessConfiguration &configuration, quint64 generation);
    void terminateProcessLifecycle();
    void consumeProcessEvent(AgentStreamEvent event, const std::weak_ptr<AgentProcessing> &from,
                             quint64 generation);
    // With the state lock held; the child to stop, if any.
    std::shared_ptr<AgentProcessing> handleProcessEvent(AgentStreamEvent event, quint64 generation);
    void trackTermination(const std::shared_ptr<AgentProcessing> &process);

    // Recovery.
    void handleProcessStreamEnded(quint64 generation);
    void recoverProcessLifecycle(quint64 expectedGeneration);
    void emitRecoveryFailure();

    // Models.
    std::optional<ModelCatalog> currentCatalog() const;
    std::optional<ModelCatalog::Provider> catalogProvider() const;
    std::optional<ClaudeCLIModelInfo> cliModel(const std::optional<QString> &model) const;

    const std::optional<QString> m_binaryPathOverride;
    const std::optional<QString> m_cliVersion;
    const std::shared_ptr<AgentBinaryResolver> m_binaryResolver;
    const std::optional<ModelCatalog> m_injectedCatalog;
    const CatalogProvider m_catalogProvider;
    const std::shared_ptr<ClaudeModelCatalogCache> m_modelCache;
    const std::shared_ptr<AgentBackgroundProcessMonitor> m_backgroundProcessMonitor;
    ProcessFactory m_processFactory;

    std::mutex m_processLifecycleLock;
    mutable std::mutex m_lock; // guards the fields below
    std::shared_ptr<AgentProcessing> m_process;
    AgentEventStream m_eventContinuation;
    std::optional<AgentBackendConfiguration> m_configuration;
    std::optional<AgentProcessConfiguration> m_processConfiguration;
    std::optional<QString> m_sessionID;
    bool m_receivedResult = false;
    int m_recoveryAttempts = 0;
    bool m_recoveryInFlight = false;
    quint64 m_currentProcessGeneration = 0;
    ClaudeTurnCostLedger m_turnCostLedger;

    std::atomic<bool> m_intentionallyTerminating = false;
    AgentTerminationBarrier m_terminationBarrier;
};

} // namespace kestrune
