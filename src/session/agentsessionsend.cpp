#include "session/agentsession.h"

#include "chat/prompts.h"

namespace kestrune {

std::optional<int> AgentSession::openAssistantMessageIndex() const
{
    const std::optional<qsizetype> index = m_conversation.currentAssistantMessageIndex;
    if (index && *index < m_messages.size())
        return int(*index);
    return std::nullopt;
}

std::expected<void, AgentError>
AgentSession::sendMessage(const QString &text, const std::optional<QString> &displayText,
                          const QList<AgentAttachment> &attachments,
                          const std::optional<AgentMessageOrigin> &origin,
                          const std::optional<QUuid> &messageID)
{
    const QUuid id = messageID.value_or(QUuid::createUuid());
    flushPendingContentDeltas();
    if (authorizeConversationSend) {
        if (auto authorized = authorizeConversationSend(id); !authorized)
            return authorized;
    }
    if (m_executionPolicy == AgentExecutionPolicy::interactive && m_acceptedTurnOutcome) {
        m_acceptedTurnOutcome.reset();
        emit acceptedTurnOutcomeChanged();
    }
    if (hasPendingUserInputInteraction())
        return std::unexpected(AgentError{AgentError::UserInputPending{}});
    if (!m_configuration)
        return std::unexpected(AgentError{AgentError::SessionNotStarted{}});

    const QString shownText = displayText.value_or(text);
    const QString providerText = consumeFirstUserMessageContext(text);
    m_planPublishedInCurrentTurn = false;
    AgentMessage message(id, AgentMessageRole::user, QDateTime::currentDateTimeUtc(),
                         {AgentContentBlock{AgentContentBlock::Text{QUuid::createUuid(),
                                                                    shownText}}},
                         false, std::nullopt, attachments, std::nullopt, std::nullopt, origin,
                         providerText != shownText ? std::optional(providerText)
                                                   : std::nullopt);
    const bool internal = message.isInternalPlumbing();
    if (!internal) {
        ++m_userMessageCount;
    }
    const bool steering = m_backend->queuesPromptsWhileRunning()
                          && openAssistantMessageIndex().has_value();
    const AgentUserTurnStart::Source source = AgentUserTurnStart::sourceOf(origin);
    if (!internal) {
        m_latestUserMessageCommit =
            AgentUserMessageCommit{source, int(attachments.size()), steering};
        emit userTurnRecordsChanged();
    }

    if (steering) {
        // The backend holds it and releases it into the running turn.
        message.setDeliveryStatus(AgentMessageDeliveryStatus::queued);
        m_messages.append(message);
        m_queuedSteeringCount += 1;
        emit messagesChanged();
    } else if (openAssistantMessageIndex()) {
        appendUserMessageSplittingActiveTurn(message);
    } else {
        ++m_currentTurnGeneration;
        appendUserMessageSplittingActiveTurn(message);
        m_turnResumeAttempts = 0;
        m_turnStartTime = QDateTime::currentDateTimeUtc();
        if (!internal) {
            m_latestUserTurnStart = AgentUserTurnStart{
                m_currentTurnGeneration, m_userMessageCount == 1, source,
                m_backend->isRunning() ? AgentUserTurnStart::SendPath::existingBackend
                                       : AgentUserTurnStart::SendPath::startBackend};
            emit userTurnRecordsChanged();
        }
        setCurrentActivity(QStringLiteral("Thinking..."));
        // A command the agent has not listed yet is named once its next system init lists it.
        setProviderActivityStatus(localCommandActivity(shownText, m_sessionInfo.slashCommands));
        m_unresolvedLocalCommandName =
            m_providerActivityStatus ? std::nullopt : leadingSlashCommandName(shownText);
        setStatus(Status::streaming());
    }
    dispatch(message, providerText);
    return {};
}

void AgentSession::dispatch(const AgentMessage &message, const QString &providerText)
{
    m_lastDispatchedUserTurn = PendingOutboundSend{providerText, message.attachments(),
                                                   message.id()};
    m_expectsCancelledTurnTerminal = false;
    if (!m_backend->isRunning() || m_phase.is(AgentBackendPhase::Case::starting)) {
        m_configuration->sessionID = m_sessionInfo.sessionID;
        m_pendingOutboundSends.append({providerText, message.attachments(), message.id()});
        // A start under way writes the new entry too.
        if (!m_phase.is(AgentBackendPhase::Case::starting))
            beginBackendStart();
        return;
    }
    const auto sent = m_backend->send(
        {AgentBackendCommand::SendMessage{providerText, message.attachments(), message.id()}});
    if (sent) {
        emit messageDispatched(message.id());
        if (!message.isInternalPlumbing() && onUserMessageDispatched)
            onUserMessageDispatched(message);
        return;
    }
    emit messageDispatchFailed(message.id());
    for (qsizetype index = 0; index < m_messages.size(); ++index) {
        if (m_messages[index].id() != message.id())
            continue;
        // A steering message the backend never took leaves the transcript.
        if (m_messages[index].deliveryStatus()) {
            m_messages.removeAt(index);
            m_queuedSteeringCount = std::max(0, m_queuedSteeringCount - 1);
        } else {
            m_messages[index].setDeliveryStatus(std::nullopt);
        }
        emit messagesChanged();
        break;
    }
    setStatusError(sent.error(), SessionError::Stage::messageSend, SessionError::Code::other);
}

void AgentSession::appendUserMessageSplittingActiveTurn(AgentMessage message)
{
    if (const auto open = openAssistantMessageIndex())
        m_messages[*open].setStreaming(false);
    m_messages.append(std::move(message));
    // The agent's further output starts a new assistant message below the user's.
    m_conversation.resetForNewTurn();
    emit messagesChanged();
}

QString AgentSession::consumeFirstUserMessageContext(const QString &text)
{
    QStringList parts;
    if (m_conversationHandoffContext)
        parts.append(*m_conversationHandoffContext);
    if (m_firstUserMessageContext)
        parts.append(*m_firstUserMessageContext);
    const QString joined = parts.join(QStringLiteral("\n\n"));
    if (joined.isEmpty())
        return text;
    m_conversationHandoffContext.reset();
    m_firstUserMessageContext.reset();
    return Prompts::firstUserMessageContext(joined, text);
}

void AgentSession::setFirstUserMessageContext(const std::optional<QString> &context)
{
    const QString trimmed = context.value_or(QString()).trimmed();
    m_firstUserMessageContext =
        trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

void AgentSession::appendFirstUserMessageContext(const QString &context)
{
    const QString trimmed = context.trimmed();
    if (trimmed.isEmpty())
        return;
    m_firstUserMessageContext = m_firstUserMessageContext
                                    ? *m_firstUserMessageContext + QStringLiteral("\n\n") + trimmed
                                    : trimmed;
}

void AgentSession::removeFirstUserMessageContext(const QString &context)
{
    const QString trimmed = context.trimmed();
    if (!m_firstUserMessageContext || trimmed.isEmpty())
        return;
    const QString rest = QString(*m_firstUserMessageContext).remove(trimmed).trimmed();
    m_firstUserMessageContext = rest.isEmpty() ? std::nullopt : std::optional<QString>(rest);
}

void AgentSession::setConversationHandoffContext(const std::optional<QString> &context)
{
    m_conversationHandoffContext = context;
}

} // namespace kestrune
