#include "backends/claude/agentstreameventdescription.h"

#include <QJsonDocument>

namespace kestrune::AgentStreamEventDescription {

using Event = AgentStreamEvent;

static const char *caseName(Event::Case eventCase)
{
    static constexpr const char *names[] = {
        "systemInit", "activityStatus", "assistantMessage", "contentBlockDelta",
        "contentBlockStart", "contentBlockStop", "messageStart", "messageDelta", "result",
        "permissionRequest", "planApprovalRequested", "contextSnapshot", "userInputRequest",
        "backgroundTasksChanged", "backgroundTaskStarted", "backgroundTaskProgress",
        "backgroundTaskFinished", "error", "steeringQueueUpdated", "providerControl",
        "turnActivityStarted", "agentInitiatedTurnStarted", "messageStop", "planModeEntered",
        "planModeExited", "contextCompactionStarted", "contextCompactionFinished"};
    static_assert(std::size(names) == std::variant_size_v<Event::Payload>);
    return names[std::size_t(eventCase)];
}

static QString optional(const std::optional<QString> &text)
{
    return text ? u'"' + *text + u'"' : QStringLiteral("nil");
}

template<typename Number>
static QString optional(const std::optional<Number> &number)
{
    return number ? QString::number(*number) : QStringLiteral("nil");
}

static QString block(const Event::StreamContentBlock &block)
{
    using Block = Event::StreamContentBlock;
    if (const auto *text = std::get_if<Block::Text>(&block.value))
        return QStringLiteral("text(") + text->text + u')';
    if (const auto *thinking = std::get_if<Block::Thinking>(&block.value))
        return QStringLiteral("thinking(") + thinking->thinking + u')';
    if (const auto *toolUse = std::get_if<Block::ToolUse>(&block.value))
        return QStringLiteral("toolUse(id: ") + toolUse->id + QStringLiteral(", name: ")
            + toolUse->name + QStringLiteral(", input: ")
            + QString::fromUtf8(QJsonDocument(AgentJSONValue::toJsonObject(toolUse->input))
                                    .toJson(QJsonDocument::Compact))
            + u')';
    const auto &result = std::get<Block::ToolResult>(block.value);
    return QStringLiteral("toolResult(toolUseID: ") + result.toolUseID
        + QStringLiteral(", isError: ") + (result.isError ? u"true" : u"false")
        + QStringLiteral(", content: ") + result.content + u')';
}

static QString details(const Event &event)
{
    if (const auto *init = event.get<Event::SystemInit>())
        return QStringLiteral("sessionID: ") + optional(init->sessionID) + QStringLiteral(", model: ")
            + optional(init->model) + QStringLiteral(", cliVersion: ") + optional(init->cliVersion);
    if (const auto *snapshot = event.get<Event::AssistantMessageSnapshot>()) {
        QStringList blocks;
        for (const Event::StreamContentBlock &each : snapshot->contentBlocks)
            blocks.append(block(each));
        return QStringLiteral("messageID: ") + optional(snapshot->messageID)
            + QStringLiteral(", blocks: [") + blocks.join(QStringLiteral(", ")) + u']';
    }
    if (const auto *start = event.get<Event::ContentBlockStart>())
        return QStringLiteral("index: ") + QString::number(start->index) + QStringLiteral(", ")
            + block(start->contentBlock);
    if (const auto *stop = event.get<Event::ContentBlockStop>())
        return QStringLiteral("index: ") + QString::number(stop->index);
    if (const auto *delta = event.get<Event::ContentBlockDelta>()) {
        using Delta = Event::StreamDelta;
        QString text;
        if (const auto *textDelta = std::get_if<Delta::TextDelta>(&delta->delta.value))
            text = QStringLiteral("text: ") + textDelta->text;
        else if (const auto *thinking = std::get_if<Delta::ThinkingDelta>(&delta->delta.value))
            text = QStringLiteral("thinking: ") + thinking->thinking;
        else
            text = QStringLiteral("partialJSON: ")
                + std::get<Delta::InputJSONDelta>(delta->delta.value).partialJSON;
        return QStringLiteral("index: ") + QString::number(delta->index) + QStringLiteral(", ") + text;
    }
    if (const auto *result = event.get<Event::Result>())
        return QStringLiteral("sessionID: ") + optional(result->sessionID)
            + QStringLiteral(", costUSD: ") + optional(result->costUSD)
            + QStringLiteral(", isError: ") + (result->isError ? u"true" : u"false")
            + QStringLiteral(", result: ") + optional(result->resultMessage);
    if (const auto *request = event.get<Event::PermissionRequest>())
        return QStringLiteral("requestID: ") + request->requestID + QStringLiteral(", tool: ")
            + request->toolName;
    if (const auto *error = event.get<Event::StreamError>())
        return QStringLiteral("message: ") + error->message + QStringLiteral(", code: ")
            + optional(error->code);
    if (const auto *finished = event.get<Event::BackgroundTaskFinished>())
        return QStringLiteral("id: ") + finished->id;
    if (const auto *started = event.get<Event::BackgroundTaskStarted>())
        return QStringLiteral("id: ") + started->task.id;
    return {};
}

QString describe(const AgentStreamEvent &event)
{
    return QString::fromLatin1(caseName(event.eventCase())) + u'(' + details(event) + u')';
}

} // namespace kestrune::AgentStreamEventDescription
