#include "backends/codex/codexappservereventmapper.h"

#include "agent/codexsessionerrorcodemapping.h"
#include "agent/agentjsonfields.h"
#include "backends/codex/codexterminalinputapproval.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrune {

using namespace AgentJSONFields;
using Event = AgentStreamEvent;
using Block = AgentStreamEvent::StreamContentBlock;
using Delta = AgentStreamEvent::StreamDelta;

namespace {

QString key(const char16_t *text)
{
    return QString::fromUtf16(text);
}

Event event(Event::Payload payload)
{
    return Event{std::move(payload)};
}

// The strings of a list, joined without separator; anything else gives "".
QString joinTextArray(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    QString joined;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return {};
        joined += element.toString();
    }
    return joined;
}

// The first section of a reasoning summary, its bold heading closed.
std::optional<QString> firstReasoningSummary(const QString &text)
{
    QString first = text.section(QStringLiteral("****"), 0, 0).trimmed();
    if (first.startsWith(QStringLiteral("**")) && !first.endsWith(QStringLiteral("**")))
        first += QStringLiteral("**");
    if (first.isEmpty())
        return std::nullopt;
    return first;
}

std::optional<QString> firstNonBlank(const QJsonObject &object, const QStringList &keys)
{
    for (const QString &name : keys) {
        if (const std::optional<QString> text = string(object, name)) {
            const QString trimmed = text->trimmed();
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    return std::nullopt;
}

std::optional<QString> semanticActionName(const QJsonObject &item)
{
    if (auto name = firstNonBlank(item, {key(u"actionName"), key(u"description"),
                                          key(u"summary"), key(u"title")}))
        return name;
    if (const std::optional<QJsonObject> action = object(item, key(u"action")))
        return firstNonBlank(*action,
                             {key(u"name"), key(u"description"), key(u"summary"), key(u"title")});
    return std::nullopt;
}

bool isFailedToolStatus(const QString &status)
{
    const QString normalized = status.trimmed().toLower();
    return !(normalized.isEmpty() || normalized == u"completed" || normalized == u"complete"
             || normalized == u"succeeded" || normalized == u"success");
}

QString summarizeFileChanges(const QJsonArray &changes)
{
    QStringList paths;
    for (const QJsonValue &change : changes) {
        if (!change.isObject())
            continue;
        const QJsonObject object = change.toObject();
        if (auto path = string(object, key(u"path")))
            paths << *path;
        else if (auto newPath = string(object, key(u"newPath")))
            paths << *newPath;
    }
    if (paths.isEmpty())
        return QStringLiteral("Updated files");
    if (paths.size() == 1)
        return QStringLiteral("Updated ") + paths.front();
    return QStringLiteral("Updated ") + QString::number(paths.size()) + QStringLiteral(" files");
}

// Objects and arrays as indented JSON text; anything else as "".
QString jsonText(const QJsonValue &value)
{
    QByteArray text;
    if (value.isObject())
        text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    else if (value.isArray())
        text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

// The JSON text of the first present key, else of the whole item.
QString jsonTextOfFirst(const QJsonObject &item, const QStringList &keys)
{
    for (const QString &name : keys) {
        if (item.contains(name))
            return jsonText(item.value(name));
    }
    return jsonText(item);
}

std::optional<QString> normalizedErrorMessage(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

std::optional<QString> turnResultMessage(const QString &status, const QJsonValue &error)
{
    if (error.isObject()) {
        if (auto message = string(error.toObject(), key(u"message"))) {
            if (auto normalized = normalizedErrorMessage(*message))
                return normalized;
        }
    }
    if (error.isString()) {
        if (auto normalized = normalizedErrorMessage(error.toString()))
            return normalized;
    }
    if (error.isObject()) {
        if (auto info = object(error.toObject(), key(u"codexErrorInfo"))) {
            if (auto readable =
                    firstNonBlank(*info, {key(u"message"), key(u"detail"), key(u"reason")}))
                return readable;
        }
    }
    if (status == u"completed" || status == u"success")
        return std::nullopt;
    if (status == u"interrupted")
        return QStringLiteral("Turn was interrupted before completion.");
    if (status == u"cancelled")
        return QStringLiteral("Turn was cancelled before completion.");
    if (status == u"failed")
        return QStringLiteral("Turn failed before completion.");
    return QStringLiteral("Turn ended with status '") + status + QStringLiteral("'.");
}

Event toolUseStart(qint64 index, const QString &id, const QString &name,
                   AgentJSONValue::Object input)
{
    return event(Event::ContentBlockStart{index, Block{Block::ToolUse{id, name, std::move(input)}}});
}

} // namespace

const QSet<QString> &CodexAppServerEventMapper::turnActivityNotificationMethods()
{
    static const QSet<QString> methods{
        key(u"item/agentMessage/delta"),         key(u"item/commandExecution/outputDelta"),
        key(u"item/completed"),                  key(u"item/fileChange/outputDelta"),
        key(u"item/fileChange/patchUpdated"),    key(u"item/plan/delta"),
        key(u"item/reasoning/summaryTextDelta"), key(u"item/reasoning/textDelta"),
        key(u"item/started"),                    key(u"turn/plan/updated"),
        key(u"turn/planUpdated")};
    return methods;
}

QString CodexAppServerEventMapper::mcpToolName(const QJsonObject &item)
{
    const QString tool = string(item, key(u"tool")).value_or(QStringLiteral("MCP Tool"));
    const QString server = string(item, key(u"server")).value_or(QString()).trimmed();
    if (server.isEmpty())
        return tool;
    return QStringLiteral("mcp__") + server + QStringLiteral("__") + tool;
}

bool CodexAppServerEventMapper::shouldIgnoreEventAfterCompletedTurn(const QJsonObject &params) const
{
    const std::optional<QString> turnID = string(params, key(u"turnId"));
    return turnID && m_completedTurnIDs.contains(*turnID);
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapNotification(const QString &method,
                                                                   const QJsonObject &params)
{
    if (shouldIgnoreEventAfterCompletedTurn(params))
        return {};
    if (method == u"item/started")
        return mapItemStarted(params);
    if (method == u"item/agentMessage/delta" || method == u"item/plan/delta")
        return mapTextDelta(params, false);
    if (method == u"item/reasoning/textDelta")
        return mapTextDelta(params, true);
    if (method == u"item/reasoning/summaryTextDelta")
        return mapReasoningSummaryDelta(params);
    if (method == u"item/commandExecution/outputDelta" || method == u"item/fileChange/outputDelta") {
        storeOutputDelta(params);
        return {};
    }
    if (method == u"item/fileChange/patchUpdated") {
        storeFileChangePatch(params);
        return {};
    }
    if (method == u"item/completed")
        return mapItemCompleted(params);
    if (method == u"thread/compacted")
        return {event(Event::ContextCompactionFinished{})};
    if (method == u"thread/tokenUsage/updated")
        return storeTokenUsage(params);
    if (method == u"turn/completed")
        return mapTurnCompleted(params);
    if (method == u"error")
        return mapError(params);
    if (method == u"warning" || method == u"guardianWarning" || method == u"deprecationNotice")
        return mapWarning(method, params);
    if (method == u"model/rerouted")
        return mapModelRerouted(params);
    return {};
}

qint64 CodexAppServerEventMapper::allocateIndex(const QString &itemKey)
{
    if (const auto found = m_blockIndexByItemID.constFind(itemKey);
        found != m_blockIndexByItemID.cend())
        return *found;
    const qint64 index = m_nextContentBlockIndex++;
    m_blockIndexByItemID.insert(itemKey, index);
    return index;
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapItemStarted(const QJsonObject &params)
{
    const std::optional<QJsonObject> item = object(params, key(u"item"));
    if (!item)
        return {};
    const std::optional<QString> id = string(*item, key(u"id"));
    const std::optional<QString> type = string(*item, key(u"type"));
    if (!id || !type)
        return {};

    if (type == u"contextCompaction")
        return {event(Event::ContextCompactionStarted{})};
    if (type == u"dynamicToolCall") {
        const QString tool = string(*item, key(u"tool")).value_or(QStringLiteral("Dynamic Tool"));
        if (m_hiddenDynamicToolNames.contains(tool)) {
            m_hiddenDynamicItemIDs.insert(*id);
            return {};
        }
        m_itemPayloadByItemID.insert(*id, *item);
        return {toolUseStart(allocateIndex(*id), *id, tool,
                             AgentJSONValue::fromJsonObject(*item))};
    }

    static const QSet<QString> known{
        key(u"agentMessage"), key(u"plan"), key(u"reasoning"), key(u"commandExecution"),
        key(u"fileChange"), key(u"mcpToolCall"), key(u"collabAgentToolCall"), key(u"webSearch"),
        key(u"imageGeneration"), key(u"imageView")};
    if (!known.contains(*type))
        return {};
    m_itemPayloadByItemID.insert(*id, *item);

    Events events;
    if (type == u"agentMessage" || type == u"plan") {
        const QString text = string(*item, key(u"text")).value_or(QString());
        m_streamedTextByItemID.insert(*id, text);
        events << event(Event::ContentBlockStart{allocateIndex(*id), Block{Block::Text{text}}});
    } else if (type == u"reasoning") {
        const QString summary = joinTextArray(item->value(key(u"summary")));
        const QString content = joinTextArray(item->value(key(u"content")));
        m_reasoningSummaryByItemID.insert(*id, summary);
        m_streamedTextByItemID.insert(*id, content);
        if (const std::optional<QString> status = firstReasoningSummary(summary))
            events << event(Event::ActivityStatus{*status});
        events << event(
            Event::ContentBlockStart{allocateIndex(*id), Block{Block::Thinking{content}}});
    } else if (type == u"commandExecution") {
        AgentJSONValue::Object input{
            {key(u"command"),
             AgentJSONValue::string(string(*item, key(u"command")).value_or(QString()))}};
        if (item->contains(key(u"commandActions")))
            input.insert(key(u"commandActions"), jsonValue(item->value(key(u"commandActions"))));
        if (const std::optional<QString> action = semanticActionName(*item))
            input.insert(key(u"actionName"), AgentJSONValue::string(*action));
        events << toolUseStart(allocateIndex(*id), *id, QStringLiteral("Bash"), std::move(input));
    } else if (type == u"fileChange") {
        events << toolUseStart(allocateIndex(*id), *id, QStringLiteral("FileChange"),
                               AgentJSONValue::fromJsonObject(*item));
    } else if (type == u"mcpToolCall") {
        events << toolUseStart(allocateIndex(*id), *id, mcpToolName(*item),
                               AgentJSONValue::fromJsonObject(*item));
    } else if (type == u"collabAgentToolCall") {
        const std::optional<QString> prompt = string(*item, key(u"prompt"));
        const std::optional<QString> tool = string(*item, key(u"tool"));
        const QString description = prompt ? prompt->trimmed()
            : tool                         ? *tool
                                           : QStringLiteral("Collab agent tool");
        AgentJSONValue::Object input{{key(u"description"), AgentJSONValue::string(description)}};
        if (tool && !tool->trimmed().isEmpty())
            input.insert(key(u"agentTool"), AgentJSONValue::string(*tool));
        events << toolUseStart(allocateIndex(*id), *id, QStringLiteral("Agent"), std::move(input));
    } else if (type == u"webSearch") {
        events << toolUseStart(
            allocateIndex(*id), *id, QStringLiteral("WebSearch"),
            {{key(u"query"),
              AgentJSONValue::string(string(*item, key(u"query")).value_or(QString()))}});
    } else { // imageGeneration, imageView
        events << toolUseStart(allocateIndex(*id), *id, *type,
                               AgentJSONValue::fromJsonObject(*item));
    }
    return events;
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapTextDelta(const QJsonObject &params,
                                                                bool isReasoning)
{
    const std::optional<QString> itemID = string(params, key(u"itemId"));
    const std::optional<QString> delta = string(params, key(u"delta"));
    if (!itemID || !delta)
        return {};
    const auto index = m_blockIndexByItemID.constFind(*itemID);
    if (index == m_blockIndexByItemID.cend())
        return {}; // the item never started
    m_streamedTextByItemID[*itemID] += *delta;
    const Delta streamed = isReasoning ? Delta{Delta::ThinkingDelta{*delta}}
                                       : Delta{Delta::TextDelta{*delta}};
    return {event(Event::ContentBlockDelta{*index, streamed})};
}

QList<AgentStreamEvent>
CodexAppServerEventMapper::mapReasoningSummaryDelta(const QJsonObject &params)
{
    const std::optional<QString> itemID = string(params, key(u"itemId"));
    const std::optional<QString> delta = string(params, key(u"delta"));
    if (!itemID || !delta)
        return {};
    QString &summary = m_reasoningSummaryByItemID[*itemID];
    summary += *delta;
    if (const std::optional<QString> status = firstReasoningSummary(summary))
        return {event(Event::ActivityStatus{*status})};
    return {};
}

void CodexAppServerEventMapper::storeOutputDelta(const QJsonObject &params)
{
    const std::optional<QString> itemID = string(params, key(u"itemId"));
    const std::optional<QString> delta = string(params, key(u"delta"));
    if (itemID && delta && !delta->isEmpty())
        m_outputTextByItemID[*itemID] += *delta;
}

void CodexAppServerEventMapper::storeFileChangePatch(const QJsonObject &params)
{
    const std::optional<QString> itemID = string(params, key(u"itemId"));
    if (!itemID)
        return;
    QJsonObject payload = m_itemPayloadByItemID.value(
        *itemID, QJsonObject{{key(u"id"), *itemID}, {key(u"type"), key(u"fileChange")}});
    if (params.contains(key(u"changes")))
        payload.insert(key(u"changes"), params.value(key(u"changes")));
    else
        payload.remove(key(u"changes"));
    m_itemPayloadByItemID.insert(*itemID, payload);
}

QJsonObject CodexAppServerEventMapper::mergeItemPayload(const QJsonObject &object) const
{
    const std::optional<QString> itemID = string(object, key(u"itemId"));
    return itemID ? mergeCachedItem(object, *itemID) : object;
}

QJsonObject CodexAppServerEventMapper::mergeCachedItem(const QJsonObject &item,
                                                       const QString &itemID) const
{
    const auto stored = m_itemPayloadByItemID.constFind(itemID);
    if (stored == m_itemPayloadByItemID.cend())
        return item;
    QJsonObject merged = *stored;
    for (auto member = item.constBegin(); member != item.constEnd(); ++member)
        merged.insert(member.key(), member.value());
    return merged;
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapItemCompleted(const QJsonObject &params)
{
    const std::optional<QJsonObject> item = object(params, key(u"item"));
    if (!item)
        return {};
    const std::optional<QString> id = string(*item, key(u"id"));
    const std::optional<QString> type = string(*item, key(u"type"));
    if (!id || !type)
        return {};

    if (type == u"agentMessage" || type == u"plan" || type == u"reasoning") {
        const bool isReasoning = type == u"reasoning";
        m_itemPayloadByItemID.insert(*id, *item);
        const auto index = m_blockIndexByItemID.constFind(*id);
        if (index == m_blockIndexByItemID.cend())
            return {};
        const QString finalText = isReasoning
            ? joinTextArray(item->value(key(u"content")))
            : string(*item, key(u"text")).value_or(QString());
        const QString streamed = m_streamedTextByItemID.value(*id);
        Events events;
        // Only what was not streamed is added; a text that differs is left as it was streamed.
        if (streamed.size() < finalText.size() && finalText.startsWith(streamed)) {
            const QString remainder = finalText.sliced(streamed.size());
            events << event(Event::ContentBlockDelta{
                *index, isReasoning ? Delta{Delta::ThinkingDelta{remainder}}
                                    : Delta{Delta::TextDelta{remainder}}});
        }
        if (isReasoning) {
            if (auto status = firstReasoningSummary(joinTextArray(item->value(key(u"summary")))))
                events << event(Event::ActivityStatus{*status});
            m_reasoningSummaryByItemID.remove(*id);
        }
        events << event(Event::ContentBlockStop{*index});
        if (!isReasoning)
            events << event(Event::MessageStop{});
        m_streamedTextByItemID.remove(*id);
        return events;
    }

    if (type == u"contextCompaction")
        return {event(Event::ContextCompactionFinished{})};

    QString content;
    if (type == u"commandExecution") {
        content = string(*item, key(u"aggregatedOutput"))
                      .value_or(m_outputTextByItemID.value(*id));
        m_outputTextByItemID.remove(*id);
    } else if (type == u"fileChange") {
        const QJsonObject merged = mergeCachedItem(*item, *id);
        content = summarizeFileChanges(array(merged, key(u"changes")).value_or(QJsonArray()));
        m_outputTextByItemID.remove(*id);
    } else if (type == u"mcpToolCall") {
        content = jsonTextOfFirst(*item, {key(u"result"), key(u"error")});
    } else if (type == u"dynamicToolCall") {
        if (m_hiddenDynamicItemIDs.remove(*id))
            return {};
        if (const auto tool = string(*item, key(u"tool"));
            tool && m_hiddenDynamicToolNames.contains(*tool))
            return {};
        content = jsonTextOfFirst(*item,
                                  {key(u"contentItems"), key(u"success"), key(u"error")});
    } else if (type == u"collabAgentToolCall") {
        content = jsonTextOfFirst(*item, {key(u"agentsStates")});
    } else if (type == u"webSearch") {
        content = jsonTextOfFirst(*item, {key(u"action"), key(u"result")});
    } else if (type == u"imageGeneration" || type == u"imageView") {
        content = jsonTextOfFirst(*item, {key(u"result"), key(u"contentItems")});
    } else {
        return {};
    }
    const QString status = string(*item, key(u"status")).value_or(QStringLiteral("completed"));
    return {event(Event::ContentBlockStart{
        allocateIndex(*id + QStringLiteral("-result")),
        Block{Block::ToolResult{*id, content, isFailedToolStatus(status)}}})};
}

QList<AgentStreamEvent> CodexAppServerEventMapper::storeTokenUsage(const QJsonObject &params)
{
    const std::optional<QString> turnID = string(params, key(u"turnId"));
    const std::optional<QJsonObject> tokenUsage = object(params, key(u"tokenUsage"));
    if (!turnID || !tokenUsage)
        return {};
    const std::optional<QJsonObject> last = object(*tokenUsage, key(u"last"));
    if (!last)
        return {};
    TokenUsage usage;
    usage.input = integer(*last, key(u"inputTokens")).value_or(0);
    usage.output = integer(*last, key(u"outputTokens")).value_or(0);
    usage.cached = integer(*last, key(u"cachedInputTokens")).value_or(0);
    const auto earlier = m_tokenUsageByTurnID.constFind(*turnID);
    usage.initialInput =
        earlier != m_tokenUsageByTurnID.cend() ? earlier->initialInput : usage.input;
    m_tokenUsageByTurnID.insert(*turnID, usage);
    const std::optional<qint64> window = integer(*tokenUsage, key(u"modelContextWindow"));
    if (!window || *window < 1)
        return {};
    return {event(Event::ContextSnapshot{usage.input, *window})};
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapTurnCompleted(const QJsonObject &params)
{
    const std::optional<QString> threadID = string(params, key(u"threadId"));
    const std::optional<QJsonObject> turn = object(params, key(u"turn"));
    const std::optional<QString> turnID = turn ? string(*turn, key(u"id")) : std::nullopt;
    if (!threadID || !turnID)
        return {};

    const auto usage = m_tokenUsageByTurnID.constFind(*turnID);
    const bool hasUsage = usage != m_tokenUsageByTurnID.cend();
    const double milliseconds = number(*turn, key(u"durationMs")).value_or(0);
    const QString status = string(*turn, key(u"status")).value_or(QStringLiteral("completed"));
    const bool success = status == u"completed" || status == u"success";
    const QJsonValue error = turn->value(key(u"error"));
    const bool hasError = !error.isUndefined() && !error.isNull();

    Event::Result result;
    result.sessionID = *threadID;
    if (milliseconds > 0)
        result.durationSeconds = milliseconds / 1000;
    result.isError = hasError || !success;
    if (result.isError) {
        result.resultMessage = turnResultMessage(status, error);
        const QJsonValue info =
            error.isObject() ? error.toObject().value(key(u"codexErrorInfo")) : QJsonValue();
        if (const auto classified = CodexSessionErrorCodeMapping::classify(info)) {
            result.errorCode = classified->code;
            result.httpStatus = classified->httpStatus;
        }
    }
    if (hasUsage) {
        result.inputTokens = usage->input;
        result.outputTokens = usage->output;
        result.initialPromptInputTokens = usage->initialInput;
        result.cacheReadTokens = usage->cached;
    }
    result.isInterrupted = status == u"interrupted";

    m_tokenUsageByTurnID.remove(*turnID);
    markTurnCompleted(*turnID);
    clearItemScratchState();
    return {event(result)};
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapError(const QJsonObject &params)
{
    const std::optional<QJsonObject> error = object(params, key(u"error"));
    if (!error)
        return {};
    Event::StreamError streamError;
    streamError.message =
        string(*error, key(u"message")).value_or(QStringLiteral("Unknown Codex error"));
    const bool willRetry = boolean(params, key(u"willRetry")).value_or(false);
    if (!willRetry) {
        m_tokenUsageByTurnID.clear();
        clearItemScratchState();
    }
    const QJsonValue info = error->value(key(u"codexErrorInfo"));
    if (const auto variant = CodexSessionErrorCodeMapping::variant(info)) {
        static const QSet<QString> usageLimits{
            key(u"usageLimitExceeded"), key(u"apiKeySpendLimitExceeded"),
            key(u"projectSpendLimitExceeded"), key(u"organizationSpendLimitExceeded")};
        streamError.code =
            usageLimits.contains(variant->name) ? QStringLiteral("rate_limit") : variant->name;
    }
    streamError.category = willRetry ? Event::StreamError::Category::transientRetry
                                     : Event::StreamError::structuredCategory(streamError.code);
    if (const auto classified = CodexSessionErrorCodeMapping::classify(info)) {
        streamError.sessionErrorCode = classified->code;
        streamError.httpStatus = classified->httpStatus;
    }
    return {event(streamError)};
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapWarning(const QString &method,
                                                              const QJsonObject &params)
{
    std::optional<QString> text;
    for (const QString &name : {key(u"message"), key(u"summary"), key(u"details")}) {
        if ((text = string(params, name)))
            break;
    }
    if (!text || text->trimmed().isEmpty())
        return {};
    Event::StreamError warning;
    warning.message = *text;
    warning.code = method == u"guardianWarning"     ? QStringLiteral("guardian_warning")
                   : method == u"deprecationNotice" ? QStringLiteral("deprecation_notice")
                                                     : QStringLiteral("warning");
    warning.category = Event::StreamError::Category::advisory;
    return {event(warning)};
}

QList<AgentStreamEvent> CodexAppServerEventMapper::mapModelRerouted(const QJsonObject &params)
{
    const std::optional<QString> from = string(params, key(u"fromModel"));
    const std::optional<QString> to = string(params, key(u"toModel"));
    if (!from || !to)
        return {};
    Event::StreamError notice;
    notice.message = QStringLiteral("Codex rerouted this turn from ") + *from
        + QStringLiteral(" to ") + *to + u'.';
    notice.code = QStringLiteral("model_rerouted");
    notice.category = Event::StreamError::Category::advisory;
    return {event(notice)};
}

void CodexAppServerEventMapper::markTurnCompleted(const QString &turnID)
{
    if (m_completedTurnIDs.contains(turnID))
        return;
    m_completedTurnIDs.insert(turnID);
    m_completedTurnIDOrder.append(turnID);
    while (m_completedTurnIDOrder.size() > completedTurnMemory)
        m_completedTurnIDs.remove(m_completedTurnIDOrder.takeFirst());
}

void CodexAppServerEventMapper::clearItemScratchState()
{
    m_itemPayloadByItemID.clear();
    m_blockIndexByItemID.clear();
    m_streamedTextByItemID.clear();
    m_outputTextByItemID.clear();
    m_hiddenDynamicItemIDs.clear();
    m_reasoningSummaryByItemID.clear();
}

std::optional<AgentStreamEvent>
CodexAppServerEventMapper::mapRequest(const QString &id, const QString &method,
                                      const QJsonObject &params) const
{
    Event::PermissionRequest request;
    request.requestID = id;
    QJsonObject source = params;
    if (method == u"item/commandExecution/requestApproval") {
        const QString command = string(params, key(u"command")).value_or(QString());
        if (string(params, key(u"kind")) == u"writeStdin") {
            const CodexTerminalInputApproval approval(command);
            request.toolName = QStringLiteral("TerminalInput");
            request.input.insert(key(u"input"), AgentJSONValue::string(approval.input));
            if (approval.sessionID)
                request.input.insert(key(u"sessionID"), AgentJSONValue::string(*approval.sessionID));
        } else {
            request.toolName = QStringLiteral("Bash");
            request.input.insert(key(u"command"), AgentJSONValue::string(command));
        }
        request.description = string(params, key(u"reason"));
    } else if (method == u"item/fileChange/requestApproval") {
        source = mergeItemPayload(params);
        request.toolName = QStringLiteral("FileChange");
        request.input = AgentJSONValue::fromJsonObject(source);
    } else if (method == u"item/tool/requestUserInput") {
        request.toolName = QStringLiteral("request_user_input");
        request.input = AgentJSONValue::fromJsonObject(params);
    } else if (method == u"item/permissions/requestApproval") {
        request.toolName = QStringLiteral("RequestPermissions");
        request.input = AgentJSONValue::fromJsonObject(params);
        request.description = string(params, key(u"reason"));
    } else {
        return std::nullopt;
    }
    request.toolUseID = string(source, key(u"itemId")).value_or(id);
    return event(request);
}

} // namespace kestrune
