#include "backends/claude/agentstreamparser.h"

#include "agent/claudesessionerrorcodemapping.h"
#include "agent/agentjsonfields.h"
#include "core/kestrunelogger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace kestrune {

namespace Fields = AgentJSONFields;
using Event = AgentStreamEvent;
using Block = AgentStreamEvent::StreamContentBlock;
using Delta = AgentStreamEvent::StreamDelta;
using StreamError = AgentStreamEvent::StreamError;

static const KestruneLogger &parserLog()
{
    static const KestruneLogger logger(QStringLiteral("StreamParser"));
    return logger;
}

bool isAgentStreamVerboseLoggingEnabled()
{
    static const bool enabled
        = QProcessEnvironment::systemEnvironment().contains(QStringLiteral("KESTRUNE_AGENT_VERBOSE_LOG"));
    return enabled;
}

QList<AgentStreamEvent> AgentStreamParser::parse(const QString &chunk)
{
    QStringList lines;
    {
        std::lock_guard lock(m_lock);
        const qsizetype feedInChunk = chunk.lastIndexOf(u'\n');
        const qsizetype lastFeed = feedInChunk < 0 ? -1 : m_buffer.size() + feedInChunk;
        m_buffer.append(chunk);
        if (lastFeed < 0)
            return {};
        lines = QStringView(m_buffer).left(lastFeed).toString().split(u'\n');
        m_buffer.remove(0, lastFeed + 1);
    }
    return parseLines(lines);
}

QList<AgentStreamEvent> AgentStreamParser::flush()
{
    QString tail;
    {
        std::lock_guard lock(m_lock);
        tail = std::exchange(m_buffer, QString());
    }
    return parseLines({tail});
}

void AgentStreamParser::reset()
{
    std::lock_guard lock(m_lock);
    m_buffer.clear();
}

QList<AgentStreamEvent> AgentStreamParser::parseLines(const QStringList &lines)
{
    QList<AgentStreamEvent> events;
    for (const QString &line : lines) {
        const QStringView trimmed = QStringView(line).trimmed();
        if (!trimmed.isEmpty())
            events.append(parseLine(trimmed));
    }
    return events;
}

static AgentJSONValue::Object converted(const std::optional<QJsonObject> &object)
{
    return object ? AgentJSONValue::fromJsonObject(*object) : AgentJSONValue::Object();
}

static std::optional<Block> parseStreamContentBlock(const QJsonObject &block)
{
    const std::optional<QString> type = Fields::string(block, QStringLiteral("type"));
    if (type == u"text")
        return Block{Block::Text{Fields::string(block, QStringLiteral("text")).value_or(QString())}};
    if (type == u"thinking")
        return Block{
            Block::Thinking{Fields::string(block, QStringLiteral("thinking")).value_or(QString())}};
    if (type == u"tool_use") {
        const std::optional<QString> id = Fields::string(block, QStringLiteral("id"));
        const std::optional<QString> name = Fields::string(block, QStringLiteral("name"));
        if (!id || !name)
            return std::nullopt;
        return Block{
            Block::ToolUse{*id, *name, converted(Fields::object(block, QStringLiteral("input")))}};
    }
    if (type == u"tool_result") {
        QString content;
        if (const std::optional<QString> text = Fields::string(block, QStringLiteral("content"))) {
            content = *text;
        } else if (const std::optional<QJsonArray> parts
                   = Fields::arrayOfObjects(block, QStringLiteral("content"))) {
            QStringList texts;
            for (const QJsonValue &part : *parts) {
                if (const std::optional<QString> text
                    = Fields::string(part.toObject(), QStringLiteral("text")))
                    texts.append(*text);
            }
            content = texts.join(u'\n');
        }
        return Block{Block::ToolResult{
            Fields::string(block, QStringLiteral("tool_use_id")).value_or(QString()), content,
            Fields::boolean(block, QStringLiteral("is_error")).value_or(false)}};
    }
    return std::nullopt;
}

static std::optional<Delta> parseStreamDelta(const QJsonObject &delta)
{
    const std::optional<QString> type = Fields::string(delta, QStringLiteral("type"));
    if (type == u"text_delta")
        return Delta{Delta::TextDelta{Fields::string(delta, QStringLiteral("text")).value_or(QString())}};
    if (type == u"thinking_delta")
        return Delta{Delta::ThinkingDelta{
            Fields::string(delta, QStringLiteral("thinking")).value_or(QString())}};
    if (type == u"input_json_delta")
        return Delta{Delta::InputJSONDelta{
            Fields::string(delta, QStringLiteral("partial_json")).value_or(QString())}};
    return std::nullopt;
}

static qint64 saturatingSum(qint64 first, qint64 second)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(first, second, &sum))
        return second > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

static QList<Event> parsePermissionRequest(const QJsonObject &object)
{
    const std::optional<QString> toolUseID = Fields::string(object, QStringLiteral("tool_use_id"))
                                                 .or_else([&] { return Fields::string(object, QStringLiteral("id")); });
    const std::optional<QString> toolName = Fields::string(object, QStringLiteral("tool_name"))
                                                .or_else([&] { return Fields::string(object, QStringLiteral("name")); });
    if (!toolUseID || !toolName) {
        parserLog().error([&]() -> QString {
            return QStringLiteral("permission_request missing required fields. Keys: ")
                + object.keys().join(u',');
        });
        return {};
    }
    const QString requestID
        = Fields::string(object, QStringLiteral("request_id")).value_or(*toolUseID);
    parserLog().info([&]() -> QString {
        return QStringLiteral("Parsed permission_request: tool=") + *toolName
            + QStringLiteral(" id=") + *toolUseID;
    });
    return {Event{Event::PermissionRequest{requestID, *toolUseID, *toolName,
                                           converted(Fields::object(object, QStringLiteral("input"))),
                                           Fields::string(object, QStringLiteral("description"))}}};
}

static QList<Event> parseInnerEvent(const QString &type, const QJsonObject &json)
{
    if (type == u"content_block_start") {
        const std::optional<qint64> index = Fields::saturatingInteger(json, QStringLiteral("index"));
        const std::optional<QJsonObject> block = Fields::object(json, QStringLiteral("content_block"));
        if (!index || !block)
            return {};
        if (std::optional<Block> decoded = parseStreamContentBlock(*block))
            return {Event{Event::ContentBlockStart{*index, std::move(*decoded)}}};
        return {};
    }
    if (type == u"content_block_delta") {
        const std::optional<qint64> index = Fields::saturatingInteger(json, QStringLiteral("index"));
        const std::optional<QJsonObject> delta = Fields::object(json, QStringLiteral("delta"));
        if (!index || !delta)
            return {};
        if (std::optional<Delta> decoded = parseStreamDelta(*delta))
            return {Event{Event::ContentBlockDelta{*index, std::move(*decoded)}}};
        return {};
    }
    if (type == u"content_block_stop") {
        if (const std::optional<qint64> index = Fields::saturatingInteger(json, QStringLiteral("index")))
            return {Event{Event::ContentBlockStop{*index}}};
        return {};
    }
    if (type == u"message_start") {
        Event::MessageStart start;
        if (const std::optional<QJsonObject> message = Fields::object(json, QStringLiteral("message"))) {
            start.messageID = Fields::string(*message, QStringLiteral("id"));
            if (const std::optional<QJsonObject> usage = Fields::object(*message, QStringLiteral("usage"))) {
                qint64 tokens = 0;
                for (const char16_t *key : {u"input_tokens", u"cache_read_input_tokens",
                                            u"cache_creation_input_tokens"})
                    tokens = saturatingSum(tokens,
                                           Fields::saturatingInteger(*usage, QString::fromUtf16(key)).value_or(0));
                start.promptTokens = tokens;
            }
        }
        return {Event{start}};
    }
    if (type == u"message_delta") {
        Event::MessageDelta delta;
        if (const std::optional<QJsonObject> inner = Fields::object(json, QStringLiteral("delta")))
            delta.stopReason = Fields::string(*inner, QStringLiteral("stop_reason"));
        if (const std::optional<QJsonObject> usage = Fields::object(json, QStringLiteral("usage"))) {
            delta.inputTokens = Fields::saturatingInteger(*usage, QStringLiteral("input_tokens"));
            delta.outputTokens = Fields::saturatingInteger(*usage, QStringLiteral("output_tokens"));
        }
        return {Event{delta}};
    }
    if (type == u"message_stop")
        return {Event{Event::MessageStop{}}};
    if (type == u"permission_request") {
        parserLog().info(QStringLiteral("Received permission_request inside stream_event"));
        return parsePermissionRequest(json);
    }
    parserLog().debug([&]() -> QString { return QStringLiteral("Unknown inner event type: ") + type; });
    return {};
}

static QList<Event> parseAssistantMessage(const QJsonObject &line)
{
    const QJsonObject message = Fields::object(line, QStringLiteral("message")).value_or(line);
    Event::AssistantMessageSnapshot snapshot;
    snapshot.messageID = Fields::string(message, QStringLiteral("id"));
    snapshot.stopReason = Fields::string(message, QStringLiteral("stop_reason"));
    const QJsonArray content
        = Fields::arrayOfObjects(message, QStringLiteral("content")).value_or(QJsonArray());
    for (const QJsonValue &element : content) {
        if (std::optional<Block> block = parseStreamContentBlock(element.toObject()))
            snapshot.contentBlocks.append(std::move(*block));
    }
    QList<Event> events;
    std::optional<QString> firstText;
    for (const Block &block : std::as_const(snapshot.contentBlocks)) {
        if (const auto *text = std::get_if<Block::Text>(&block.value)) {
            firstText = text->text;
            break;
        }
    }
    events.append(Event{std::move(snapshot)});
    if (const std::optional<QString> error = Fields::nonEmptyString(line, QStringLiteral("error"))) {
        StreamError streamError;
        streamError.message = firstText.value_or(*error);
        streamError.code = *error;
        streamError.sessionErrorCode = ClaudeSessionErrorCodeMapping::code(*error);
        events.append(Event{std::move(streamError)});
    }
    for (const QJsonValue &element : content) {
        const QJsonObject object = element.toObject();
        if (Fields::string(object, QStringLiteral("type")) != u"tool_use"
            || Fields::string(object, QStringLiteral("name")) != u"ExitPlanMode")
            continue;
        if (const std::optional<QJsonObject> input = Fields::object(object, QStringLiteral("input"))) {
            if (const std::optional<QString> plan = Fields::nonEmptyString(*input, QStringLiteral("plan")))
                events.append(Event{Event::PlanApprovalContent{*plan}});
        }
        events.append(Event{Event::PlanModeExited{}});
    }
    return events;
}

static QList<Event> parseUserToolResult(const QJsonObject &line)
{
    const std::optional<QJsonObject> message = Fields::object(line, QStringLiteral("message"));
    if (!message)
        return {};
    const std::optional<QJsonArray> content
        = Fields::arrayOfObjects(*message, QStringLiteral("content"));
    if (!content)
        return {};
    for (const QJsonValue &element : *content) {
        const QJsonObject object = element.toObject();
        if (Fields::string(object, QStringLiteral("type")) != u"tool_result")
            continue;
        if (std::optional<Block> block = parseStreamContentBlock(object))
            return {Event{Event::ContentBlockStart{-1, std::move(*block)}}};
        return {};
    }
    return {};
}

static Event parseResult(const QJsonObject &line)
{
    Event::Result result;
    result.sessionID = Fields::string(line, QStringLiteral("session_id"));
    result.costUSD = Fields::number(line, QStringLiteral("cost_usd"))
                         .or_else([&] { return Fields::number(line, QStringLiteral("total_cost_usd")); });
    if (line.contains(QStringLiteral("duration_ms"))) {
        if (const std::optional<double> milliseconds = Fields::number(line, QStringLiteral("duration_ms")))
            result.durationSeconds = *milliseconds / 1000;
    } else {
        result.durationSeconds = Fields::number(line, QStringLiteral("duration_seconds"));
    }
    const QJsonObject usage = Fields::object(line, QStringLiteral("usage")).value_or(QJsonObject());
    const auto usageOrLine = [&](const QString &usageKey, const QString &lineKey) {
        return Fields::saturatingInteger(usage, usageKey).or_else([&] { return Fields::saturatingInteger(line, lineKey); });
    };
    result.inputTokens = usageOrLine(QStringLiteral("input_tokens"), QStringLiteral("input_tokens"));
    result.outputTokens = usageOrLine(QStringLiteral("output_tokens"), QStringLiteral("output_tokens"));
    result.cacheReadTokens
        = usageOrLine(QStringLiteral("cache_read_input_tokens"), QStringLiteral("cache_read_tokens"));
    result.cacheCreationTokens = usageOrLine(QStringLiteral("cache_creation_input_tokens"),
                                             QStringLiteral("cache_creation_tokens"));
    result.isError = Fields::boolean(line, QStringLiteral("is_error")).value_or(false);
    result.resultMessage = Fields::string(line, QStringLiteral("result"));
    if (result.isError && Fields::string(line, QStringLiteral("subtype")) == u"error_max_turns")
        result.errorCode = SessionError::Code::maxTurns;
    return Event{std::move(result)};
}

static QList<Event> parseRateLimit(const QJsonObject &line)
{
    if (const std::optional<QJsonObject> info = Fields::object(line, QStringLiteral("rate_limit_info"))) {
        const std::optional<QString> status = Fields::string(*info, QStringLiteral("status"));
        if (status == u"allowed" || status == u"allowed_warning")
            return {};
    }
    StreamError error;
    error.message = Fields::string(line, QStringLiteral("message"))
                        .value_or(QStringLiteral("Rate limit reached"));
    error.code = QStringLiteral("rate_limit");
    error.sessionErrorCode = SessionError::Code::rateLimit;
    return {Event{std::move(error)}};
}

static QList<Event> parseControlRequest(const QJsonObject &line)
{
    const std::optional<QString> requestID = Fields::string(line, QStringLiteral("request_id"));
    const std::optional<QJsonObject> request = Fields::object(line, QStringLiteral("request"));
    if (!requestID || !request)
        return {};
    const std::optional<QString> subtype = Fields::string(*request, QStringLiteral("subtype"));
    if (!subtype)
        return {};
    if (*subtype == u"can_use_tool") {
        const std::optional<QString> toolName = Fields::string(*request, QStringLiteral("tool_name"));
        const std::optional<QString> toolUseID = Fields::string(*request, QStringLiteral("tool_use_id"));
        if (!toolName || !toolUseID)
            return {};
        parserLog().info([&]() -> QString {
            return QStringLiteral("Parsed control_request: tool=") + *toolName
                + QStringLiteral(" requestID=") + *requestID;
        });
        return {Event{Event::PermissionRequest{
            *requestID, *toolUseID, *toolName,
            converted(Fields::object(*request, QStringLiteral("input"))),
            Fields::string(*request, QStringLiteral("decision_reason"))}}};
    }
    StreamError error;
    error.message = QStringLiteral("The provider requested an unsupported blocking interaction");
    error.code = QStringLiteral("unsupported_control_request");
    error.controlRequestID = *requestID;
    return {Event{std::move(error)}};
}

static void logControlResponse(const QJsonObject &line)
{
    const std::optional<QJsonObject> response = Fields::object(line, QStringLiteral("response"));
    if (!response || Fields::string(*response, QStringLiteral("subtype")) != u"error")
        return;
    parserLog().error([&]() -> QString {
        return QStringLiteral("Control request ")
            + Fields::string(*response, QStringLiteral("request_id")).value_or(QStringLiteral("?"))
            + QStringLiteral(" failed: ")
            + Fields::string(*response, QStringLiteral("error")).value_or(QString());
    });
}

static Event parseError(const QJsonObject &line)
{
    const QJsonObject payload = Fields::object(line, QStringLiteral("error")).value_or(line);
    StreamError error;
    error.message = Fields::string(payload, QStringLiteral("message"))
                        .value_or(QStringLiteral("Unknown error"));
    error.code = Fields::string(payload, QStringLiteral("code"));
    error.sessionErrorCode = ClaudeSessionErrorCodeMapping::code(
        error.code ? error.code : Fields::string(payload, QStringLiteral("type")));
    return Event{std::move(error)};
}

QList<AgentStreamEvent> AgentStreamParser::parseLine(QStringView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject json = document.object();
    const std::optional<QString> type = Fields::string(json, QStringLiteral("type"));
    if (!type)
        return {};
    if (isAgentStreamVerboseLoggingEnabled())
        parserLog().debug([&]() -> QString { return QStringLiteral("Event type: ") + *type; });

    if (*type == u"system") {
        if (Fields::string(json, QStringLiteral("subtype")) == u"task_progress") {
            QList<Event> events{Event{Event::TurnActivityStarted{}}};
            if (std::optional<Event> progress = parseTaskProgress(json))
                events.append(std::move(*progress));
            return events;
        }
        if (std::optional<Event> event = parseSystemEvent(json))
            return {std::move(*event)};
        return {};
    }
    if (*type == u"assistant")
        return parseAssistantMessage(json);
    if (*type == u"user")
        return parseUserToolResult(json);
    if (*type == u"stream_event") {
        const std::optional<QJsonObject> inner = Fields::object(json, QStringLiteral("event"));
        if (!inner)
            return {};
        const std::optional<QString> innerType = Fields::string(*inner, QStringLiteral("type"));
        return innerType ? parseInnerEvent(*innerType, *inner) : QList<Event>();
    }
    if (*type == u"content_block_start" || *type == u"content_block_delta"
        || *type == u"content_block_stop" || *type == u"message_start"
        || *type == u"message_delta")
        return parseInnerEvent(*type, json);
    if (*type == u"message_stop")
        return {Event{Event::MessageStop{}}};
    if (*type == u"result")
        return {parseResult(json)};
    if (*type == u"rate_limit_event")
        return parseRateLimit(json);
    if (*type == u"control_request") {
        parserLog().info(QStringLiteral("Received control request"));
        return parseControlRequest(json);
    }
    if (*type == u"control_response") {
        logControlResponse(json);
        return {};
    }
    if (*type == u"permission_request") {
        parserLog().info([&]() -> QString {
            return QStringLiteral("Received permission_request event: ")
                + QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)).left(300);
        });
        return parsePermissionRequest(json);
    }
    if (*type == u"error")
        return {parseError(json)};
    parserLog().debug([&]() -> QString { return QStringLiteral("Unknown top-level event type: ") + *type; });
    return {};
}

} // namespace kestrune
