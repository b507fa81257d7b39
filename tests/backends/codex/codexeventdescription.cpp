#include "codexeventdescription.h"

#include "core/rawvalue.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrune::test {

using Event = AgentStreamEvent;
using Block = AgentStreamEvent::StreamContentBlock;
using Delta = AgentStreamEvent::StreamDelta;

static QString quoted(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

static QString json(const AgentJSONValue::Object &object)
{
    return QString::fromUtf8(
        QJsonDocument(AgentJSONValue::toJsonObject(object)).toJson(QJsonDocument::Compact));
}

template<typename T>
static QString optional(const std::optional<T> &value)
{
    if (!value)
        return QStringLiteral("-");
    if constexpr (std::is_same_v<T, QString>)
        return quoted(*value);
    else if constexpr (std::is_same_v<T, SessionError::Code>)
        return toRawValue(*value);
    else
        return QString::number(*value);
}

static QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

static QString category(Event::StreamError::Category category)
{
    switch (category) {
    case Event::StreamError::Category::general: return QStringLiteral("general");
    case Event::StreamError::Category::permissionFailure: return QStringLiteral("permissionFailure");
    case Event::StreamError::Category::transientRetry: return QStringLiteral("transientRetry");
    case Event::StreamError::Category::advisory: return QStringLiteral("advisory");
    }
    return {};
}

QString describe(const AgentStreamEvent &event)
{
    if (const auto *start = event.get<Event::ContentBlockStart>()) {
        const QString prefix = QStringLiteral("start %1 ").arg(start->index);
        const auto &block = start->contentBlock.value;
        if (const auto *text = std::get_if<Block::Text>(&block))
            return prefix + QStringLiteral("text ") + quoted(text->text);
        if (const auto *thinking = std::get_if<Block::Thinking>(&block))
            return prefix + QStringLiteral("thinking ") + quoted(thinking->thinking);
        if (const auto *tool = std::get_if<Block::ToolUse>(&block))
            return prefix + QStringLiteral("tool ") + tool->id + u' ' + tool->name + u' '
                + json(tool->input);
        const auto &result = std::get<Block::ToolResult>(block);
        return prefix + QStringLiteral("result ") + result.toolUseID + QStringLiteral(" error=")
            + flag(result.isError) + u' ' + quoted(result.content);
    }
    if (const auto *delta = event.get<Event::ContentBlockDelta>()) {
        const QString prefix = QStringLiteral("delta %1 ").arg(delta->index);
        if (const auto *text = std::get_if<Delta::TextDelta>(&delta->delta.value))
            return prefix + QStringLiteral("text ") + quoted(text->text);
        if (const auto *thinking = std::get_if<Delta::ThinkingDelta>(&delta->delta.value))
            return prefix + QStringLiteral("thinking ") + quoted(thinking->thinking);
        return prefix + QStringLiteral("json ")
            + quoted(std::get<Delta::InputJSONDelta>(delta->delta.value).partialJSON);
    }
    if (const auto *stop = event.get<Event::ContentBlockStop>())
        return QStringLiteral("stop %1").arg(stop->index);
    if (event.get<Event::MessageStop>())
        return QStringLiteral("messageStop");
    if (const auto *activity = event.get<Event::ActivityStatus>())
        return QStringLiteral("activity ") + quoted(activity->text);
    if (event.get<Event::ContextCompactionStarted>())
        return QStringLiteral("compactionStarted");
    if (event.get<Event::ContextCompactionFinished>())
        return QStringLiteral("compactionFinished");
    if (const auto *snapshot = event.get<Event::ContextSnapshot>())
        return QStringLiteral("context %1/%2").arg(snapshot->usedTokens).arg(snapshot->totalTokens);
    if (const auto *result = event.get<Event::Result>()) {
        return QStringLiteral("result session=") + optional(result->sessionID)
            + QStringLiteral(" error=") + flag(result->isError) + QStringLiteral(" interrupted=")
            + flag(result->isInterrupted) + QStringLiteral(" message=")
            + optional(result->resultMessage) + QStringLiteral(" code=")
            + optional(result->errorCode) + QStringLiteral(" http=")
            + optional(result->httpStatus) + QStringLiteral(" duration=")
            + optional(result->durationSeconds) + QStringLiteral(" input=")
            + optional(result->inputTokens) + QStringLiteral(" output=")
            + optional(result->outputTokens) + QStringLiteral(" initial=")
            + optional(result->initialPromptInputTokens) + QStringLiteral(" cached=")
            + optional(result->cacheReadTokens);
    }
    if (const auto *error = event.get<Event::StreamError>()) {
        return QStringLiteral("error ") + quoted(error->message) + QStringLiteral(" code=")
            + optional(error->code) + QStringLiteral(" category=") + category(error->category)
            + QStringLiteral(" sessionCode=") + optional(error->sessionErrorCode)
            + QStringLiteral(" http=") + optional(error->httpStatus);
    }
    if (const auto *request = event.get<Event::PermissionRequest>()) {
        return QStringLiteral("permission ") + request->requestID + QStringLiteral(" tool=")
            + request->toolName + QStringLiteral(" use=") + request->toolUseID
            + QStringLiteral(" description=") + optional(request->description)
            + QStringLiteral(" input=") + json(request->input);
    }
    return QStringLiteral("other %1").arg(int(event.eventCase()));
}

QStringList describe(const QList<AgentStreamEvent> &events)
{
    QStringList lines;
    for (const AgentStreamEvent &event : events)
        lines << describe(event);
    return lines;
}

} // namespace kestrune::test
