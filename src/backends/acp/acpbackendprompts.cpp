// ACPBackend's prompt path: the session's commands, session/prompt with its queue and
// steering, the end of a turn, and cancellation.
#include "backends/acp/acpbackend.h"

#include "backends/acp/acpbackendinternal.h"
#include "agent/agentjsonfields.h"
#include "chat/prompts.h"

namespace kestrune {

using namespace ACPBackendInternal;
namespace Fields = AgentJSONFields;
using Policy = ACPProviderDefinition::PromptSteeringPolicy;

namespace {

QString systemPromptBoundary()
{
    static const QString boundary = QStringLiteral("\n\n") + Prompts::acpSystemBoundary();
    return boundary;
}

QJsonObject textBlock(const QString &text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

} // namespace

bool ACPBackend::queuesPromptsWhileRunning() const
{
    return m_provider.promptSteeringPolicy == Policy::queueWhileRunning;
}

std::expected<void, AgentError> ACPBackend::send(AgentBackendCommand command)
{
    using Command = AgentBackendCommand;
    if (auto *message = std::get_if<Command::SendMessage>(&command.value)) {
        const ACPPendingPrompt prompt{message->text, message->attachments, message->messageID};
        if (routePromptWhileRunningIfNeeded(prompt))
            return {};
        return sendPromptNow(prompt.text, prompt.attachments);
    }
    if (auto *next = std::get_if<Command::SendMessageNext>(&command.value))
        return sendPromptNext({next->text, next->attachments, next->messageID});
    if (auto *cancel = std::get_if<Command::CancelQueuedPrompt>(&command.value)) {
        cancelQueuedPrompt(cancel->messageID);
        return {};
    }
    if (auto *answer = std::get_if<Command::RespondToPermission>(&command.value))
        return respondToPermission(answer->requestID, answer->allowed);
    if (auto *update = std::get_if<Command::UpdateConfiguration>(&command.value)) {
        // Applying model and effort to the live session is not done yet; the next start uses them.
        const std::optional<QString> systemPrompt = effectiveSystemPrompt(update->configuration);
        std::lock_guard lock(m_lock);
        m_configuration = update->configuration;
        m_systemPromptAppend = systemPrompt;
        return {};
    }
    return {}; // a permission-mode change: the agent's rules were fixed at launch
}

bool ACPBackend::routePromptWhileRunningIfNeeded(const ACPPendingPrompt &prompt)
{
    if (m_provider.promptSteeringPolicy != Policy::queueWhileRunning)
        return false;
    qint64 waiting = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_promptCoordinator.activeRequestIDs.isEmpty())
            return false;
        m_promptCoordinator.queuedPrompts.append(prompt);
        waiting = m_promptCoordinator.queuedPrompts.size();
    }
    yield(steeringQueueUpdated(waiting));
    return true;
}

std::expected<void, AgentError> ACPBackend::sendPromptNext(const ACPPendingPrompt &prompt)
{
    bool waits = false;
    {
        std::lock_guard lock(m_lock);
        waits = m_provider.promptSteeringPolicy == Policy::queueWhileRunning
            && (!m_promptCoordinator.activeRequestIDs.isEmpty()
                || !m_promptCoordinator.immediatePrompts.isEmpty());
        if (waits)
            m_promptCoordinator.immediatePrompts.append(prompt);
    }
    if (!waits)
        return sendPromptNow(prompt.text, prompt.attachments);
    interrupt();
    return {};
}

std::expected<void, AgentError> ACPBackend::sendPromptNow(const QString &text,
                                                          const QList<AgentAttachment> &attachments)
{
    std::optional<QString> sessionID;
    {
        std::lock_guard lock(m_lock);
        sessionID = m_acpSessionID;
    }
    if (!sessionID)
        return std::unexpected(AgentError{AgentError::SessionNotStarted{}});

    const bool isCompaction = isCompactionCommand(text, attachments);
    const PreparedMessage prepared = prepareMessage(text, attachments);
    for (const QString &path : prepared.oversizedImages)
        yield(streamError(QStringLiteral("Image attachment is larger than 20 MiB and was not sent: ")
                             + path,
                         QStringLiteral("acp_image_too_large")));

    std::optional<QString> systemPrompt;
    {
        std::lock_guard lock(m_lock);
        if (!isCompaction && !m_hasInjectedSystemPrompt && m_systemPromptAppend
            && !m_systemPromptAppend->isEmpty()) {
            m_hasInjectedSystemPrompt = true;
            systemPrompt = m_systemPromptAppend;
        }
    }
    QJsonArray blocks;
    if (systemPrompt)
        blocks.append(textBlock(*systemPrompt + systemPromptBoundary()));
    blocks.append(textBlock(prepared.message));
    const bool isOpenCode = isProvider(u"opencode");
    if (isOpenCode && !isCompaction) {
        static const QString mandatory = Prompts::openCodeMandatoryTaskLifecycleReminder();
        static const QString ordinary = Prompts::openCodeTaskLifecycleReminder();
        blocks.append(textBlock(isOrderedMultiStepPrompt(text) ? mandatory : ordinary));
    }
    for (const QJsonValue &image : prepared.images)
        blocks.append(image);

    const QJsonObject params{{QStringLiteral("sessionId"), *sessionID},
                             {QStringLiteral("prompt"), blocks}};
    qint64 id = 0;
    bool startsTurn = false;
    {
        std::lock_guard lock(m_lock);
        id = ++m_nextRequestID;
        startsTurn = m_promptCoordinator.activeRequestIDs.isEmpty();
        if (startsTurn) {
            m_promptCoordinator.terminalFailure = false;
            m_receivedTurnResult = false;
            m_permissionDeniedInTurn = false;
            m_mapper.hasPendingTurnEnd = true;
        }
        m_promptCoordinator.activeRequestIDs.insert(id);
        const std::weak_ptr<ACPBackend> weak = weak_from_this();
        m_pendingResponses.insert(id, [weak, id, isCompaction, session = *sessionID](
                                          std::optional<QJsonValue> result,
                                          std::optional<QJsonObject> error) {
            if (const std::shared_ptr<ACPBackend> self = weak.lock())
                self->handlePromptResponse(id, isCompaction, session, result, error);
        });
    }

    std::optional<QString> bootstrapID;
    if (isCompaction) {
        {
            std::lock_guard lock(m_lock);
            m_isSuppressingCompactionOutput = true;
            m_suppressedCompactionMessageIDs.clear();
            m_suppressedCompactionToolCallIDs.clear();
        }
        yield(AgentStreamEvent{AgentStreamEvent::ContextCompactionStarted{}});
    } else if (isOpenCode) {
        if (const std::optional<QJsonArray> tasks = openCodeBootstrapTasks(text)) {
            bootstrapID = QStringLiteral("opencode-task-bootstrap-")
                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            emitTaskSnapshot(*bootstrapID, *tasks);
        }
    }

    const std::expected<void, AgentError> sent = sendOnTransport(
        {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
         {QStringLiteral("id"), id},
         {QStringLiteral("method"), QStringLiteral("session/prompt")},
         {QStringLiteral("params"), params}});
    if (sent)
        return {};
    if (bootstrapID)
        emitTaskSnapshot(*bootstrapID, {}); // withdraw the plan of a prompt that never left
    {
        std::lock_guard lock(m_lock);
        m_promptCoordinator.activeRequestIDs.remove(id);
        m_pendingResponses.remove(id);
        if (isCompaction)
            m_isSuppressingCompactionOutput = false;
    }
    return sent;
}

void ACPBackend::handlePromptResponse(qint64 requestID, bool isCompaction, const QString &sessionID,
                                      const std::optional<QJsonValue> &result,
                                      const std::optional<QJsonObject> &error)
{
    {
        std::lock_guard lock(m_lock);
        if (m_promptCoordinator.terminalFailure) {
            m_promptCoordinator.activeRequestIDs.remove(requestID);
            return;
        }
    }

    if (error) {
        qsizetype remaining = 0;
        {
            std::lock_guard lock(m_lock);
            if (isCompaction)
                m_isSuppressingCompactionOutput = false;
            m_promptCoordinator.activeRequestIDs.remove(requestID);
            m_promptCoordinator.interruptedRequestIDs.remove(requestID);
            remaining = m_promptCoordinator.activeRequestIDs.size();
        }
        const QString message = promptErrorMessage(*error);
        const std::optional<QString> code = promptErrorCode(*error, message);
        if (remaining != 0)
            return;
        std::optional<QString> structured;
        if (const auto data = Fields::object(*error, QStringLiteral("data")))
            structured = Fields::string(*data, QStringLiteral("type"));
        if (!structured)
            structured = Fields::string(*error, QStringLiteral("code"));
        AgentStreamEvent::StreamError streamed;
        streamed.message = message;
        streamed.code = code;
        streamed.category = AgentStreamEvent::StreamError::structuredCategory(structured);
        yield(AgentStreamEvent{streamed});
        drainQueueAfterTurnEnded(ACPTurnOutcome::failed);
        yield(failedResult(sessionID, message));
        std::lock_guard lock(m_lock);
        m_receivedTurnResult = true;
        m_mapper.resetForNextTurn();
        m_mapper.hasPendingTurnEnd = false;
        return;
    }

    const std::optional<QJsonObject> resultObject
        = result && result->isObject() ? std::optional(result->toObject()) : std::nullopt;
    std::optional<QString> stopReason
        = resultObject ? Fields::string(*resultObject, QStringLiteral("stopReason")) : std::nullopt;
    if (isCompaction) {
        yield(AgentStreamEvent{AgentStreamEvent::ContextCompactionFinished{}});
        std::lock_guard lock(m_lock);
        m_isSuppressingCompactionOutput = false;
    }

    bool replaced = false;
    bool interrupted = false;
    bool denied = false;
    qsizetype remaining = 0;
    QList<AgentStreamEvent> events;
    {
        std::lock_guard lock(m_lock);
        replaced = m_promptCoordinator.isCancelledSteeringReplacement(requestID, stopReason,
                                                                      QStringLiteral("cancelled"));
        if (!replaced) {
            interrupted = m_promptCoordinator.interruptedRequestIDs.remove(requestID);
            m_promptCoordinator.activeRequestIDs.remove(requestID);
            denied = std::exchange(m_permissionDeniedInTurn, false);
            remaining = m_promptCoordinator.activeRequestIDs.size();
        }
    }
    if (replaced)
        return failActivePromptsForUnsupportedSteering(sessionID);
    if (interrupted && remaining != 0)
        return; // a newer prompt owns the turn
    // A turn the agent cancelled because the user denied a permission ends as a normal turn.
    if (!interrupted && denied && stopReason && stopReason->toLower() == u"cancelled")
        stopReason.reset();
    {
        std::lock_guard lock(m_lock);
        events = m_mapper.finishTurnFromPromptResponse(stopReason, resultObject);
        if (remaining == 0)
            m_receivedTurnResult = true;
        else
            m_mapper.hasPendingTurnEnd = true; // the turn goes on with the other prompts
    }
    if (remaining != 0) {
        events.removeIf([](const AgentStreamEvent &event) {
            return event.eventCase() == AgentStreamEvent::Case::result;
        });
        return yield(events);
    }
    yield(events);
    sendNextQueuedPromptIfNeeded(stopReason, sessionID);
}

void ACPBackend::failActivePromptsForUnsupportedSteering(const QString &sessionID)
{
    {
        std::lock_guard lock(m_lock);
        m_promptCoordinator = {};
        m_promptCoordinator.terminalFailure = true;
        m_receivedTurnResult = true;
    }
    const QString message
        = QStringLiteral("ACP provider cancelled the active prompt instead of steering into it");
    yield(streamError(message, QStringLiteral("acp_true_steering_unsupported")));
    yield(failedResult(sessionID, message));
}

bool ACPBackend::sendNextQueuedPromptIfNeeded(const std::optional<QString> &stopReason,
                                              const QString &sessionID)
{
    const std::optional<QString> lowered
        = stopReason ? std::optional(stopReason->toLower()) : std::nullopt;
    ACPTurnOutcome outcome = ACPTurnOutcome::completed;
    if (lowered == u"cancelled"_qs || lowered == u"canceled"_qs)
        outcome = ACPTurnOutcome::cancelled;
    else if (ACPEventMapper::resultMessage(lowered))
        outcome = ACPTurnOutcome::failed;

    const std::optional<ACPPendingPrompt> next = drainQueueAfterTurnEnded(outcome);
    if (!next)
        return false;
    const std::expected<void, AgentError> sent = sendPromptNow(next->text, next->attachments);
    if (!sent) {
        {
            std::lock_guard lock(m_lock);
            m_promptCoordinator.queuedPrompts.clear();
            m_promptCoordinator.immediatePrompts.clear();
            m_receivedTurnResult = true;
        }
        const QString description = sent.error().errorDescription();
        yield(steeringQueueUpdated(0));
        yield(streamError(description, QStringLiteral("acp_prompt_queue_failed")));
        yield(failedResult(sessionID, description));
    }
    return true;
}

std::optional<ACPPendingPrompt> ACPBackend::drainQueueAfterTurnEnded(ACPTurnOutcome outcome)
{
    ACPPromptDrain drain;
    {
        std::lock_guard lock(m_lock);
        drain = m_promptCoordinator.drainAfterActivePromptCompleted(outcome);
    }
    if (drain.didChangeQueue)
        yield(steeringQueueUpdated(drain.remainingQueuedCount, drain.releasedMessageIDs));
    return drain.prompt;
}

void ACPBackend::cancelQueuedPrompt(const QUuid &messageID)
{
    std::optional<qint64> remaining;
    {
        std::lock_guard lock(m_lock);
        QList<ACPPendingPrompt> &queued = m_promptCoordinator.queuedPrompts;
        const auto found = std::find_if(queued.begin(), queued.end(), [&](const ACPPendingPrompt &p) {
            return p.messageID == messageID;
        });
        if (found != queued.end()) {
            queued.erase(found);
            remaining = queued.size();
        }
    }
    if (remaining)
        yield(steeringQueueUpdated(*remaining));
}

void ACPBackend::interrupt()
{
    cancelPendingPermissionRequests();
    std::optional<QString> sessionID;
    {
        std::lock_guard lock(m_lock);
        m_promptCoordinator.interruptedRequestIDs.unite(m_promptCoordinator.activeRequestIDs);
        m_promptCoordinator.activeRequestIDs.clear();
        sessionID = m_acpSessionID;
    }
    // A cancel that cannot be sent changes nothing: the agent is gone or not started.
    (void)sendNotification(QStringLiteral("session/cancel"),
                           QJsonObject{{QStringLiteral("sessionId"),
                                        sessionID ? QJsonValue(*sessionID) : QJsonValue()}});
    if (m_provider.promptCancellationPolicy
        == ACPProviderDefinition::PromptCancellationPolicy::protocolCancelThenSignal) {
        std::shared_ptr<ACPTransporting> transport;
        {
            std::lock_guard lock(m_lock);
            transport = m_transport;
        }
        if (transport)
            transport->interrupt();
    }
}

} // namespace kestrune
