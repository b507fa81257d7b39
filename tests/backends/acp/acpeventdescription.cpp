#include "acpeventdescription.h"

#include <QJsonDocument>

namespace kestrune::test {

using Event = AgentStreamEvent;
using Block = AgentStreamEvent::StreamContentBlock;
using Delta = AgentStreamEvent::StreamDelta;

template<typename T>
static QString optionalText(const std::optional<T> &value)
{
    if (!value)
        return QStringLiteral("-");
    if constexpr (std::is_same_v<T, QString>)
        return *value;
    else
        return QString::number(*value);
}

static QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString describe(const AgentStreamEvent &event)
{
    if (const auto *start = event.get<Event::ContentBlockStart>()) {
        const QString prefix = QStringLiteral("start %1 ").arg(start->index);
        const auto &block = start->contentBlock.value;
        if (std::holds_alternative<Block::Text>(block))
            return prefix + QStringLiteral("text");
        if (std::holds_alternative<Block::Thinking>(block))
            return prefix + QStringLiteral("thinking");
        if (const auto *tool = std::get_if<Block::ToolUse>(&block)) {
            const QByteArray input = QJsonDocument(AgentJSONValue::toJsonObject(tool->input))
                                         .toJson(QJsonDocument::Compact);
            return prefix + QStringLiteral("tool ") + tool->id + u' ' + tool->name + u' '
                   + QString::fromUtf8(input);
        }
        const auto &result = std::get<Block::ToolResult>(block);
        return prefix + QStringLiteral("result ") + result.toolUseID
               + (result.isError ? QStringLiteral(" error ") : QStringLiteral(" ok "))
               + result.content;
    }
    if (const auto *delta = event.get<Event::ContentBlockDelta>()) {
        const QString prefix = QStringLiteral("delta %1 ").arg(delta->index);
        if (const auto *text = std::get_if<Delta::TextDelta>(&delta->delta.value))
            return prefix + QStringLiteral("text ") + text->text;
        if (const auto *thinking = std::get_if<Delta::ThinkingDelta>(&delta->delta.value))
            return prefix + QStringLiteral("thinking ") + thinking->thinking;
        return prefix + QStringLiteral("input ")
               + std::get<Delta::InputJSONDelta>(delta->delta.value).partialJSON;
    }
    if (const auto *stop = event.get<Event::ContentBlockStop>())
        return QStringLiteral("stop %1").arg(stop->index);
    if (const auto *started = event.get<Event::BackgroundTaskStarted>()) {
        const AgentBackgroundTask &task = started->task;
        // The mapper's tasks are plain local agents; anything else shows.
        const bool plain = task.description.isEmpty() && task.taskType == u"local_agent"_qs
                           && !task.workflowName && !task.runsInBackground && !task.progress;
        return QStringLiteral("task+ ") + task.id + (plain ? QString() : QStringLiteral(" (odd)"));
    }
    if (const auto *finished = event.get<Event::BackgroundTaskFinished>())
        return QStringLiteral("task- ") + finished->id;
    if (const auto *context = event.get<Event::ContextSnapshot>())
        return QStringLiteral("context %1/%2").arg(context->usedTokens).arg(context->totalTokens);
    if (const auto *init = event.get<Event::SystemInit>())
        return QStringLiteral("init ") + optionalText(init->sessionID) + u' '
               + optionalText(init->model) + QStringLiteral(" [")
               + init->slashCommands.join(u',') + u']';
    if (event.get<Event::MessageStop>())
        return QStringLiteral("messageStop");
    if (const auto *result = event.get<Event::Result>())
        return QStringLiteral("result error=") + flag(result->isError)
               + QStringLiteral(" interrupted=") + flag(result->isInterrupted)
               + QStringLiteral(" message=") + optionalText(result->resultMessage)
               + QStringLiteral(" in=") + optionalText(result->inputTokens)
               + QStringLiteral(" out=") + optionalText(result->outputTokens)
               + QStringLiteral(" cacheRead=") + optionalText(result->cacheReadTokens)
               + QStringLiteral(" cacheWrite=") + optionalText(result->cacheCreationTokens)
               + QStringLiteral(" cost=") + optionalText(result->costUSD)
               + QStringLiteral(" session=") + optionalText(result->sessionID);
    return QStringLiteral("unexpected event %1").arg(int(event.eventCase()));
}

QStringList describe(const QList<AgentStreamEvent> &events)
{
    QStringList lines;
    for (const AgentStreamEvent &event : events)
        lines.append(describe(event));
    return lines;
}

} // namespace kestrune::test
