#include "session/agentsession.h"

#include "agent/runtime/sessionlifecyclelog.h"

#include <QCoroFuture>
#include <QtConcurrentRun>

namespace kestrune {

using StartResult = std::expected<AgentEventStream, AgentError>;

AgentBackendConfiguration AgentSession::startConfiguration() const
{
    return m_configuration->withSessionID(m_sessionInfo.sessionID).withSessionLog(lifecycleLog);
}

void AgentSession::beginBackendStart()
{
    if (!m_configuration)
        return;
    if (m_phase.is(AgentBackendPhase::Case::restoring)) {
        m_startDeferredDuringRestore = true;
        return;
    }
    if (m_sessionInfo.cliVersion) {
        m_sessionInfo.cliVersion.reset(); // reported again by the next system init
        emit sessionInfoChanged();
    }
    m_terminationWasIntentional = false;
    m_lastStartSignature = signatureOf(*m_configuration);
    transition(AgentBackendPhase::starting(++m_generationCounter), "beginBackendStart()");
    cancelEventConsumer();
    setBackgroundTasks({});
    // A running loop picks up the new generation by itself.
    if (!m_backendStartLoopRunning) {
        m_backendStartLoopRunning = true;
        runBackendStartLoop(this);
    }
}

QCoro::Task<void> AgentSession::runBackendStartLoop(QPointer<AgentSession> self)
{
    for (;;) {
        if (!self->m_phase.is(AgentBackendPhase::Case::starting) || !self->m_configuration) {
            self->m_backendStartLoopRunning = false;
            self->m_isAwaitingAutoResumeReplay = false;
            self->finishStartWaiters(std::nullopt);
            co_return;
        }
        const quint64 generation = self->m_phase.generation;
        const std::shared_ptr<AgentBackend> backend = self->m_backend;
        backend->terminate(); // a start always begins from a stopped process
        // The start may block while the agent launches, so it runs on a pool thread. This frame
        // owns the backend and configuration it uses, and resumes only once the start returned,
        // so nothing is destroyed off the GUI thread and nothing outlives its user.
        const AgentBackendConfiguration configuration = self->startConfiguration();
        AgentBackend *const starting = backend.get();
        const QFuture<StartResult> pending = QtConcurrent::run(
            [starting, &configuration] { return starting->start(configuration); });
        co_await pending;
        StartResult result = pending.result();
        if (!self) {
            backend->terminate();
            co_return;
        }
        if (!self->m_phase.is(AgentBackendPhase::Case::starting)
            || self->m_phase.generation != generation) {
            backend->terminate(); // overtaken by a newer start, or stopped meanwhile
            continue;
        }
        self->m_backendStartLoopRunning = false;
        if (!result) {
            self->transition(AgentBackendPhase::of(AgentBackendPhase::Case::failed),
                             "runBackendStartLoop()");
            self->setConfigured(true);
            self->m_isAwaitingAutoResumeReplay = false;
            self->setStatus(Status::failed(
                {result.error().errorDescription(), SessionError::Kind::fatal,
                 SessionError::Stage::backendStart, SessionError::Code::backendStartFailed,
                 SessionError::failure(result.error(), SessionError::Code::other).exitCode,
                 std::nullopt}));
            self->abandonPendingOutboundSendsAndOpenTurn();
            self->reattributeToSignInIfSignedOut();
            self->finishStartWaiters(result.error());
            co_return;
        }
        self->transition(AgentBackendPhase::of(AgentBackendPhase::Case::running),
                         "runBackendStartLoop()");
        self->setConfigured(true);
        self->completeBackendStartupAfterConfigure();
        self->consumeEvents(*result);
        if (std::exchange(self->m_isAwaitingAutoResumeReplay, false)
            && backend->didFallBackToNewSessionOnLastStart()) {
            self->abandonPendingOutboundSendsAndOpenTurn();
            self->setStatus(Status::failed(
                {QStringLiteral("%1 couldn't resume the previous session and started a new one, "
                                "so your last message was not resent.")
                     .arg(backend->displayName()),
                 SessionError::Kind::fatal, SessionError::Stage::backendStart,
                 SessionError::Code::recoveryFailed, std::nullopt, std::nullopt}));
        } else {
            self->drainPendingOutboundSends();
        }
        self->finishStartWaiters(std::nullopt);
        self->checkSignInAfterStart();
        co_return;
    }
}

void AgentSession::finishStartWaiters(const std::optional<AgentError> &error)
{
    for (const auto &waiter : std::exchange(m_backendStartWaiters, {})) {
        waiter->addResult(error);
        waiter->finish();
    }
}

std::expected<void, AgentError> AgentSession::startProcess()
{
    cancelEventConsumer();
    m_backend->terminate();
    m_terminationWasIntentional = false;
    if (!m_configuration)
        return std::unexpected(AgentError{AgentError::SessionNotStarted{}});
    transition(AgentBackendPhase::starting(++m_generationCounter), "startProcess()");
    setConfigured(true);
    StartResult result = m_backend->start(startConfiguration());
    if (!result) {
        transition(AgentBackendPhase::of(AgentBackendPhase::Case::failed), "startProcess()");
        setStatus(Status::failed(
            {result.error().errorDescription(), SessionError::Kind::fatal,
             SessionError::Stage::backendStart, SessionError::Code::backendStartFailed,
             SessionError::failure(result.error(), SessionError::Code::other).exitCode,
             std::nullopt}));
        return std::unexpected(result.error());
    }
    transition(AgentBackendPhase::of(AgentBackendPhase::Case::running), "startProcess()");
    consumeEvents(*result);
    return {};
}

void AgentSession::setStatusError(const AgentError &error, SessionError::Stage stage,
                                  SessionError::Code fallback)
{
    const SessionError::Failure failure = SessionError::failure(error, fallback);
    setStatus(Status::failed({error.errorDescription(), SessionError::Kind::fatal, stage,
                              failure.code, failure.exitCode, std::nullopt}));
}

void AgentSession::drainPendingOutboundSends()
{
    for (const PendingOutboundSend &entry : std::exchange(m_pendingOutboundSends, {})) {
        const auto sent = m_backend->send(
            {AgentBackendCommand::SendMessage{entry.text, entry.attachments, entry.messageID}});
        if (!sent) {
            if (entry.messageID)
                emit messageDispatchFailed(*entry.messageID);
            setStatusError(sent.error(), SessionError::Stage::messageSend,
                           SessionError::Code::other);
            continue; // one failed write does not hold back the rest
        }
        if (!entry.messageID)
            continue;
        emit messageDispatched(*entry.messageID);
        for (const AgentMessage &message : std::as_const(m_messages)) {
            if (message.id() != *entry.messageID)
                continue;
            if (!message.isInternalPlumbing() && onUserMessageDispatched)
                onUserMessageDispatched(message);
            break;
        }
    }
}

void AgentSession::abandonPendingOutboundSendsAndOpenTurn()
{
    for (const PendingOutboundSend &entry : std::exchange(m_pendingOutboundSends, {})) {
        if (entry.messageID)
            emit messageDispatchFailed(*entry.messageID);
    }
}

void AgentSession::consumeEvents(AgentEventStream stream)
{
    cancelEventConsumer();
    m_eventConsumerCancelled = std::make_shared<bool>(false);
    runEventConsumer(this, std::move(stream), m_eventConsumerCancelled);
}

void AgentSession::cancelEventConsumer()
{
    if (m_eventConsumerCancelled)
        *std::exchange(m_eventConsumerCancelled, nullptr) = true;
}

QCoro::Task<void> AgentSession::runEventConsumer(QPointer<AgentSession> self,
                                                 AgentEventStream stream,
                                                 std::shared_ptr<bool> cancelled)
{
    for (;;) {
        std::optional<AgentStreamEvent> event = co_await stream->receive();
        // A cancelled consumer never interprets its stream, not even its end.
        if (!self || *cancelled)
            co_return;
        if (!event)
            break;
        self->handleEvent(*event);
    }
    self->handleStreamEnd();
}

void AgentSession::handleStreamEnd()
{
    flushPendingContentDeltas();
    if (std::exchange(m_terminationWasIntentional, false)) {
        logEvent(QStringLiteral("event-stream-ended"),
                 {{QStringLiteral("intentional"), QStringLiteral("true")}});
        return;
    }
    logEvent(QStringLiteral("event-stream-ended"),
             {{QStringLiteral("intentional"), QStringLiteral("false")}});
    transition(AgentBackendPhase::of(AgentBackendPhase::Case::failed), "consumeEvents()");
}

void AgentSession::checkSignInAfterStart()
{
    if (!m_signInCheck)
        return;
    if (m_signInCheckCancelled)
        *m_signInCheckCancelled = true;
    m_signInCheckCancelled = std::make_shared<bool>(false);
    runSignInCheck(this, m_signInCheck, m_backend->providerID(), m_signInCheckCancelled, true);
}

void AgentSession::reattributeToSignInIfSignedOut()
{
    if (!m_signInCheck || !m_status.error())
        return;
    const SessionError::Kind kind = m_status.error()->kind;
    if (kind != SessionError::Kind::turnError && kind != SessionError::Kind::fatal)
        return;
    if (m_signInCheckCancelled)
        *m_signInCheckCancelled = true;
    m_signInCheckCancelled = std::make_shared<bool>(false);
    runSignInCheck(this, m_signInCheck, m_backend->providerID(), m_signInCheckCancelled, false);
}

QCoro::Task<void> AgentSession::runSignInCheck(QPointer<AgentSession> self, SignInCheck check,
                                               QString providerID,
                                               std::shared_ptr<bool> cancelled, bool afterStart)
{
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    QCoro::Task<AgentSignInState> probe = check(providerID);
    const AgentSignInState state = co_await std::move(probe);
    if (!self || *cancelled || state != AgentSignInState::signedOut)
        co_return;
    if (afterStart) {
        if (self->m_status.is(Status::Case::idle)) {
            self->setStatus(Status::failed(self->signInRequiredError(
                SessionError::Stage::backendStart, std::nullopt, std::nullopt)));
        }
        co_return;
    }
    const std::optional<SessionError> shown = self->m_status.error();
    if (!shown
        || (shown->kind != SessionError::Kind::turnError
            && shown->kind != SessionError::Kind::fatal)) {
        co_return;
    }
    self->setStatus(Status::failed(
        self->signInRequiredError(shown->stage, shown->exitCode, shown->httpStatus)));
}

SessionError AgentSession::signInRequiredError(SessionError::Stage stage,
                                               std::optional<qint32> exitCode,
                                               std::optional<int> httpStatus) const
{
    return {m_backend->displayName()
                + QStringLiteral(" is not signed in. Sign in to its CLI to continue."),
            SessionError::Kind::signInRequired, stage, SessionError::Code::authentication,
            exitCode, httpStatus};
}

void AgentSession::appendSystemNote(const QString &text)
{
    m_messages.append(AgentMessage(QUuid::createUuid(), AgentMessageRole::system,
                                   QDateTime::currentDateTimeUtc(),
                                   {AgentContentBlock{AgentContentBlock::Text{
                                       QUuid::createUuid(), text}}}));
    emit messagesChanged();
}

} // namespace kestrune
