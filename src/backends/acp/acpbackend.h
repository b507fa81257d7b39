#pragma once

#include "agent/runtime/agentbackend.h"
#include "agent/runtime/agentterminationbarrier.h"
#include "agent/runtime/resolvedagentexecutable.h"
#include "backends/acp/acpeventmapper.h"
#include "backends/acp/acpmcpdescriptor.h"
#include "backends/acp/acppromptsteeringcoordinator.h"
#include "backends/acp/acpproviderdefinition.h"
#include "backends/acp/acpproviderruntime.h"
#include "backends/acp/acptransporting.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QSet>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

class AgentBinaryResolver;

// The agent backend for agents that speak the Agent Client Protocol over their standard input
// and output (OpenCode, Cursor, Grok and definitions of the same shape). One backend serves one
// chat: it launches one agent process at a time from the provider definition, brings the ACP
// session up (initialize, authenticate, session/new or session/resume), sends prompts, holding
// those that arrive during a turn, and turns everything the agent sends into stream events.
// Provider-specific behaviour is chosen by the definition's id ("opencode", "cursor", "grok").
//
// Threads: start() blocks its caller while the handshake runs on a thread of its own; inbound
// messages and the exit report arrive on the transport's thread, one at a time; the other
// members run on the caller's thread. One non-recursive lock guards every variable field; it is
// never held while sending, starting or stopping a transport, waiting, or handing out events.
// Callbacks hold the backend weakly. Make it with create().
class ACPBackend final : public AgentBackend,
                         public AgentBackgroundProcessReporting,
                         public AgentTerminationAwaiting,
                         public std::enable_shared_from_this<ACPBackend>
{
public:
    using TransportFactory = std::function<std::shared_ptr<ACPTransporting>()>;
    using ProviderPrerequisites = std::function<std::expected<void, AgentError>(
        const AgentBackendConfiguration &configuration, const QString &binaryPath)>;

    // What the injecting constructor takes instead of building it.
    struct Collaborators
    {
        std::optional<QString> binaryPath; // a fixed executable; none: looked up by name
        TransportFactory transportFactory; // empty: the standard stdio transport
        ProviderPrerequisites providerPrerequisites; // empty: nothing to check
        std::optional<double> turnInactivityTimeout; // none: from the environment
        double handshakeTimeoutSeconds = 30; // how long start() waits for the session
    };

    // Images travel base64-encoded inside one JSON line; bigger ones are refused.
    static constexpr qint64 maximumImageAttachmentBytes = 20 * 1024 * 1024;

    // The executable is the resolved one when given, else the resolver's answer for the
    // primary binary name at each start.
    static std::shared_ptr<ACPBackend>
    create(ACPProviderDefinition provider,
           std::optional<ResolvedAgentExecutable> resolvedExecutable = std::nullopt,
           std::shared_ptr<AgentBinaryResolver> binaryResolver = nullptr,
           bool optimizedTrackingEnabled = true);
    static std::shared_ptr<ACPBackend> create(ACPProviderDefinition provider,
                                              Collaborators collaborators);
    ~ACPBackend() override;

    // AgentBackend
    QString displayName() const override { return m_displayName; }
    QString providerID() const override { return m_provider.id.rawValue; }
    bool supportsSilentSessionResume() const override;
    bool didFallBackToNewSessionOnLastStart() const override;
    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override;
    QSet<QString> hiddenToolNames() const override { return {}; }
    bool queuesPromptsWhileRunning() const override;
    std::expected<AgentEventStream, AgentError>
    start(AgentBackendConfiguration configuration) override;
    std::expected<void, AgentError> send(AgentBackendCommand command) override;
    void interrupt() override;
    void terminate() override;
    PermissionAction
    classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &request) override;
    SessionError::Kind classifyError(const AgentStreamEvent::StreamError &error) override;
    bool isCompactionCommand(const QString &text,
                             const QList<AgentAttachment> &attachments) const override;

    // AgentBackgroundProcessReporting
    std::shared_ptr<AgentBackgroundProcessMonitor> backgroundProcessMonitor() const override
    {
        return m_backgroundProcessMonitor;
    }
    // AgentTerminationAwaiting: the exits of every transport this backend stopped.
    std::optional<AgentTerminationFailure> terminationFailure() const override;
    QFuture<void> waitForTermination() override;

    double turnInactivityTimeout() const { return m_turnInactivityTimeout; }

    // Launch settings: what the provider's launch template reads as "${settings.<key>}".
    QMap<QString, QString> providerSettings(const AgentBackendConfiguration &configuration) const;
    static QMap<QString, QString>
    openCodeProviderSettings(const AgentBackendConfiguration &configuration);
    // OPENCODE_CONFIG_CONTENT: compact, keys sorted, every "/" written "\/".
    static std::optional<QString> openCodeConfigContent(const std::optional<QString> &model,
                                                        const std::optional<QString> &effort,
                                                        const std::optional<QString> &permissionMode);
    // One effect per OpenCode tool ("bash" for the shell), the form OpenCode accepts.
    static QJsonObject openCodePermissions(const QString &permissionMode);
    static std::optional<std::pair<QString, QString>> splitProviderModelID(const QString &modelID);
    static QString grokApprovalFlag(const std::optional<QString> &permissionMode);
    static QString cursorBackendModelIDFallback(const QString &model,
                                                const std::optional<QString> &effort);
    // The "mcpServers" entries of session set-up.
    static QJsonArray mcpServerConfig(const ACPMCPDescriptor &descriptor);
    static QString primaryBinaryName(const ACPProviderDefinition &provider);
    // KESTRUNE_ACP_TURN_INACTIVITY_TIMEOUT in seconds, else 600.
    static double turnInactivityTimeoutFromEnvironment(const QProcessEnvironment &environment);

    // Prompt preparation.
    struct PreparedMessage
    {
        QString message;
        QJsonArray images;          // ACP image content blocks
        QStringList oversizedImages; // paths of images over the size limit, left out
    };
    static PreparedMessage prepareMessage(const QString &text,
                                          const QList<AgentAttachment> &attachments);
    static bool isOrderedMultiStepPrompt(const QString &text);
    static std::optional<QString> orderedTaskClause(const QString &text, const QString &marker);
    static std::optional<QJsonArray> openCodeBootstrapTasks(const QString &text);

    // Error texts and codes.
    static bool isMethodNotFound(const AgentError &error);
    static std::optional<QString> normalizedErrorMessage(const std::optional<QString> &text);
    static QString promptErrorMessage(const QJsonObject &error);
    static std::optional<QString> promptErrorCode(const QJsonObject &error, const QString &message);
    static bool isUsageLimitMessage(const QString &text);

    // Cursor task bridge helpers.
    static std::optional<QString> balancedJSONObject(const QString &text);
    static std::optional<QJsonArray> cursorTaskBridgeTasks(const QString &command);
    static QString normalizedCursorTodoStatus(const std::optional<QString> &status);
    static bool isCursorInternalStreamError(const QString &text);
    static bool isCursorTimestampEnvelope(const QString &text);

private:
    using ResponseHandler
        = std::function<void(std::optional<QJsonValue> result, std::optional<QJsonObject> error)>;
    using RequestResult = std::expected<std::optional<QJsonValue>, AgentError>;
    struct HandshakeRun;

    ACPBackend(ACPProviderDefinition provider, Collaborators collaborators,
               std::function<std::optional<QString>()> resolveExecutable,
               bool optimizedTrackingEnabled);

    bool isProvider(const char16_t *id) const { return m_provider.id.rawValue == id; }
    std::optional<QString> effectiveSystemPrompt(const AgentBackendConfiguration &configuration) const;
    bool shouldAttemptSessionResume(const QString &resumeID) const;
    std::expected<void, AgentError> startTransport(const QString &binaryPath,
                                                   const AgentBackendConfiguration &configuration);
    std::expected<ACPResolvedProviderRuntime, AgentError>
    resolveProviderRuntime(const QString &binaryPath,
                           const AgentBackendConfiguration &configuration) const;
    void trackTermination(const std::shared_ptr<ACPTransporting> &transport);
    void yield(const AgentStreamEvent &event);
    void yield(const QList<AgentStreamEvent> &events);

    // Handshake and session set-up.
    bool performBlockingHandshake(const AgentBackendConfiguration &configuration,
                                  const AgentEventStream &stream);
    static void runHandshake(std::weak_ptr<ACPBackend> weak, AgentBackendConfiguration configuration,
                             std::shared_ptr<HandshakeRun> run);
    std::expected<QString, AgentError> handshakeBody(const AgentBackendConfiguration &configuration);
    void teardownAfterHandshakeFailure(const AgentEventStream &stream);
    std::expected<void, AgentError> sendInitialize();
    std::expected<void, AgentError> sendAuthenticationIfNeeded();
    std::expected<QString, AgentError> sendSessionSetup(const AgentBackendConfiguration &configuration);
    std::expected<QString, AgentError> sendSessionNew(const QJsonArray &mcpServers, const QString &cwd);
    std::expected<QString, AgentError> resumePreservingThread(const QString &resumeID,
                                                              const QJsonArray &mcpServers,
                                                              const QString &cwd);
    void emitHandshakeFailure(const AgentEventStream &stream, const QString &message);

    // Request plumbing.
    RequestResult sendRequest(const QString &method, const QJsonObject &params);
    std::expected<void, AgentError> sendNotification(const QString &method,
                                                     const QJsonObject &params);
    std::expected<void, AgentError> sendServerRequestResult(qint64 id, const QJsonObject &result);
    std::expected<void, AgentError> sendServerRequestError(qint64 id, int code,
                                                           const QString &message);
    std::expected<void, AgentError> sendOnTransport(const QJsonObject &message);
    void handleServerRequest(qint64 id, const QString &method, const QJsonObject &params);
    void failAwaitedResponses(const QString &message);

    // Incoming messages.
    void handleMessage(const QJsonObject &message);
    void handleNotification(const QString &method, const QJsonObject &params);
    void handleSessionUpdate(const QJsonObject &params);
    bool shouldSuppressCompactionUpdate(const QJsonObject &update);
    bool shouldSuppressCursorTodoUpdate(const QJsonObject &update);
    bool shouldSuppressCursorInternalStreamError(const QJsonObject &update) const;
    bool shouldSuppressCursorTimestampEnvelope(const QJsonObject &update) const;
    void publishCursorTaskBridgeUpdateIfNeeded(const QJsonObject &update);
    void handleCursorUpdateTodos(qint64 id, const QJsonObject &params);
    void emitTaskSnapshot(const QString &id, const QJsonArray &tasks);
    void handleTermination(qint32 exitCode, const ACPTransporting *transport);
    void emitRecoveryFailure(std::optional<qint32> exitCode);

    // Prompts.
    bool routePromptWhileRunningIfNeeded(const ACPPendingPrompt &prompt);
    std::expected<void, AgentError> sendPromptNext(const ACPPendingPrompt &prompt);
    std::expected<void, AgentError> sendPromptNow(const QString &text,
                                                  const QList<AgentAttachment> &attachments);
    void handlePromptResponse(qint64 requestID, bool isCompaction, const QString &sessionID,
                              const std::optional<QJsonValue> &result,
                              const std::optional<QJsonObject> &error);
    void cancelQueuedPrompt(const QUuid &messageID);
    std::optional<ACPPendingPrompt> drainQueueAfterTurnEnded(ACPTurnOutcome outcome);
    bool sendNextQueuedPromptIfNeeded(const std::optional<QString> &stopReason,
                                      const QString &sessionID);
    void failActivePromptsForUnsupportedSteering(const QString &sessionID);

    // Permissions.
    void handlePermissionRequest(qint64 id, const QJsonObject &params);
    std::expected<void, AgentError> respondToPermission(const QString &requestID, bool allowed);
    void cancelPendingPermissionRequests();

    // Fixed at construction.
    const std::shared_ptr<AgentBackgroundProcessMonitor> m_backgroundProcessMonitor;
    const QString m_displayName;
    const std::function<std::optional<QString>()> m_resolveExecutable;
    const TransportFactory m_transportFactory;
    const ACPProviderDefinition m_provider;
    const ACPProviderRuntime m_acpRuntime;
    const ProviderPrerequisites m_providerPrerequisites;
    const double m_turnInactivityTimeout;
    const double m_handshakeTimeoutSeconds;

    // Guards every field below it.
    mutable std::mutex m_lock;
    std::shared_ptr<ACPTransporting> m_transport;
    AgentEventStream m_eventContinuation;
    ACPEventMapper m_mapper; // used only under the lock
    quint64 m_runGeneration = 0; // advanced by every start and terminate
    qint64 m_nextRequestID = 0;
    QHash<qint64, ResponseHandler> m_pendingResponses;
    QSet<qint64> m_awaitedResponseIDs;
    std::optional<QString> m_acpSessionID;
    bool m_didFallBackFromResumeToNewSession = false;
    QMap<qint64, QJsonArray> m_pendingPermissionOptions;
    // Permission requests whose tool was positively identified as one of the app's own.
    QSet<QString> m_appToolPermissionRequestIDs;
    ACPPromptSteeringCoordinator m_promptCoordinator;
    ACPMCPDescriptor m_acpMCPDescriptor;
    bool m_hasInjectedSystemPrompt = false;
    std::optional<QString> m_systemPromptAppend;
    bool m_isSuppressingCompactionOutput = false;
    QSet<QString> m_suppressedCompactionMessageIDs;
    QSet<QString> m_suppressedCompactionToolCallIDs;
    QSet<QString> m_suppressedCursorTodoToolCallIDs;
    QSet<QString> m_publishedCursorTaskBridgeToolCallIDs;
    bool m_receivedTurnResult = true;
    bool m_permissionDeniedInTurn = false;
    std::optional<AgentBackendConfiguration> m_configuration;
    std::optional<QString> m_binaryPath;
    bool m_intentionallyTerminating = false;
    bool m_suppressResumeReplayUpdates = false;
    bool m_advertisedSessionLoad = false;
    bool m_advertisedSessionResume = false;

    AgentTerminationBarrier m_terminationBarrier;
};

} // namespace kestrune
