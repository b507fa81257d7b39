#include "session/agentsession.h"

#include "agent/runtime/alwaysallowedtoolstore.h"
#include "agent/runtime/sessionlifecyclelog.h"
#include "cli/instancecensus.h"

namespace kestrune {

namespace {

const QString censusName = QStringLiteral("AgentSession");

} // namespace

AgentSession::AgentSession(std::shared_ptr<AgentBackend> backend, QUuid conversationID,
                           SignInCheck signInCheck, AlwaysAllowedToolStore *alwaysAllowedTools,
                           std::shared_ptr<AgentStreamObserving> streamObserver,
                           AgentExecutionPolicy executionPolicy, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_conversationID(conversationID)
    , m_signInCheck(std::move(signInCheck))
    , m_alwaysAllowedToolStore(alwaysAllowedTools)
    , m_streamObserver(std::move(streamObserver))
    , m_executionPolicy(executionPolicy)
{
    reloadAlwaysAllowedTools();
    if (m_alwaysAllowedToolStore) {
        // Only this store's own change notification reaches the session.
        m_alwaysAllowedToolsObserver =
            connect(m_alwaysAllowedToolStore, &AlwaysAllowedToolStore::toolsDidChange, this,
                    &AgentSession::reloadAlwaysAllowedTools);
    }
    InstanceCensus::shared().registerInstance(this, censusName);
}

AgentSession::~AgentSession()
{
    InstanceCensus::shared().unregisterInstance(this, censusName);
    if (m_everConfigured && lifecycleLog) {
        lifecycleLog->event(QStringLiteral("deallocated"),
                            {{QStringLiteral("backendRunning"),
                              m_backend->isRunning() ? QStringLiteral("true")
                                                     : QStringLiteral("false")}});
    }
    disconnect(m_alwaysAllowedToolsObserver);
    cancelEventConsumer();
    if (m_signInCheckCancelled)
        *m_signInCheckCancelled = true;
    m_backend->terminate();
}

KestruneLogger &AgentSession::logger()
{
    static KestruneLogger instance(QStringLiteral("AgentSession"));
    return instance;
}

void AgentSession::reloadAlwaysAllowedTools()
{
    const QSet<QString> tools =
        m_alwaysAllowedToolStore ? m_alwaysAllowedToolStore->tools() : QSet<QString>();
    if (tools != m_alwaysAllowedTools)
        m_alwaysAllowedTools = tools;
}

void AgentSession::logEvent(const QString &name, const QMap<QString, QString> &fields) const
{
    if (lifecycleLog)
        lifecycleLog->event(name, fields);
}

void AgentSession::setStatus(Status status)
{
    if (status == m_status)
        return;
    const Status old = std::exchange(m_status, std::move(status));
    // Processes that already run when a turn begins are not the agent's background work.
    if (old.is(Status::Case::idle) && m_status.is(Status::Case::streaming)) {
        if (auto *reporting = dynamic_cast<AgentBackgroundProcessReporting *>(m_backend.get())) {
            if (const auto monitor = reporting->backgroundProcessMonitor())
                monitor->captureBaselineOnce();
        }
    }
    emit statusChanged();
}

void AgentSession::setBackgroundTasks(QList<AgentBackgroundTask> tasks)
{
    m_backgroundTasks = std::move(tasks);
    emit backgroundTasksChanged();
}

void AgentSession::setBackgroundProcessState(AgentBackgroundProcessState state)
{
    if (state == m_backgroundProcessState)
        return;
    m_backgroundProcessState = state;
    emit backgroundProcessStateChanged();
}

void AgentSession::setConfigured(bool configured)
{
    if (configured == m_isConfigured)
        return;
    m_isConfigured = configured;
    emit configuredChanged();
}

void AgentSession::setPendingPermission(
    std::optional<AgentStreamEvent::PermissionRequest> request)
{
    m_pendingPermission = std::move(request);
    emit pendingInteractionsChanged();
}

void AgentSession::setPendingUserInput(std::optional<AgentStreamEvent::UserInputRequest> request)
{
    m_pendingUserInput = std::move(request);
    emit pendingInteractionsChanged();
}

void AgentSession::setPendingPlanApproval(
    std::optional<AgentStreamEvent::PlanApprovalContent> approval)
{
    m_pendingPlanApproval = std::move(approval);
    // Clearing the approval keeps the flag: the turn's own bookkeeping resets it.
    if (m_pendingPlanApproval)
        m_planPublishedInCurrentTurn = true;
    emit pendingInteractionsChanged();
}

void AgentSession::setInPlanMode(bool inPlanMode)
{
    if (inPlanMode == m_isInPlanMode)
        return;
    m_isInPlanMode = inPlanMode;
    emit planModeChanged();
}

void AgentSession::setProviderActivityStatus(std::optional<QString> status)
{
    if (status == m_providerActivityStatus)
        return;
    m_providerActivityStatus = std::move(status);
    emit providerActivityStatusChanged();
}

void AgentSession::setUIPermissionLevel(std::optional<QString> level)
{
    m_uiPermissionLevel = std::move(level);
    if (m_uiPermissionLevel)
        m_lastPermissionMode = m_uiPermissionLevel;
}

bool AgentSession::hasOpenBackend() const
{
    return m_isConfigured
           && (m_backend->isRunning() || m_phase.is(AgentBackendPhase::Case::starting));
}

bool AgentSession::isWaitingOnUser() const
{
    return m_pendingPermission || m_pendingUserInput || m_pendingPlanApproval;
}

bool AgentSession::hasPendingUserInputInteraction() const
{
    return m_pendingUserInput.has_value();
}

bool AgentSession::isAwaitingUserAttention() const
{
    if (m_pendingPermission || m_pendingUserInput)
        return true;
    return m_pendingPlanApproval && !presentsPlanApprovalAsReadyState;
}

bool AgentSession::isBackgroundWorkActive() const
{
    if (!m_backgroundTasks.isEmpty())
        return true;
    if (!hasOpenBackend())
        return false;
    return m_backgroundProcessState.count >= 1 && !m_backgroundProcessState.isStalled;
}

AgentSession::Status AgentSession::sidebarIndicatorStatus() const
{
    // A published plan reads as finished work.
    if (presentsPlanApprovalAsReadyState && m_pendingPlanApproval && m_planPublishedInCurrentTurn
        && (m_status.is(Status::Case::streaming) || m_status.is(Status::Case::connecting))) {
        return Status::idle();
    }
    if (m_status.is(Status::Case::idle) && isBackgroundWorkActive())
        return Status::streaming();
    return m_status;
}

AgentWorkState AgentSession::workState() const
{
    if (!hasOpenBackend())
        return AgentWorkState::idle;
    switch (m_status.kind()) {
    case Status::Case::connecting:
    case Status::Case::streaming:
        return AgentWorkState::working;
    case Status::Case::error:
        return isBackgroundWorkActive() ? AgentWorkState::working : AgentWorkState::idle;
    case Status::Case::idle:
        if (isBackgroundWorkActive())
            return AgentWorkState::working;
        return m_backgroundProcessState.count >= 1 ? AgentWorkState::stalled
                                                   : AgentWorkState::idle;
    }
    return AgentWorkState::idle;
}

bool AgentSession::isActivelyWorking() const
{
    return m_status.is(Status::Case::streaming) && !isWaitingOnUser();
}

} // namespace kestrune
