#pragma once

#include "agent/agentbackgroundtask.h"
#include "agent/agentmessage.h"
#include "agent/agentcostinfo.h"
#include "agent/agentexecutionpolicy.h"
#include "agent/agentinterruptedturnstate.h"
#include "agent/agentsessioncontinuationpolicy.h"
#include "agent/agentstreamevent.h"
#include "agent/runtime/agentbackend.h"
#include "agent/runtime/agentbackgroundprocessmonitor.h"
#include "agent/runtime/agentbackendconfiguration.h"
#include "agent/runtime/agentsigninprobe.h"
#include "agent/runtime/agentstreamobserving.h"
#include "agent/runtime/agentturnresumepolicy.h"
#include "agent/sessionstate/agentsessioninfo.h"
#include "agent/sessionstate/agentturnoutcome.h"
#include "chat/conversationstate.h"
#include "core/kestrunelogger.h"
#include "session/agentbackendphase.h"
#include "session/agentbackendstartsignature.h"
#include "session/agentsessionstatus.h"
#include "session/agentuserturnstart.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QUuid>

#include <chrono>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class AlwaysAllowedToolStore;
class SessionLifecycleLog;

// The live side of one agent chat: takes user turns, starts, restarts and replaces its backend
// as the configuration changes, and consumes the backend's events into observable messages and
// state. GUI thread only: every member, signal and callback lives there; only the backend's
// start() runs on a pool thread, and its result is taken back on the GUI thread.
//
// Starts are told apart by generation: a start result counts only while the phase is still
// `starting` with the generation it was asked for; an overtaken start's backend is terminated.
class AgentSession : public QObject
{
    Q_OBJECT

public:
    using Status = AgentSessionStatus;
    using SignInCheck = std::function<QCoro::Task<AgentSignInState>(QString providerID)>;
    using AuthorizeConversationSend = std::function<std::expected<void, AgentError>(QUuid)>;

    // A user turn accepted while no backend ran, written once the backend runs.
    struct PendingOutboundSend
    {
        QString text;
        QList<AgentAttachment> attachments;
        std::optional<QUuid> messageID;
    };

    AgentSession(std::shared_ptr<AgentBackend> backend, QUuid conversationID,
                 SignInCheck signInCheck, AlwaysAllowedToolStore *alwaysAllowedTools,
                 std::shared_ptr<AgentStreamObserving> streamObserver,
                 AgentExecutionPolicy executionPolicy, QObject *parent = nullptr);
    ~AgentSession() override;

    // Published state.
    const QList<AgentMessage> &messages() const { return m_messages; }
    const Status &status() const { return m_status; }
    void setStatus(Status status);
    const AgentSessionInfo &sessionInfo() const { return m_sessionInfo; }
    const std::optional<AgentSessionInfo> &latestSystemInit() const { return m_latestSystemInit; }
    const AgentCostInfo &totalCost() const { return m_totalCost; }
    int completedTokenUsageTurnCount() const { return m_completedTokenUsageTurnCount; }
    std::optional<qint64> initialPromptInputTokens() const { return m_initialPromptInputTokens; }
    const std::optional<AgentStreamEvent::ContextSnapshot> &contextSnapshot() const
    {
        return m_contextSnapshot;
    }
    const QList<TodoTaskSnapshot> &latestTodoTasks() const { return m_latestTodoTasks; }
    const QList<AgentBackgroundTask> &backgroundTasks() const { return m_backgroundTasks; }
    void setBackgroundTasks(QList<AgentBackgroundTask> tasks);
    AgentBackgroundProcessState backgroundProcessState() const
    {
        return m_backgroundProcessState;
    }
    void setBackgroundProcessState(AgentBackgroundProcessState state);
    bool isConfigured() const { return m_isConfigured; }
    void setConfigured(bool configured);
    bool isPreparingConversationSend() const { return m_isPreparingConversationSend; }
    QUuid runtimeGeneration() const { return m_runtimeGeneration; }
    int userMessageCount() const { return m_userMessageCount; }
    const std::optional<AgentUserTurnStart> &latestUserTurnStart() const
    {
        return m_latestUserTurnStart;
    }
    const std::optional<AgentUserMessageCommit> &latestUserMessageCommit() const
    {
        return m_latestUserMessageCommit;
    }
    int queuedSteeringCount() const { return m_queuedSteeringCount; }
    const std::optional<AgentStreamEvent::PermissionRequest> &pendingPermission() const
    {
        return m_pendingPermission;
    }
    void setPendingPermission(std::optional<AgentStreamEvent::PermissionRequest> request);
    int queuedPermissionCount() const { return m_queuedPermissionCount; }
    const std::optional<AgentStreamEvent::UserInputRequest> &pendingUserInput() const
    {
        return m_pendingUserInput;
    }
    void setPendingUserInput(std::optional<AgentStreamEvent::UserInputRequest> request);
    const std::optional<AgentStreamEvent::PlanApprovalContent> &pendingPlanApproval() const
    {
        return m_pendingPlanApproval;
    }
    void setPendingPlanApproval(std::optional<AgentStreamEvent::PlanApprovalContent> approval);
    bool planPublishedInCurrentTurn() const { return m_planPublishedInCurrentTurn; }
    bool isInPlanMode() const { return m_isInPlanMode; }
    void setInPlanMode(bool inPlanMode);
    const std::optional<QString> &planFileURL() const { return m_planFileURL; }
    bool isCompacting() const { return m_isCompacting; }
    const std::optional<AgentTurnOutcome> &acceptedTurnOutcome() const
    {
        return m_acceptedTurnOutcome;
    }
    const std::optional<QString> &providerActivityStatus() const
    {
        return m_providerActivityStatus;
    }
    void setProviderActivityStatus(std::optional<QString> status);
    const std::optional<QString> &currentActivity() const { return m_currentActivity; }

    // The task-list states, with their text forms "pending", "in_progress" and "completed".
    enum class TaskPanelStatus { pending, inProgress, completed };
    // An agent's activity text as one plain line (Markdown markers gone, blanks collapsed), or
    // none when nothing visible is left.
    static std::optional<QString> plainActivityStatus(const QString &text);
    // "Running /name…" when `text` starts with a slash command among `recognizedNames`.
    static std::optional<QString> localCommandActivity(const QString &text,
                                                       const QStringList &recognizedNames);
    // The name after a leading "/", when there is one.
    static std::optional<QString> leadingSlashCommandName(const QString &text);
    static TaskPanelStatus normalizedTaskStatus(const QString &status);

    // Settings the owner assigns.
    const std::optional<AgentBackendConfiguration> &configuration() const
    {
        return m_configuration;
    }
    std::optional<QString> worktreeID;
    std::optional<QString> storageNamespace;
    AgentSessionContinuationPolicy continuationPolicy = AgentSessionContinuationPolicy::normal;
    const std::optional<QString> &uiPermissionLevel() const { return m_uiPermissionLevel; }
    void setUIPermissionLevel(std::optional<QString> level);
    const std::optional<QString> &lastPermissionMode() const { return m_lastPermissionMode; }
    QStringList autoApprovedWriteDirectories;
    QStringList deniedCommandPrefixes;
    bool suppressPersistence = false;
    bool presentsPlanApprovalAsReadyState = false;
    AgentExecutionPolicy executionPolicy() const { return m_executionPolicy; }
    QUuid conversationID() const { return m_conversationID; }
    QUuid logID() const { return m_logID; }
    std::shared_ptr<SessionLifecycleLog> lifecycleLog; // nothing is logged without one
    const QSet<QString> &alwaysAllowedTools() const { return m_alwaysAllowedTools; }

    // Hooks of the agent store; absent means nobody listens.
    std::function<void(const AgentMessage &)> onUserMessageDispatched;
    std::function<void()> onTurnCompleted;
    std::function<void()> onUnexpectedExitRecoveryFailed;
    // How long text deltas are gathered before one change of the messages.
    std::chrono::milliseconds contentDeltaFlushInterval{33};
    AuthorizeConversationSend authorizeConversationSend;

    // Forwards to the backend.
    QString backendProviderID() const { return m_backend->providerID(); }
    std::optional<QString> debugLogPath() const { return m_backend->debugLogPath(); }
    std::shared_ptr<AgentSessionHistoryProvider> historyProvider() const
    {
        return m_backend->historyProvider();
    }

    // Derived indicators.
    bool hasOpenBackend() const;
    bool hasBackendConfiguration() const { return m_configuration.has_value(); }
    bool isWaitingOnUser() const;
    bool hasPendingUserInputInteraction() const;
    bool isAwaitingUserAttention() const;
    Status sidebarIndicatorStatus() const;
    AgentWorkState workState() const;
    bool isActivelyWorking() const;
    bool isDoingAgentWork() const { return workState() == AgentWorkState::working; }

    // Configuration.
    void configureInBackground(AgentBackendConfiguration configuration);
    QCoro::Task<std::expected<void, AgentError>>
    configureAwaitingStart(AgentBackendConfiguration configuration);
    std::expected<void, AgentError> configure(AgentBackendConfiguration configuration);
    void updateModelForNextTurn(std::optional<QString> model);
    void updateEffortForNextTurn(std::optional<QString> effort);
    void updatePermissionMode(std::optional<QString> mode);

    // Backend life.
    bool restartBackend(const QString &reason,
                        std::shared_ptr<AgentBackend> replacement = nullptr);
    void replaceBackend(std::shared_ptr<AgentBackend> backend,
                        const std::optional<QString> &expectedSessionID);
    bool beginRestoring();
    void endRestoring();
    void cancelRestoreDeferrals();
    void applyDeferredLifecycleChangesIfPossible();

    // Sends one user turn: `text` goes to the agent, `displayText` (when given) is shown.
    // Refuses only a send while a question is open, before any configuration, or when the
    // store's authorisation refuses; a failed write to the backend shows in `status`.
    std::expected<void, AgentError>
    sendMessage(const QString &text, const std::optional<QString> &displayText = std::nullopt,
                const QList<AgentAttachment> &attachments = {},
                const std::optional<AgentMessageOrigin> &origin = std::nullopt,
                const std::optional<QUuid> &messageID = std::nullopt);
    void setFirstUserMessageContext(const std::optional<QString> &context);
    void appendFirstUserMessageContext(const QString &context);
    void removeFirstUserMessageContext(const QString &context);
    void setConversationHandoffContext(const std::optional<QString> &context);

    // The phase's name, for diagnostics and tests.
    QString backendPhaseName() const { return m_phase.name(); }
    const std::shared_ptr<AgentBackend> &backend() const { return m_backend; }

signals:
    void messagesChanged();
    void statusChanged();
    void sessionInfoChanged();
    void totalCostChanged();
    void backgroundTasksChanged();
    void backgroundProcessStateChanged();
    void configuredChanged();
    void preparingConversationSendChanged();
    void runtimeGenerationChanged();
    void userTurnRecordsChanged(); // count, turn start and commit
    void pendingInteractionsChanged(); // permission, question, plan approval
    void planModeChanged();
    void acceptedTurnOutcomeChanged();
    void providerActivityStatusChanged();
    void messageDispatched(QUuid messageID);
    void messageDispatchFailed(QUuid messageID);
    void latestSystemInitChanged();
    void contextSnapshotChanged();
    void latestTodoTasksChanged();
    void currentActivityChanged();

private:
    static KestruneLogger &logger();
    bool isBackgroundWorkActive() const;

    // Configuration.
    bool sessionCommandMatchesCurrentSession(const std::optional<QString> &expectedSessionID,
                                             const QString &operation);
    bool canPresentMCPInteraction() const;
    void deferConfigurationUntilHumanInteractionResolves(AgentBackendConfiguration configuration,
                                                         const QString &operation,
                                                         const std::optional<QString> &reason);
    void applyConfigurationAndStart(AgentBackendConfiguration configuration);
    void completeBackendStartupAfterConfigure();
    void bindStoredConfigurationToCurrentSessionID();
    AgentBackendStartSignature signatureOf(const AgentBackendConfiguration &configuration) const;
    QMap<QString, QString>
    configureLogFields(const AgentBackendConfiguration &configuration,
                       const QList<AgentBackendStartSignature::Field> &changedFields) const;
    bool requiresBackendRestart(const QList<AgentBackendStartSignature::Field> &changedFields,
                                const std::optional<AgentBackendConfiguration> &from,
                                const AgentBackendConfiguration &to) const;
    void updateLiveConfiguration(AgentBackendConfiguration configuration,
                                 const QList<AgentBackendStartSignature::Field> &changedFields,
                                 const QString &eventName);
    void restartAfterChangedConfiguration(AgentBackendConfiguration configuration);
    void reloadAlwaysAllowedTools();
    void logEvent(const QString &name, const QMap<QString, QString> &fields) const;

    // Backend phases.
    void transition(AgentBackendPhase target, const char *operation);
    void settleToDormant();
    void performBackendReplacement(std::shared_ptr<AgentBackend> backend);
    void requestBackendRestart(const QString &reason, AgentBackendConfiguration configuration);
    void invalidateInFlightBackendStart();
    void renewRuntimeGeneration();

    // Start loop and events.
    void beginBackendStart();
    static QCoro::Task<void> runBackendStartLoop(QPointer<AgentSession> self);
    std::expected<void, AgentError> startProcess();
    AgentBackendConfiguration startConfiguration() const;
    void finishStartWaiters(const std::optional<AgentError> &error);
    void consumeEvents(AgentEventStream stream);
    static QCoro::Task<void> runEventConsumer(QPointer<AgentSession> self, AgentEventStream stream,
                                              std::shared_ptr<bool> cancelled);
    void cancelEventConsumer();
    void handleStreamEnd();
    void handleEvent(const AgentStreamEvent &event);
    // Cases the session does not act on.
    template<typename Payload>
    void dispatchEvent(const AgentStreamEvent &, const Payload &)
    {}
    void dispatchEvent(const AgentStreamEvent &, const AgentStreamEvent::SystemInit &init);
    void dispatchEvent(const AgentStreamEvent &, const AgentStreamEvent::ActivityStatus &activity);
    void dispatchEvent(const AgentStreamEvent &event,
                       const AgentStreamEvent::AssistantMessageSnapshot &snapshot);
    void dispatchEvent(const AgentStreamEvent &event, const AgentStreamEvent::ContentBlockDelta &);
    void dispatchEvent(const AgentStreamEvent &event,
                       const AgentStreamEvent::ContentBlockStart &start);
    void dispatchEvent(const AgentStreamEvent &event, const AgentStreamEvent::ContentBlockStop &);
    void dispatchEvent(const AgentStreamEvent &event, const AgentStreamEvent::MessageStart &start);
    void dispatchEvent(const AgentStreamEvent &event, const AgentStreamEvent::MessageStop &);
    void dispatchEvent(const AgentStreamEvent &, const AgentStreamEvent::Result &result);
    void dispatchEvent(const AgentStreamEvent &, const AgentStreamEvent::StreamError &error);
    void dispatchEvent(const AgentStreamEvent &,
                       const AgentStreamEvent::ContextSnapshot &snapshot);
    void dispatchEvent(const AgentStreamEvent &,
                       const AgentStreamEvent::PlanApprovalContent &content);
    void dispatchEvent(const AgentStreamEvent &, const AgentStreamEvent::PlanModeEntered &);
    void dispatchEvent(const AgentStreamEvent &, const AgentStreamEvent::PlanModeExited &);
    void dispatchEvent(const AgentStreamEvent &,
                       const AgentStreamEvent::BackgroundTasksChanged &changed);
    void dispatchEvent(const AgentStreamEvent &,
                       const AgentStreamEvent::BackgroundTaskStarted &started);
    void dispatchEvent(const AgentStreamEvent &,
                       const AgentStreamEvent::BackgroundTaskProgress &progress);
    void dispatchEvent(const AgentStreamEvent &,
                       const AgentStreamEvent::BackgroundTaskFinished &finished);
    void reducerPass(const AgentStreamEvent &event);
    void setCurrentActivity(std::optional<QString> activity);
    void setContextSnapshot(std::optional<AgentStreamEvent::ContextSnapshot> snapshot);
    void setLatestTodoTasks(QList<TodoTaskSnapshot> tasks);
    void resolvePendingLocalCommandActivity(const QStringList &recognizedNames);
    void applyReduceResult(const ConversationState::ReduceResult &result);
    void scheduleContentDeltaFlush();
    void flushPendingContentDeltas();
    void logMCPServerInit(const AgentSessionInfo &info);
    AgentStreamEvent::Result resultForCancelledTurn(AgentStreamEvent::Result result);
    // A terminal event while the user owes an answer leaves the turn open.
    bool rejectTerminalWhileAwaitingUser(const QString &failureText, const char *logText);
    void acceptTurnOutcome(AgentTurnOutcome outcome);
    void drainPendingOutboundSends();
    void abandonPendingOutboundSendsAndOpenTurn();
    void checkSignInAfterStart();
    void reattributeToSignInIfSignedOut();
    static QCoro::Task<void> runSignInCheck(QPointer<AgentSession> self, SignInCheck check,
                                            QString providerID, std::shared_ptr<bool> cancelled,
                                            bool afterStart);
    SessionError signInRequiredError(SessionError::Stage stage, std::optional<qint32> exitCode,
                                     std::optional<int> httpStatus) const;
    void appendSystemNote(const QString &text);
    void setStatusError(const AgentError &error, SessionError::Stage stage,
                        SessionError::Code fallback);

    // Sending.
    QString consumeFirstUserMessageContext(const QString &text);
    void appendUserMessageSplittingActiveTurn(AgentMessage message);
    void dispatch(const AgentMessage &message, const QString &providerText);
    std::optional<int> openAssistantMessageIndex() const;

    // Construction.
    std::shared_ptr<AgentBackend> m_backend;
    const QUuid m_conversationID;
    const QUuid m_logID = QUuid::createUuid();
    const SignInCheck m_signInCheck;
    QPointer<AlwaysAllowedToolStore> m_alwaysAllowedToolStore;
    const std::shared_ptr<AgentStreamObserving> m_streamObserver;
    const AgentExecutionPolicy m_executionPolicy;

    // Published.
    QList<AgentMessage> m_messages;
    Status m_status = Status::idle();
    AgentSessionInfo m_sessionInfo;
    std::optional<AgentSessionInfo> m_latestSystemInit;
    AgentCostInfo m_totalCost;
    int m_completedTokenUsageTurnCount = 0;
    std::optional<qint64> m_initialPromptInputTokens;
    std::optional<AgentStreamEvent::ContextSnapshot> m_contextSnapshot;
    QList<TodoTaskSnapshot> m_latestTodoTasks;
    QList<AgentBackgroundTask> m_backgroundTasks;
    AgentBackgroundProcessState m_backgroundProcessState;
    bool m_isConfigured = false;
    bool m_isPreparingConversationSend = false;
    QUuid m_runtimeGeneration = QUuid::createUuid();
    int m_userMessageCount = 0;
    std::optional<AgentUserTurnStart> m_latestUserTurnStart;
    std::optional<AgentUserMessageCommit> m_latestUserMessageCommit;
    int m_queuedSteeringCount = 0;
    std::optional<AgentStreamEvent::PermissionRequest> m_pendingPermission;
    int m_queuedPermissionCount = 0;
    std::optional<AgentStreamEvent::UserInputRequest> m_pendingUserInput;
    std::optional<AgentStreamEvent::PlanApprovalContent> m_pendingPlanApproval;
    bool m_planPublishedInCurrentTurn = false;
    bool m_isInPlanMode = false;
    std::optional<QString> m_planFileURL;
    bool m_isCompacting = false;
    std::optional<AgentTurnOutcome> m_acceptedTurnOutcome;
    std::optional<QString> m_providerActivityStatus;

    // Owner settings with change reactions.
    std::optional<AgentBackendConfiguration> m_configuration;
    std::optional<QString> m_uiPermissionLevel;
    std::optional<QString> m_lastPermissionMode;

    // Configuration.
    bool m_everConfigured = false;
    std::optional<AgentBackendStartSignature> m_lastStartSignature;
    QSet<QString> m_alwaysAllowedTools;
    QMetaObject::Connection m_alwaysAllowedToolsObserver;

    // Backend phases.
    AgentBackendPhase m_phase;
    quint64 m_generationCounter = 0;
    std::optional<AgentBackendConfiguration> m_deferredConfiguration;
    std::optional<AgentBackendConfiguration> m_deferredConfigurationWhileAwaitingHumanInteraction;
    std::shared_ptr<AgentBackend> m_deferredBackendReplacementWhileAwaitingHumanInteraction;
    bool m_startDeferredDuringRestore = false;

    // Start loop and consumer. A task is cancelled by setting its flag: it then ends at its
    // next resumption without touching the session.
    std::shared_ptr<bool> m_eventConsumerCancelled;
    bool m_backendStartLoopRunning = false;
    QList<std::shared_ptr<QPromise<std::optional<AgentError>>>> m_backendStartWaiters;
    QList<PendingOutboundSend> m_pendingOutboundSends;
    std::shared_ptr<bool> m_signInCheckCancelled;
    bool m_isAwaitingAutoResumeReplay = false;
    bool m_terminationWasIntentional = false;

    // Sending.
    std::optional<QString> m_firstUserMessageContext;
    std::optional<QString> m_conversationHandoffContext;
    std::optional<PendingOutboundSend> m_lastDispatchedUserTurn;

    // Events.
    ConversationState m_conversation;
    std::optional<qint64> m_firstMessagePromptTokens;
    QList<AgentStreamEvent> m_pendingContentDeltas;
    bool m_contentDeltaFlushPending = false;
    std::optional<QString> m_prematureTerminalFailureWhileAwaitingUserInput;
    std::optional<QString> m_unresolvedLocalCommandName; // a command typed before it was listed
    QString m_accumulatedPlanMarkdown; // text the agent streamed while in plan mode
    std::optional<QString> m_contextSnapshotModelID;
    std::optional<QDateTime> m_backgroundTasksStartedAt; // when the list last became non-empty
    bool m_unattendedProviderCompleted = false; // the turn ended, background work still runs

    // State of the turn lifecycle, recovery, persistence, restore, queued prompts, compaction,
    // permissions, questions, plans, background work and hand-off, which those parts of the
    // session fill in.
    bool m_conversationSendBypass = false;
    QSet<QUuid> m_pendingDisplayMessageIDs;
    QSet<QUuid> m_inProgressTurnMessageIDs;
    QSet<QUuid> m_inProgressAssistantMessageIDs;
    QHash<QUuid, qint64> m_turnMessageGenerations;
    QSet<QUuid> m_nonAuthoritativeAssistantMessageIDs;
    std::optional<AgentInterruptedTurnState> m_restoredInterruptedTurnState;
    bool m_pendingTaskSnapshotClearOnNextMessage = false;
    std::optional<AgentTurnOutcome> m_acceptedOutcomeLatch;
    QList<QDateTime> m_recentUnexpectedExits;
    std::optional<QString> m_resumeExpectedProviderSessionID;
    bool m_autoResumeRetired = false;
    quint64 m_statePersistenceGeneration = 0;
    quint64 m_completedStatePersistenceGeneration = 0;
    std::optional<QString> m_restoredConversationSessionID;
    bool m_restoreInFlight = false;
    QSet<QUuid> m_droppedQueuedSteeringMessageIDs;
    QHash<QUuid, AgentMessage> m_cancelledQueuedMessagesByID;
    bool m_ignoreNextInterruptedResultAfterSendNow = false;
    std::optional<QUuid> m_compactionStatusMessageID;
    bool m_shouldAutoContinueAfterCompaction = false;
    bool m_pendingUserInitiatedCompaction = false;
    bool m_currentCompactionUserInitiated = false;
    QList<AgentStreamEvent::PermissionRequest> m_permissionQueue;
    bool m_isRefusingForeignPermissions = false;
    QSet<QString> m_debugPermissionRequestIDs;
    QSet<QString> m_debugUserInputRequestIDs;
    bool m_didInterruptForQuestionBarrierViolation = false;
    bool m_awaitingPostAnswerTurnBoundary = false;
    bool m_isDebugPlanApprovalPresented = false;
    std::optional<QDateTime> m_backgroundProcessesStartedAt;
    int m_mcpTaskSequence = 0;
    std::optional<QUuid> m_handoffStatusMessageID;

    // Turn state.
    std::optional<QString> m_currentActivity;
    qint64 m_currentTurnGeneration = 0;
    int m_turnResumeAttempts = 0;
    std::optional<QDateTime> m_turnStartTime;
    bool m_expectsCancelledTurnTerminal = false;
};

} // namespace kestrune
