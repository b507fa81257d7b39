#include "session/agentsession.h"

#include "agent/runtime/sessionlifecyclelog.h"

#include <QRegularExpression>
#include <QTimer>

namespace kestrune {

namespace {

template<typename T>
const T *payloadOf(const AgentStreamEvent &event)
{
    return std::get_if<T>(&event.payload);
}

} // namespace

void AgentSession::handleEvent(const AgentStreamEvent &event)
{
    using E = AgentStreamEvent;
    if (m_streamObserver)
        m_streamObserver->streamEvent(event);
    // An unattended run ends with its outcome; only a completed one still follows the
    // background work it waits for.
    if (m_executionPolicy == AgentExecutionPolicy::unattended && m_acceptedTurnOutcome) {
        const bool settlesBackgroundWork =
            *m_acceptedTurnOutcome == AgentTurnOutcome::completed()
            && (payloadOf<E::BackgroundTasksChanged>(event)
                || payloadOf<E::BackgroundTaskProgress>(event)
                || payloadOf<E::BackgroundTaskFinished>(event));
        if (!settlesBackgroundWork)
            return;
    }
    // Every other event is handled only after the buffered text deltas.
    if (!payloadOf<E::ContentBlockDelta>(event))
        flushPendingContentDeltas();

    auto *reporting = dynamic_cast<AgentBackgroundProcessReporting *>(m_backend.get());
    const auto monitor = reporting ? reporting->backgroundProcessMonitor() : nullptr;
    if (monitor) {
        const auto *start = payloadOf<E::ContentBlockStart>(event);
        if (start
            && std::holds_alternative<E::StreamContentBlock::ToolUse>(start->contentBlock.value)) {
            monitor->noteToolCallStarted();
        }
        if (start || payloadOf<E::AssistantMessageSnapshot>(event)
            || payloadOf<E::MessageStart>(event)) {
            monitor->captureBaselineOnce();
        }
    }

    std::visit([this, &event](const auto &payload) { dispatchEvent(event, payload); },
               event.payload);
}

void AgentSession::reducerPass(const AgentStreamEvent &event)
{
    const ConversationState::ReduceResult result =
        m_conversation.reduce(event, m_messages, m_backend->hiddenToolNames());
    emit messagesChanged();
    applyReduceResult(result);
}

void AgentSession::setCurrentActivity(std::optional<QString> activity)
{
    if (activity == m_currentActivity)
        return;
    m_currentActivity = std::move(activity);
    emit currentActivityChanged();
}

void AgentSession::setContextSnapshot(std::optional<AgentStreamEvent::ContextSnapshot> snapshot)
{
    if (snapshot == m_contextSnapshot)
        return;
    m_contextSnapshot = snapshot;
    emit contextSnapshotChanged();
}

void AgentSession::setLatestTodoTasks(QList<TodoTaskSnapshot> tasks)
{
    m_latestTodoTasks = std::move(tasks);
    emit latestTodoTasksChanged();
}

void AgentSession::applyReduceResult(const ConversationState::ReduceResult &result)
{
    if (result.activity)
        setCurrentActivity(result.activity);
    if (result.detectedPlanMarkdown) {
        setPendingPlanApproval(
            AgentStreamEvent::PlanApprovalContent{*result.detectedPlanMarkdown});
        m_planFileURL = result.detectedPlanFilePath;
    }
    if (result.todoTasks)
        setLatestTodoTasks(*result.todoTasks);
}

void AgentSession::scheduleContentDeltaFlush()
{
    if (m_contentDeltaFlushPending)
        return; // one flush per burst of deltas
    m_contentDeltaFlushPending = true;
    QTimer::singleShot(contentDeltaFlushInterval, Qt::PreciseTimer, this, [this] {
        m_contentDeltaFlushPending = false;
        flushPendingContentDeltas();
    });
}

void AgentSession::flushPendingContentDeltas()
{
    if (m_pendingContentDeltas.isEmpty())
        return;
    const QList<AgentStreamEvent> deltas = std::exchange(m_pendingContentDeltas, {});
    QList<AgentMessage> working = m_messages;
    for (const AgentStreamEvent &delta : deltas) {
        const ConversationState::ReduceResult result =
            m_conversation.reduce(delta, working, m_backend->hiddenToolNames());
        applyReduceResult(result);
        // Text the agent writes in plan mode is the plan, should it ask for approval bare.
        const auto *payload = payloadOf<AgentStreamEvent::ContentBlockDelta>(delta);
        const auto *text =
            payload ? std::get_if<AgentStreamEvent::StreamDelta::TextDelta>(&payload->delta.value)
                    : nullptr;
        if (result.didMutateContent && text && m_isInPlanMode)
            m_accumulatedPlanMarkdown += text->text;
    }
    m_messages = std::move(working);
    emit messagesChanged(); // once for the whole batch, changed or not
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::SystemInit &init)
{
    AgentSessionInfo info{init.sessionID, init.model,         init.tools,
                          init.mcpServers, init.mcpServerStatuses, init.slashCommands,
                          init.cliVersion};
    if (info != m_sessionInfo) {
        m_sessionInfo = info;
        emit sessionInfoChanged();
    }
    logMCPServerInit(info);
    if (init.sessionID)
        logEvent(QStringLiteral("backend-session-id"),
                 {{QStringLiteral("sessionID"), *init.sessionID}});
    bindStoredConfigurationToCurrentSessionID();
    m_latestSystemInit = info;
    emit latestSystemInitChanged(); // every time, also when nothing changed
    resolvePendingLocalCommandActivity(init.slashCommands);
    if (init.permissionMode == QStringLiteral("plan") && !m_isInPlanMode) {
        setInPlanMode(true);
        m_accumulatedPlanMarkdown.clear();
    }
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::ActivityStatus &activity)
{
    setProviderActivityStatus(plainActivityStatus(activity.text));
}

void AgentSession::dispatchEvent(const AgentStreamEvent &event,
                                 const AgentStreamEvent::AssistantMessageSnapshot &snapshot)
{
    for (const auto &block : snapshot.contentBlocks) {
        const auto *text = std::get_if<AgentStreamEvent::StreamContentBlock::Text>(&block.value);
        if (text && !text->text.trimmed().isEmpty()) {
            setProviderActivityStatus(std::nullopt);
            break;
        }
    }
    reducerPass(event);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &event,
                                 const AgentStreamEvent::ContentBlockDelta &)
{
    m_pendingContentDeltas.append(event);
    scheduleContentDeltaFlush();
}

void AgentSession::dispatchEvent(const AgentStreamEvent &event,
                                 const AgentStreamEvent::ContentBlockStart &start)
{
    if (std::holds_alternative<AgentStreamEvent::StreamContentBlock::Text>(
            start.contentBlock.value)) {
        setProviderActivityStatus(std::nullopt);
    }
    reducerPass(event);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &event,
                                 const AgentStreamEvent::ContentBlockStop &)
{
    reducerPass(event);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &event,
                                 const AgentStreamEvent::MessageStart &start)
{
    // Only the first message of a turn tells the prompt's size.
    if (!m_firstMessagePromptTokens && start.promptTokens && *start.promptTokens >= 1)
        m_firstMessagePromptTokens = start.promptTokens;
    m_terminationWasIntentional = false;
    reducerPass(event);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &event,
                                 const AgentStreamEvent::MessageStop &)
{
    reducerPass(event);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::ContextSnapshot &snapshot)
{
    if (snapshot.usedTokens < 1 || snapshot.totalTokens < 1)
        return;
    m_contextSnapshotModelID = m_sessionInfo.model;
    setContextSnapshot(snapshot);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::PlanApprovalContent &content)
{
    // A bare request presents what the agent wrote in plan mode.
    const QString markdown =
        content.markdown.isEmpty() ? m_accumulatedPlanMarkdown : content.markdown;
    if (markdown.isEmpty())
        return;
    setPendingPlanApproval(AgentStreamEvent::PlanApprovalContent{markdown});
    setCurrentActivity(QStringLiteral("Plan ready for review"));
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::PlanModeEntered &)
{
    if (m_isInPlanMode)
        return;
    setInPlanMode(true);
    m_accumulatedPlanMarkdown.clear();
    setCurrentActivity(QStringLiteral("Planning..."));
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::PlanModeExited &)
{
    setInPlanMode(false);
    if (!m_pendingPlanApproval && m_accumulatedPlanMarkdown.isEmpty())
        setCurrentActivity(QStringLiteral("Working..."));
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::BackgroundTasksChanged &changed)
{
    QList<AgentBackgroundTask> tasks;
    QSet<QString> incomingIDs;
    for (AgentBackgroundTask task : changed.tasks) {
        task.runsInBackground = true;
        for (const AgentBackgroundTask &existing : std::as_const(m_backgroundTasks)) {
            if (existing.id == task.id) {
                task = task.merging(existing);
                break;
            }
        }
        incomingIDs.insert(task.id);
        tasks.append(task);
    }
    // Foreground agents and commands the agent still runs are not in its background list.
    for (const AgentBackgroundTask &existing : std::as_const(m_backgroundTasks)) {
        if (!existing.runsInBackground
            && (existing.taskType == QStringLiteral("local_agent")
                || existing.taskType == QStringLiteral("local_bash"))
            && !incomingIDs.contains(existing.id)) {
            tasks.append(existing);
        }
    }
    if (tasks.isEmpty())
        m_backgroundTasksStartedAt.reset();
    else if (m_backgroundTasks.isEmpty())
        m_backgroundTasksStartedAt = QDateTime::currentDateTimeUtc();
    setBackgroundTasks(tasks);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::BackgroundTaskStarted &started)
{
    if (m_backgroundTasks.isEmpty())
        m_backgroundTasksStartedAt = QDateTime::currentDateTimeUtc();
    QList<AgentBackgroundTask> tasks = m_backgroundTasks;
    for (AgentBackgroundTask &listed : tasks) {
        if (listed.id != started.task.id)
            continue;
        const bool background = listed.runsInBackground || started.task.runsInBackground;
        listed = started.task;
        listed.runsInBackground = background;
        setBackgroundTasks(tasks);
        return;
    }
    tasks.append(started.task);
    setBackgroundTasks(tasks);
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::BackgroundTaskProgress &progress)
{
    QList<AgentBackgroundTask> tasks = m_backgroundTasks;
    for (AgentBackgroundTask &task : tasks) {
        if (task.id != progress.id)
            continue;
        const std::optional<AgentBackgroundTask::Progress> current = task.progress;
        AgentBackgroundTask::Progress next;
        next.currentLabel = progress.progress.currentLabel
                                ? progress.progress.currentLabel
                                : (current ? current->currentLabel : std::nullopt);
        if (progress.progress.total >= 1) {
            next.completed = progress.progress.completed;
            next.total = progress.progress.total;
        } else if (current) {
            next.completed = current->completed;
            next.total = current->total;
        }
        task.progress = next;
        setBackgroundTasks(tasks);
        return;
    }
}

void AgentSession::dispatchEvent(const AgentStreamEvent &,
                                 const AgentStreamEvent::BackgroundTaskFinished &finished)
{
    QList<AgentBackgroundTask> tasks = m_backgroundTasks;
    tasks.removeIf([&](const AgentBackgroundTask &task) { return task.id == finished.id; });
    if (tasks.isEmpty())
        m_backgroundTasksStartedAt.reset();
    if (tasks.size() != m_backgroundTasks.size())
        setBackgroundTasks(tasks);
}

void AgentSession::logMCPServerInit(const AgentSessionInfo &info)
{
    if (info.mcpServers.isEmpty())
        return;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QStringList servers;
    QStringList statuses;
    for (const QString &server : info.mcpServers) {
        const QString name = QString(server).replace(whitespace, QStringLiteral("_"));
        servers.append(name);
        if (info.mcpServerStatuses.contains(server))
            statuses.append(name + u':' + info.mcpServerStatuses.value(server));
    }
    QMap<QString, QString> fields{{QStringLiteral("servers"), servers.join(u',')}};
    if (!info.mcpServerStatuses.isEmpty())
        fields.insert(QStringLiteral("statuses"), statuses.join(u','));
    logEvent(QStringLiteral("mcp-servers"), fields);
}

} // namespace kestrune
