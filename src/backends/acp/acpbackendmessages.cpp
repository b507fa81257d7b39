// ACPBackend's inbound messages: answers to its requests, the agent's requests and
// notifications, the session/update filters, and Cursor's task lists as task snapshots.
#include "backends/acp/acpbackend.h"

#include "backends/acp/acpbackendinternal.h"
#include "agent/agentjsonfields.h"

#include <QJsonDocument>
#include <QUuid>

#include <cstdio>

namespace kestrune {

using namespace ACPBackendInternal;
namespace Fields = AgentJSONFields;

void ACPBackend::handleMessage(const QJsonObject &message)
{
    const std::optional<qint64> id = Fields::integer(message, QStringLiteral("id"));
    const std::optional<QString> method = Fields::string(message, QStringLiteral("method"));
    if (id && (message.contains(QStringLiteral("result")) || message.contains(QStringLiteral("error")))) {
        ResponseHandler handler;
        {
            std::lock_guard lock(m_lock);
            m_awaitedResponseIDs.remove(*id);
            handler = m_pendingResponses.take(*id);
        }
        if (!handler)
            return; // unknown, late or repeated answer
        std::optional<QJsonValue> result;
        if (message.contains(QStringLiteral("result")))
            result = message.value(QStringLiteral("result"));
        handler(result, Fields::object(message, QStringLiteral("error")));
        return;
    }
    if (!method)
        return;
    const QJsonObject params
        = Fields::object(message, QStringLiteral("params")).value_or(QJsonObject{});
    if (id)
        return handleServerRequest(*id, *method, params);
    // With an "id" that is not an integer the agent cannot be answered; routed as a notification.
    handleNotification(*method, params);
}

void ACPBackend::handleNotification(const QString &method, const QJsonObject &params)
{
    // Child sessions, subagents and Grok's extension data are not followed yet.
    if (method == u"session/update")
        handleSessionUpdate(params);
}

void ACPBackend::handleSessionUpdate(const QJsonObject &params)
{
    const std::optional<QJsonObject> update = Fields::object(params, QStringLiteral("update"));
    if (!update)
        return;
    {
        std::lock_guard lock(m_lock);
        if (m_suppressResumeReplayUpdates)
            return; // history the agent replays while the session is restored
    }
    if (shouldSuppressCompactionUpdate(*update) || shouldSuppressCursorTodoUpdate(*update))
        return;
    if (qEnvironmentVariable("KESTRUNE_ACP_DUMP_TOOL_CALLS") == u"1") {
        QString text;
        const std::optional<QJsonObject> content = Fields::object(*update, QStringLiteral("content"));
        if (const auto chunk = content ? Fields::string(*content, QStringLiteral("text")) : std::nullopt)
            text = chunk->left(70).replace(u'\n', QChar(0x23CE));
        else
            text = Fields::string(*update, QStringLiteral("title")).value_or(QString());
        const QString line = QStringLiteral("[acp-ev] ")
            + Fields::string(*update, QStringLiteral("sessionUpdate")).value_or(QStringLiteral("?"))
            + QStringLiteral(" | ") + text + u'\n';
        std::fputs(line.toUtf8().constData(), stderr);
    }
    if (shouldSuppressCursorInternalStreamError(*update) || shouldSuppressCursorTimestampEnvelope(*update))
        return;
    publishCursorTaskBridgeUpdateIfNeeded(*update);
    if (ACPEventMapper::shouldEmitTurnActivity(*update))
        yield(AgentStreamEvent{AgentStreamEvent::TurnActivityStarted{}});
    QList<AgentStreamEvent> events;
    {
        std::lock_guard lock(m_lock);
        events = m_mapper.map(*update);
    }
    yield(events);
}

bool ACPBackend::shouldSuppressCompactionUpdate(const QJsonObject &update)
{
    const std::optional<QString> kind = Fields::string(update, QStringLiteral("sessionUpdate"));
    if (!kind)
        return false;
    const std::optional<QString> messageID = Fields::string(update, QStringLiteral("messageId"));
    const std::optional<QString> toolCallID = Fields::string(update, QStringLiteral("toolCallId"));
    std::lock_guard lock(m_lock);
    if (messageID && m_suppressedCompactionMessageIDs.contains(*messageID))
        return true;
    if (toolCallID && m_suppressedCompactionToolCallIDs.contains(*toolCallID))
        return true;
    if (!m_isSuppressingCompactionOutput)
        return false;
    static const QSet<QString> outputKinds{QStringLiteral("agent_message_chunk"),
                                           QStringLiteral("agent_thought_chunk"),
                                           QStringLiteral("tool_call"),
                                           QStringLiteral("tool_call_update")};
    if (!outputKinds.contains(*kind))
        return false;
    if (messageID)
        m_suppressedCompactionMessageIDs.insert(*messageID);
    if (toolCallID)
        m_suppressedCompactionToolCallIDs.insert(*toolCallID);
    return true;
}

bool ACPBackend::shouldSuppressCursorTodoUpdate(const QJsonObject &update)
{
    const std::optional<QString> kind = Fields::string(update, QStringLiteral("sessionUpdate"));
    const std::optional<QString> toolCallID = Fields::string(update, QStringLiteral("toolCallId"));
    if (!isProvider(u"cursor") || (kind != u"tool_call"_qs && kind != u"tool_call_update"_qs)
        || !toolCallID)
        return false;
    const std::optional<QJsonObject> rawInput = Fields::object(update, QStringLiteral("rawInput"));
    std::lock_guard lock(m_lock);
    if (m_suppressedCursorTodoToolCallIDs.contains(*toolCallID))
        return true;
    // Cursor delivers the same list as "_cursor/update_todos", which makes the snapshot.
    if (rawInput && Fields::string(*rawInput, QStringLiteral("_toolName")) == u"updateTodos"_qs) {
        m_suppressedCursorTodoToolCallIDs.insert(*toolCallID);
        return true;
    }
    return false;
}

// The text of a Cursor agent message chunk, the only updates the two Cursor filters look at.
static std::optional<QString> cursorChunkText(const QJsonObject &update, bool isCursor)
{
    if (!isCursor || Fields::string(update, QStringLiteral("sessionUpdate")) != u"agent_message_chunk"_qs)
        return std::nullopt;
    const std::optional<QJsonObject> content = Fields::object(update, QStringLiteral("content"));
    return content ? Fields::string(*content, QStringLiteral("text")) : std::nullopt;
}

bool ACPBackend::shouldSuppressCursorInternalStreamError(const QJsonObject &update) const
{
    const std::optional<QString> text = cursorChunkText(update, isProvider(u"cursor"));
    if (!text || !isCursorInternalStreamError(*text))
        return false;
    logger().warning(QStringLiteral("dropped a Cursor internal stream error streamed as assistant "
                                    "text; the turn itself is unaffected"));
    return true;
}

bool ACPBackend::shouldSuppressCursorTimestampEnvelope(const QJsonObject &update) const
{
    const std::optional<QString> text = cursorChunkText(update, isProvider(u"cursor"));
    return text && isCursorTimestampEnvelope(*text);
}

bool ACPBackend::isCursorInternalStreamError(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(u"Error: RetriableError:")
        && trimmed.contains(u"WritableIterable is closed");
}

bool ACPBackend::isCursorTimestampEnvelope(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString open = QStringLiteral("<timestamp>");
    const QString close = QStringLiteral("</timestamp>");
    if (!trimmed.startsWith(open) || !trimmed.endsWith(close) || trimmed.size() < open.size() + close.size())
        return false;
    return !trimmed.mid(open.size(), trimmed.size() - open.size() - close.size()).contains(open);
}

std::optional<QString> ACPBackend::balancedJSONObject(const QString &text)
{
    const qsizetype begin = text.indexOf(u'{');
    if (begin < 0)
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = begin; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inString = false;
            continue;
        }
        if (c == u'"')
            inString = true;
        else if (c == u'{')
            ++depth;
        else if (c == u'}' && --depth == 0)
            return text.mid(begin, i - begin + 1);
    }
    return std::nullopt;
}

std::optional<QJsonArray> ACPBackend::cursorTaskBridgeTasks(const QString &command)
{
    if (!command.contains(u"kestrune mcp call kestrune_update_tasks"))
        return std::nullopt;
    const qsizetype flag = command.indexOf(u"--json");
    if (flag < 0)
        return std::nullopt;
    const std::optional<QString> json = balancedJSONObject(command.mid(flag + 6));
    if (!json)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue tasks = document.object().value(QStringLiteral("tasks"));
    if (!tasks.isArray())
        return std::nullopt;
    const QJsonArray array = tasks.toArray();
    for (const QJsonValue &task : array) {
        if (!task.isObject())
            return std::nullopt;
    }
    return array;
}

void ACPBackend::publishCursorTaskBridgeUpdateIfNeeded(const QJsonObject &update)
{
    if (!isProvider(u"cursor") || Fields::string(update, QStringLiteral("sessionUpdate")) != u"tool_call"_qs)
        return;
    const std::optional<QString> toolCallID = Fields::string(update, QStringLiteral("toolCallId"));
    const std::optional<QJsonObject> rawInput = Fields::object(update, QStringLiteral("rawInput"));
    const std::optional<QString> command
        = rawInput ? Fields::string(*rawInput, QStringLiteral("command")) : std::nullopt;
    if (!toolCallID || !command)
        return;
    const std::optional<QJsonArray> tasks = cursorTaskBridgeTasks(*command);
    if (!tasks)
        return;
    bool isNew = false;
    {
        std::lock_guard lock(m_lock);
        isNew = !m_publishedCursorTaskBridgeToolCallIDs.contains(*toolCallID);
        m_publishedCursorTaskBridgeToolCallIDs.insert(*toolCallID);
    }
    if (isNew)
        emitTaskSnapshot(QStringLiteral("cursor-task-bridge-") + *toolCallID, *tasks);
}

void ACPBackend::handleCursorUpdateTodos(qint64 id, const QJsonObject &params)
{
    const QJsonValue todos = params.value(QStringLiteral("todos"));
    if (todos.isArray()) {
        const QJsonArray array = todos.toArray();
        const bool allObjects = std::all_of(array.begin(), array.end(),
                                            [](const QJsonValue &v) { return v.isObject(); });
        if (allObjects)
            emitTaskSnapshot(Fields::string(params, QStringLiteral("toolCallId"))
                                 .value_or(QUuid::createUuid().toString(QUuid::WithoutBraces)),
                             array);
    }
    (void)sendServerRequestResult(id, QJsonObject{});
}

QString ACPBackend::normalizedCursorTodoStatus(const std::optional<QString> &status)
{
    if (!status)
        return QStringLiteral("pending");
    const QString lowered = status->toLower();
    static const QSet<QString> inProgress{QStringLiteral("todo_status_in_progress"),
                                          QStringLiteral("in_progress"), QStringLiteral("inprogress"),
                                          QStringLiteral("active")};
    static const QSet<QString> completed{QStringLiteral("todo_status_completed"),
                                         QStringLiteral("completed"), QStringLiteral("complete"),
                                         QStringLiteral("done"), QStringLiteral("finished")};
    if (inProgress.contains(lowered))
        return QStringLiteral("in_progress");
    if (completed.contains(lowered))
        return QStringLiteral("completed");
    return QStringLiteral("pending");
}

void ACPBackend::emitTaskSnapshot(const QString &id, const QJsonArray &tasks)
{
    AgentJSONValue::Array todos;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        const QJsonObject task = tasks.at(i).toObject();
        std::optional<QString> content = Fields::string(task, QStringLiteral("content"));
        if (!content)
            content = Fields::string(task, QStringLiteral("title"));
        if (!content || content->isEmpty())
            continue;
        const QString todoID = Fields::string(task, QStringLiteral("id"))
                                   .value_or(QStringLiteral("cursor-task-") + QString::number(i));
        todos.append(AgentJSONValue::object(
            {{QStringLiteral("id"), AgentJSONValue::string(todoID)},
             {QStringLiteral("content"), AgentJSONValue::string(*content)},
             {QStringLiteral("status"),
              AgentJSONValue::string(normalizedCursorTodoStatus(
                  Fields::string(task, QStringLiteral("status"))))}}));
    }
    using Block = AgentStreamEvent::StreamContentBlock;
    AgentStreamEvent::AssistantMessageSnapshot snapshot;
    snapshot.contentBlocks = {
        Block{Block::ToolUse{id, QStringLiteral("TodoWrite"),
                             {{QStringLiteral("todos"), AgentJSONValue::array(todos)}}}},
        Block{Block::ToolResult{id, QStringLiteral("Task list updated."), false}}};
    yield(AgentStreamEvent{snapshot});
}

} // namespace kestrune
