#pragma once

#include "agent/runtime/agentbackend.h"
#include "agent/runtime/agentterminationbarrier.h"
#include "agent/runtime/resolvedagentexecutable.h"
#include "backends/codex/codexappserverclient.h"
#include "backends/codex/codexappservereventmapper.h"
#include "backends/codex/codexappservertransporting.h"
#include "backends/codex/codexsessionhistoryprovider.h"
#include "core/serialqueue.h"

#include <QHash>
#include <QMap>
#include <QJsonArray>
#include <QJsonObject>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace kestrune {

class AgentBinaryResolver;

// The agent backend that drives `codex app-server` over JSON-RPC: one root thread per chat,
// turns started, steered and interrupted on it, the server's approval, question, tool and
// elicitation requests turned into session events or answered directly.
//
// Threads: start() blocks its caller for the handshake and the thread request; notifications,
// server requests and the exit arrive on the transport's reading thread; turn requests run one
// at a time on a serial queue of the backend's own, never on the reading thread (a request
// there could not receive its response). One lock (`m_stateLock`) guards every variable field
// and the resume buffer; it is never held while a request is sent or a transport started or
// stopped. Every transport belongs to one generation: whatever a callback or an in-flight
// request of another generation brings is dropped. Callbacks and queued work hold the backend
// weakly. Make it with create().
class CodexBackend final : public AgentBackend,
                           public AgentBackgroundProcessReporting,
                           public AgentTerminationAwaiting,
                           public AgentSubagentStopping,
                           public std::enable_shared_from_this<CodexBackend>
{
public:
    using TransportFactory = CodexAppServerClient::TransportFactory;
    using ResumeInspector = std::function<CodexResumeInspection(const QString &threadID)>;

    struct Collaborators
    {
        std::shared_ptr<AgentBinaryResolver> binaryResolver;
        std::optional<QString> binaryPathOverride;
        TransportFactory transportFactory;          // empty: the real transport
        TransportFactory auxiliaryTransportFactory; // history reads; empty: the real transport
        ResumeInspector resumeInspection;           // empty: the rollouts under ~/.codex/sessions
    };

    // The executable is the resolved one when given, else "codex" found by the resolver.
    static std::shared_ptr<CodexBackend>
    create(std::optional<ResolvedAgentExecutable> resolvedExecutable,
           std::shared_ptr<AgentBinaryResolver> binaryResolver, bool optimizedTrackingEnabled = true);
    static std::shared_ptr<CodexBackend> create(Collaborators collaborators);
    ~CodexBackend() override;

    // AgentBackend
    QString displayName() const override { return QStringLiteral("Codex"); }
    QString providerID() const override { return QStringLiteral("codex"); }
    bool supportsSilentSessionResume() const override;
    bool didFallBackToNewSessionOnLastStart() const override { return false; }
    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override;
    QSet<QString> hiddenToolNames() const override { return {}; }
    std::expected<AgentEventStream, AgentError>
    start(AgentBackendConfiguration configuration) override;
    std::expected<void, AgentError> send(AgentBackendCommand command) override;
    void interrupt() override;
    void terminate() override;
    PermissionAction
    classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &request) override;
    SessionError::Kind classifyError(const AgentStreamEvent::StreamError &error) override;
    std::shared_ptr<AgentSessionHistoryProvider> historyProvider() const override
    {
        return m_historyProvider;
    }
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
    // AgentSubagentStopping: interrupts the running turns of those child threads.
    void stopSubagents(const QStringList &ids) override;

    // Recoveries allowed between two completed turns; the next unexpected exit is reported.
    static constexpr int maximumRecoveryAttempts = 3;

    // Request bodies, pure.
    static QJsonObject threadParams(const AgentBackendConfiguration &configuration,
                                    const QString &permissionMode,
                                    const std::optional<QString> &threadID,
                                    bool includeDynamicTools, bool excludeTurns);
    static QJsonObject sandboxPolicy(const QString &permissionMode,
                                     const AgentBackendConfiguration &configuration);
    static QJsonArray turnInput(const QString &text, const QList<AgentAttachment> &attachments);
    static QJsonObject dynamicToolPayload(const DynamicToolSpec &spec);
    static bool isMultiSelectQuestion(const AgentJSONValue::Object &question);
    static QJsonObject userInputResponse(const AgentJSONValue::Object &input,
                                         const QList<QJsonObject> &questions);

private:
    struct RequestContext
    {
        struct PermissionsApproval { QJsonObject params; };
        struct UserInput { QList<QJsonObject> questions; };
        struct CommandApproval {};
        struct FileChangeApproval {};
        std::variant<PermissionsApproval, UserInput, CommandApproval, FileChangeApproval> value;
    };
    using Transport = std::shared_ptr<CodexAppServerTransporting>;
    using ThreadResult = std::expected<QJsonObject, CodexAppServerError>;

    explicit CodexBackend(Collaborators collaborators);

    // Lifecycle and threads (codexbackend.cpp).
    std::expected<QString, AgentError> resolveExecutable() const;
    std::expected<void, CodexAppServerError>
    startTransport(const Transport &transport, const QString &binaryPath,
                   const AgentBackendConfiguration &configuration, quint64 generation);
    bool isCurrent(quint64 generation) const;
    CodexAppServerError superseded() const;
    ThreadResult request(const Transport &transport, quint64 generation, const QString &method,
                         const QJsonObject &params);
    ThreadResult startOrResumeThread(const Transport &transport,
                                     const AgentBackendConfiguration &configuration,
                                     quint64 generation);
    std::expected<QString, CodexAppServerError>
    canonicalRootThreadID(const Transport &transport, const QString &requestedThreadID,
                          quint64 generation);
    ThreadResult startThread(const Transport &transport,
                             const AgentBackendConfiguration &configuration, quint64 generation);
    ThreadResult resumeRootThread(const Transport &transport,
                                  const AgentBackendConfiguration &configuration,
                                  const QString &rootThreadID, quint64 generation);
    void handleNotification(const QString &method, const QJsonObject &params, quint64 generation);
    void trackTermination(const Transport &transport);
    void yield(const AgentStreamEvent &event);

    // Turns and notifications (codexbackendturns.cpp).
    std::expected<void, AgentError> sendMessage(const QString &text,
                                                const QList<AgentAttachment> &attachments);
    QJsonObject turnParams(const QJsonArray &input) const;
    void enqueueTurnWork(std::function<void(CodexBackend &)> work);
    void startTurn(const QJsonObject &params, const Transport &transport);
    void sendSteerRequest(const QJsonArray &input, const QString &threadID,
                          const QString &expectedTurnID, const Transport &transport,
                          bool hasRetriedAfterTurnMismatch);
    void startThreadCompaction(const QString &threadID, const Transport &transport);
    void interruptTurn(const QString &threadID, const QString &expectedTurnID,
                       const Transport &transport, quint64 generation,
                       bool hasRetriedAfterTurnMismatch);
    void processNotification(const QString &method, const QJsonObject &params, quint64 generation);
    void emitAsyncError(const AgentStreamEvent::StreamError &error,
                        std::optional<quint64> generation);

    // Subagents and recovery (codexbackendrecovery.cpp).
    void reportSubagentLifecycle(const QString &method, const QJsonObject &params,
                                 const QString &childThreadID); // m_stateLock held
    void handleUnexpectedTermination(qint32 exitCode, quint64 generation);
    void recoverAfterUnexpectedTermination(qint32 exitCode, quint64 failedGeneration);
    void emitRecoveryFailed(qint32 exitCode, std::optional<quint64> generation);

    // Server requests and commands (codexbackendserverrequests.cpp).
    void handleRequest(const QString &id, const QString &method, const QJsonObject &params,
                       quint64 generation);
    void handleDynamicToolCall(const QString &id, const QJsonObject &params);
    void handleElicitation(const QString &id, const QJsonObject &params, quint64 generation);
    std::expected<void, AgentError> respondToRequest(const QString &requestID, bool allowed,
                                                     const AgentJSONValue::Object &input);
    void updatePermissionMode(const QString &mode);

    const std::shared_ptr<AgentBackgroundProcessMonitor> m_backgroundProcessMonitor;
    const CodexAppServerClient m_auxiliaryClient;
    const std::shared_ptr<CodexSessionHistoryProvider> m_historyProvider;
    const TransportFactory m_transportFactory;
    const ResumeInspector m_resumeInspection;
    // Shared so that a backend released by its own queued work does not join that queue.
    std::shared_ptr<SerialQueue> m_turnRequestQueue;
    std::shared_ptr<SerialQueue> m_recoveryQueue;
    AgentTerminationBarrier m_terminationBarrier;

    mutable std::mutex m_stateLock; // guards everything below
    std::optional<AgentBackendConfiguration> m_configuration;
    std::shared_ptr<CodexAppServerEventMapper> m_mapper;
    Transport m_transport;
    AgentEventStream m_eventContinuation;
    QHash<QString, RequestContext> m_requestContexts;
    std::optional<QString> m_threadID;
    std::optional<QString> m_activeTurnID;
    quint64 m_transportGeneration = 0;
    std::optional<quint64> m_bufferingResumeGeneration;
    QList<std::pair<QString, QJsonObject>> m_bufferedResumeNotifications;
    bool m_pendingTurnStart = false;
    QList<QJsonArray> m_queuedSteerInputs;
    QString m_currentPermissionMode = QStringLiteral("default");
    QString m_lastNonPlanPermissionMode = QStringLiteral("default");
    bool m_intentionallyTerminating = false;
    QMap<QString, QString> m_runningSubagentTurns; // child thread id -> turn id ("" unknown)
    int m_recoveryAttempts = 0;
    bool m_recoveryInFlight = false;
};

} // namespace kestrune
