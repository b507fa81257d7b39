#include "backends/acp/acpeventmapper.h"

#include "agent/agentjsonvalue.h"
#include "agent/agentjsonfields.h"

#include <QJsonDocument>

#include <algorithm>

namespace kestrune {

namespace Fields = AgentJSONFields;
using Event = AgentStreamEvent;
using Block = AgentStreamEvent::StreamContentBlock;
using Delta = AgentStreamEvent::StreamDelta;

namespace {

Event start(qint64 index, Block block)
{
    return Event{Event::ContentBlockStart{index, std::move(block)}};
}

Event stop(qint64 index)
{
    return Event{Event::ContentBlockStop{index}};
}

Event delta(qint64 index, Delta value)
{
    return Event{Event::ContentBlockDelta{index, std::move(value)}};
}

Block toolUse(const QString &callID, const QString &name, const std::optional<QJsonObject> &input)
{
    return Block{Block::ToolUse{callID, name,
                                AgentJSONValue::fromJsonObject(input.value_or(QJsonObject()))}};
}

std::optional<QString> terminalStatus(const QJsonObject &update)
{
    const std::optional<QString> status = Fields::string(update, QStringLiteral("status"));
    if (status && ACPEventMapper::isTerminalStatus(*status))
        return status;
    return std::nullopt;
}

} // namespace

ACPEventMapper::Events ACPEventMapper::map(const QJsonObject &update)
{
    const std::optional<QString> kind = Fields::string(update, QStringLiteral("sessionUpdate"));
    if (!kind)
        return {};
    if (*kind == u"agent_message_chunk")
        return mapChunk(update, false);
    if (*kind == u"agent_thought_chunk")
        return mapChunk(update, true);
    if (*kind == u"tool_call")
        return mapToolCall(update);
    if (*kind == u"tool_call_update")
        return mapToolCallUpdate(update);
    if (*kind == u"available_commands_update")
        return mapAvailableCommandsUpdate(update);
    if (*kind == u"usage_update")
        return mapUsageUpdate(update);
    return {}; // user_message_chunk, plan, mode, config and session info updates, unknown kinds
}

bool ACPEventMapper::shouldEmitTurnActivity(const QJsonObject &update)
{
    const std::optional<QString> kind = Fields::string(update, QStringLiteral("sessionUpdate"));
    return kind
        && (*kind == u"agent_message_chunk" || *kind == u"agent_thought_chunk"
            || *kind == u"tool_call" || *kind == u"tool_call_update");
}

ACPEventMapper::Events ACPEventMapper::mapChunk(const QJsonObject &update, bool thought)
{
    const std::optional<QJsonObject> content = Fields::object(update, QStringLiteral("content"));
    if (!content || Fields::string(*content, QStringLiteral("type")) != u"text"_qs)
        return {};
    const std::optional<QString> text = Fields::string(*content, QStringLiteral("text"));
    if (!text)
        return {};
    const std::optional<QString> messageID = Fields::string(update, QStringLiteral("messageId"));
    QSet<QString> &completed = thought ? m_completedThoughtMessageIDs : m_completedTextMessageIDs;
    if (messageID && completed.contains(*messageID))
        return {}; // a finished message is never reopened

    std::optional<ACPEventMapper::OpenBlock> &open = thought ? m_thoughtBlock : m_textBlock;
    Events events;
    if (!open || open->messageID != messageID) {
        events = thought ? closeThoughtBlock() : closeTextBlock();
        open = ACPEventMapper::OpenBlock{takeBlockIndex(), messageID};
        events.append(
            start(open->index, thought ? Block{Block::Thinking{}} : Block{Block::Text{}}));
    }
    if (!text->isEmpty())
        events.append(
            delta(open->index,
                  thought ? Delta{Delta::ThinkingDelta{*text}} : Delta{Delta::TextDelta{*text}}));
    return events;
}

ACPEventMapper::Events ACPEventMapper::closeTextBlock()
{
    if (!m_textBlock)
        return {};
    if (m_textBlock->messageID)
        m_completedTextMessageIDs.insert(*m_textBlock->messageID);
    const qint64 index = m_textBlock->index;
    m_textBlock.reset();
    return {stop(index)};
}

ACPEventMapper::Events ACPEventMapper::closeThoughtBlock()
{
    if (!m_thoughtBlock)
        return {};
    if (m_thoughtBlock->messageID)
        m_completedThoughtMessageIDs.insert(*m_thoughtBlock->messageID);
    const qint64 index = m_thoughtBlock->index;
    m_thoughtBlock.reset();
    return {stop(index)};
}

ACPEventMapper::Events ACPEventMapper::mapToolCall(const QJsonObject &update)
{
    const std::optional<QString> callID = Fields::string(update, QStringLiteral("toolCallId"));
    if (!callID || m_completedToolCallIDs.contains(*callID))
        return {};
    if (const auto known = m_toolCallIndicesByID.constFind(*callID);
        known != m_toolCallIndicesByID.constEnd())
        return closeToolIfTerminal(update, *callID, *known);

    Events events = closeTextBlock();
    events += closeThoughtBlock();
    const std::optional<QString> title = Fields::string(update, QStringLiteral("title"));
    const std::optional<QString> kind = Fields::string(update, QStringLiteral("kind"));
    const std::optional<QJsonObject> rawInput = Fields::object(update, QStringLiteral("rawInput"));
    if (isUnnameableMCPToolCall(title, rawInput))
        return events; // nothing to show yet; a later update treats the call as new
    const QString name = toolDisplayName(title, kind, rawInput);
    events += beginSubagentIfNeeded(update, *callID);
    if (awaitsShellCommand(kind, rawInput)) {
        // The block opens with the first update, which carries the command.
        m_toolCallNamesByID.insert(*callID, name);
        m_toolCallInputsByID.insert(*callID, *rawInput);
        return events;
    }

    const qint64 index = takeBlockIndex();
    m_toolCallIndicesByID.insert(*callID, index);
    m_toolCallNamesByID.insert(*callID, name);
    if (rawInput)
        m_toolCallInputsByID.insert(*callID, *rawInput);
    m_openedToolInputsByID.insert(*callID, rawInput.value_or(QJsonObject()));
    events.append(start(index, toolUse(*callID, name, rawInput)));

    if (const std::optional<QString> status = terminalStatus(update)) {
        // Finished as it arrives. Its block counts as stopped, so a later terminal update for
        // the same call cannot close it a second time.
        m_completedToolCallIDs.insert(*callID);
        m_stoppedToolIndices.insert(index);
        const qint64 result = takeBlockIndex();
        events.append(stop(index));
        events.append(start(result,
                            Block{Block::ToolResult{*callID, extractToolResultText(update),
                                                    isFailureStatus(*status)}}));
        events.append(stop(result));
    }
    return events;
}

ACPEventMapper::Events ACPEventMapper::mapToolCallUpdate(const QJsonObject &update)
{
    const std::optional<QString> callID = Fields::string(update, QStringLiteral("toolCallId"));
    if (!callID)
        return {};
    const auto known = m_toolCallIndicesByID.constFind(*callID);
    const bool opened = known != m_toolCallIndicesByID.constEnd();
    if (m_completedToolCallIDs.contains(*callID) && !opened)
        return {};

    const std::optional<QJsonObject> rawInput = Fields::object(update, QStringLiteral("rawInput"));
    if (rawInput && !rawInput->isEmpty()) {
        QJsonObject &merged = m_toolCallInputsByID[*callID];
        for (auto it = rawInput->begin(); it != rawInput->end(); ++it)
            merged.insert(it.key(), it.value());
    }
    if (opened)
        return closeToolIfTerminal(update, *callID, *known);

    const qint64 index = takeBlockIndex();
    m_toolCallIndicesByID.insert(*callID, index);
    const auto deferredName = m_toolCallNamesByID.constFind(*callID);
    const QString name = deferredName != m_toolCallNamesByID.constEnd()
        ? *deferredName
        : toolDisplayName(Fields::string(update, QStringLiteral("title")),
                          Fields::string(update, QStringLiteral("kind")), rawInput);
    m_openedToolInputsByID.insert(*callID, rawInput.value_or(QJsonObject()));
    Events events = beginSubagentIfNeeded(update, *callID);
    events.append(start(index, toolUse(*callID, name, rawInput)));
    events += closeToolIfTerminal(update, *callID, index);
    return events;
}

ACPEventMapper::Events ACPEventMapper::closeToolIfTerminal(const QJsonObject &update,
                                                           const QString &callID, qint64 index)
{
    const std::optional<QString> status = terminalStatus(update);
    if (!status || m_stoppedToolIndices.contains(index))
        return {};
    return closeToolCall(callID, index, isFailureStatus(*status), extractToolResultText(update));
}

ACPEventMapper::Events ACPEventMapper::closeToolCall(const QString &callID, qint64 index,
                                                     bool isError, const QString &resultText)
{
    if (m_stoppedToolIndices.contains(index))
        return {};
    m_stoppedToolIndices.insert(index);
    m_completedToolCallIDs.insert(callID);
    const qint64 result = takeBlockIndex();
    const bool wasSubagent = m_liveSubagentCallIDs.remove(callID);
    Events events = grownInputDelta(callID, index);
    events.append(stop(index));
    events.append(start(result, Block{Block::ToolResult{callID, resultText, isError}}));
    events.append(stop(result));
    if (wasSubagent)
        events.append(Event{Event::BackgroundTaskFinished{callID}});
    return events;
}

ACPEventMapper::Events ACPEventMapper::grownInputDelta(const QString &callID, qint64 index) const
{
    const QJsonObject latest = m_toolCallInputsByID.value(callID);
    if (latest.isEmpty() || latest == m_openedToolInputsByID.value(callID))
        return {};
    // The whole input, compact with sorted keys (Qt writes object keys sorted).
    const QString text = QString::fromUtf8(QJsonDocument(latest).toJson(QJsonDocument::Compact));
    return {delta(index, Delta{Delta::InputJSONDelta{text}})};
}

ACPEventMapper::Events ACPEventMapper::beginSubagentIfNeeded(const QJsonObject &update,
                                                             const QString &callID)
{
    if (m_liveSubagentCallIDs.contains(callID))
        return {};
    const auto prior = m_toolCallInputsByID.constFind(callID);
    const std::optional<QJsonObject> priorInput
        = prior != m_toolCallInputsByID.constEnd() ? std::optional(*prior) : std::nullopt;
    if (!isSubagentCall(update, priorInput, tracksOpenCodeSubagentToolCalls)
        || terminalStatus(update))
        return {};
    m_liveSubagentCallIDs.insert(callID);
    AgentBackgroundTask task;
    task.id = callID;
    task.taskType = QStringLiteral("local_agent");
    task.runsInBackground = false;
    return {Event{Event::BackgroundTaskStarted{task}}};
}

ACPEventMapper::Events ACPEventMapper::mapUsageUpdate(const QJsonObject &update)
{
    Events events;
    const std::optional<qint64> used = Fields::integer(update, QStringLiteral("used"));
    const std::optional<qint64> size = Fields::integer(update, QStringLiteral("size"));
    if (used && size)
        events.append(Event{Event::ContextSnapshot{*used, *size}});
    if (const std::optional<QJsonObject> cost = Fields::object(update, QStringLiteral("cost"))) {
        if (const std::optional<double> amount = Fields::number(*cost, QStringLiteral("amount")))
            m_pendingCostUSD = amount;
    }
    return events;
}

ACPEventMapper::Events ACPEventMapper::mapAvailableCommandsUpdate(const QJsonObject &update) const
{
    QStringList names;
    const QJsonValue commands = update.value(QStringLiteral("commands"));
    const QJsonArray list = commands.toArray();
    const bool allObjects = commands.isArray()
        && std::all_of(list.begin(), list.end(), [](const QJsonValue &v) { return v.isObject(); });
    if (allObjects) {
        for (const QJsonValue &command : list) {
            if (const std::optional<QString> name
                = Fields::string(command.toObject(), QStringLiteral("name")))
                names.append(*name);
        }
    }
    Event::SystemInit init;
    init.sessionID = knownSessionID;
    init.model = knownModel;
    init.slashCommands = names;
    return {Event{init}};
}

bool ACPEventMapper::hasOpenToolCalls() const
{
    for (auto it = m_toolCallIndicesByID.begin(); it != m_toolCallIndicesByID.end(); ++it) {
        if (!m_completedToolCallIDs.contains(it.key())
            && !m_stoppedToolIndices.contains(it.value()))
            return true;
    }
    return false;
}

bool ACPEventMapper::hasOpenBlockingKestruneToolCall() const
{
    for (auto it = m_toolCallNamesByID.begin(); it != m_toolCallNamesByID.end(); ++it) {
        if (m_completedToolCallIDs.contains(it.key()))
            continue;
        const QString name = it.value().toLower();
        if (name.contains(u"ask_user") || name.contains(u"kestrune_plan")
            || name.contains(u"kestrune_notify"))
            return true;
    }
    return false;
}

std::optional<QJsonObject> ACPEventMapper::rawInput(const QString &toolCallID) const
{
    const auto found = m_toolCallInputsByID.constFind(toolCallID);
    if (found == m_toolCallInputsByID.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace kestrune
