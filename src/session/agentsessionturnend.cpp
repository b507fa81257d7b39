#include "session/agentsession.h"

namespace kestrune {

namespace {

AgentCostInfo costOf(const AgentStreamEvent::Result &result)
{
    return {result.inputTokens.value_or(0),     result.outputTokens.value_or(0),
            result.cacheReadTokens.value_or(0), result.cacheCreationTokens.value_or(0),
            result.costUSD.value_or(0),         result.durationSeconds.value_or(0)};
}

} // namespace

AgentStreamEvent::Result AgentSession::resultForCancelledTurn(AgentStreamEvent::Result result)
{
    if (!std::exchange(m_expectsCancelledTurnTerminal, false) || !result.isError)
        return result;
    // A cancelled turn that the agent reports as failed ends as interrupted.
    result.isError = false;
    result.isInterrupted = true;
    result.resultMessage.reset();
    result.errorCode.reset();
    result.httpStatus.reset();
    return result;
}

bool AgentSession::rejectTerminalWhileAwaitingUser(const QString &failureText,
                                                   const char *logText)
{
    if (!isWaitingOnUser())
        return false;
    logger().error([logText] { return QString::fromLatin1(logText); });
    m_prematureTerminalFailureWhileAwaitingUserInput = failureText;
    setStatus(Status::streaming());
    setCurrentActivity(m_pendingUserInput ? QStringLiteral("Waiting for your answer")
                                          : QStringLiteral("Waiting for plan approval"));
    return true;
}

void AgentSession::dispatchEvent(const AgentStreamEvent &, const AgentStreamEvent::Result &event)
{
    const AgentStreamEvent::Result result = resultForCancelledTurn(event);
    if (rejectTerminalWhileAwaitingUser(
            result.resultMessage.value_or(QStringLiteral(
                "The backend emitted a terminal result before the user answered.")),
            "Rejecting terminal result while a user interaction is pending")) {
        return;
    }
    m_terminationWasIntentional = false;
    const std::optional<QString> previousSessionID = m_sessionInfo.sessionID;
    if (result.sessionID) {
        m_sessionInfo.sessionID = result.sessionID;
        emit sessionInfoChanged();
        bindStoredConfigurationToCurrentSessionID();
    }
    // A compaction interrupts its turn; the compaction's own events carry the work on.
    if (result.isInterrupted && m_isCompacting)
        return;
    const bool sessionChanged =
        previousSessionID && result.sessionID && *previousSessionID != *result.sessionID;

    const AgentCostInfo turnCost = costOf(result);
    m_totalCost.accumulate(turnCost);
    if (result.inputTokens || result.outputTokens) {
        if (m_completedTokenUsageTurnCount == 0) {
            m_initialPromptInputTokens = result.initialPromptInputTokens
                                             ? result.initialPromptInputTokens
                                         : m_firstMessagePromptTokens ? m_firstMessagePromptTokens
                                                                      : result.inputTokens;
        }
        ++m_completedTokenUsageTurnCount;
    }
    emit totalCostChanged();
    m_firstMessagePromptTokens.reset();

    if (const auto open = openAssistantMessageIndex()) {
        m_messages[*open].setCostInfo(turnCost);
        m_messages[*open].setStreaming(false);
    }
    m_conversation.resetForNewTurn();
    m_conversation.hiddenToolIDs.clear();
    emit messagesChanged();
    setCurrentActivity(std::nullopt);
    setProviderActivityStatus(std::nullopt);
    const bool planConfigured =
        m_configuration && m_configuration->permissionMode == QStringLiteral("plan");
    if (m_isInPlanMode && !m_pendingPlanApproval && !planConfigured) {
        setInPlanMode(false);
        m_accumulatedPlanMarkdown.clear();
    }

    if (result.isError) {
        const std::optional<SessionError> shown = m_status.error();
        if (!shown || shown->kind != SessionError::Kind::rateLimit) {
            const QString message =
                result.resultMessage.value_or(QStringLiteral("Turn completed with an error"));
            AgentStreamEvent::StreamError classified;
            classified.message = message;
            classified.code = QStringLiteral("result_error");
            const SessionError::Kind kind = m_backend->classifyError(classified);
            setStatus(Status::failed(
                {message, kind, SessionError::Stage::result,
                 SessionError::resolved(result.errorCode ? result.errorCode
                                                         : (shown ? shown->code : std::nullopt),
                                        kind),
                 shown ? shown->exitCode : std::nullopt,
                 result.httpStatus ? result.httpStatus
                                   : (shown ? shown->httpStatus : std::nullopt)}));
            reattributeToSignInIfSignedOut();
        }
    } else {
        setStatus(Status::idle());
    }
    if (sessionChanged)
        setContextSnapshot(std::nullopt);

    if (result.isInterrupted) {
        acceptTurnOutcome(AgentTurnOutcome::interrupted());
    } else if (result.isError) {
        acceptTurnOutcome(AgentTurnOutcome::failed(AgentTurnFailure::providerFailed));
    } else {
        if (m_status.is(Status::Case::idle) && onTurnCompleted)
            onTurnCompleted();
        // An unattended run is complete only once its background tasks have settled.
        if (m_executionPolicy == AgentExecutionPolicy::unattended && !m_backgroundTasks.isEmpty())
            m_unattendedProviderCompleted = true;
        else
            acceptTurnOutcome(AgentTurnOutcome::completed());
    }
    applyDeferredLifecycleChangesIfPossible();
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::StreamError &error)
{
    using Category = AgentStreamEvent::StreamError::Category;
    // Provider notices that do not end the turn.
    if (m_executionPolicy == AgentExecutionPolicy::unattended) {
        if (error.category == Category::transientRetry || error.category == Category::advisory) {
            setProviderActivityStatus(plainActivityStatus(error.message));
            return;
        }
        if (error.controlRequestID) {
            // Nobody can answer the agent's request in an unattended run.
            acceptTurnOutcome(AgentTurnOutcome::failed(AgentTurnFailure::userInputRequired));
            return;
        }
    } else if (error.controlRequestID) {
        logger().info([] {
            return QStringLiteral("Provider control request declined; turn continues");
        });
        setProviderActivityStatus(plainActivityStatus(error.message));
        return;
    }
    if (rejectTerminalWhileAwaitingUser(error.message,
                                        "Rejecting backend error while a user interaction is "
                                        "pending")) {
        return;
    }
    if (m_expectsCancelledTurnTerminal && m_status.is(Status::Case::idle)) {
        m_expectsCancelledTurnTerminal = false;
        logger().info([] {
            return QStringLiteral("Ignoring backend error that followed a user cancel");
        });
        return;
    }
    m_isCompacting = false; // a compaction fails with its turn
    const SessionError::Kind kind = m_backend->classifyError(error);
    const bool recoveryFailed = error.code == QStringLiteral("process_recovery_failed");
    const std::optional<SessionError::Code> code =
        recoveryFailed ? std::optional(SessionError::Code::recoveryFailed)
                       : error.sessionErrorCode;
    setStatus(Status::failed({error.message, kind,
                              recoveryFailed ? SessionError::Stage::processExit
                                             : SessionError::Stage::stream,
                              SessionError::resolved(code, kind), error.exitCode,
                              error.httpStatus}));
    reattributeToSignInIfSignedOut();
    if (recoveryFailed && onUnexpectedExitRecoveryFailed)
        onUnexpectedExitRecoveryFailed();
    setCurrentActivity(std::nullopt);
    setProviderActivityStatus(std::nullopt);
    m_pendingPermission.reset();
    m_pendingUserInput.reset();
    m_pendingPlanApproval.reset();
    emit pendingInteractionsChanged();
    if (const auto open = openAssistantMessageIndex()) {
        m_messages[*open].setStreaming(false);
        emit messagesChanged();
    }
    acceptTurnOutcome(AgentTurnOutcome::failed(
        error.category == Category::permissionFailure
            ? AgentTurnFailure::permissionDenied
            : AgentTurnFailure::providerFailed));
    applyDeferredLifecycleChangesIfPossible();
}

void AgentSession::acceptTurnOutcome(AgentTurnOutcome outcome)
{
    m_acceptedTurnOutcome = outcome;
    emit acceptedTurnOutcomeChanged();
}

} // namespace kestrune
