#include "chat/conversationstate.h"

#include "agent/kestrunetoolnames.h"
#include "core/graphemes.h"
#include "core/kestrunelogger.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kestrune {

static const KestruneLogger &logger()
{
    static const KestruneLogger instance(QStringLiteral("ConversationState"));
    return instance;
}

static bool isTodoWrite(const AgentToolUse &toolUse)
{
    return toolUse.toolName == u"TodoWrite";
}

static bool isHiddenTool(const QString &name, const QSet<QString> &hiddenToolNames)
{
    return hiddenToolNames.contains(name) || KestruneToolNames::contains(name);
}

static AgentToolUse runningToolUse(const AgentStreamEvent::StreamContentBlock::ToolUse &block)
{
    AgentToolUse toolUse;
    toolUse.id = block.id;
    toolUse.toolName = block.name;
    toolUse.input = block.input;
    toolUse.status = AgentToolUse::Status::running;
    return toolUse;
}

static void appendBlock(AgentMessage &message, AgentContentBlock block)
{
    message.modifyContentBlocks([&](QList<AgentContentBlock> &blocks) {
        blocks.append(std::move(block));
    });
}

static void replaceBlock(AgentMessage &message, qsizetype position, AgentContentBlock block)
{
    message.modifyContentBlocks([&](QList<AgentContentBlock> &blocks) {
        blocks[position] = std::move(block);
    });
}

ConversationState::ReduceResult ConversationState::reduce(const AgentStreamEvent &event,
                                                          QList<AgentMessage> &messages,
                                                          const QSet<QString> &hiddenToolNames)
{
    ReduceResult result;
    using Case = AgentStreamEvent::Case;
    switch (event.eventCase()) {
    case Case::messageStart:
        result.startedAssistantMessageID = ensureAssistantMessage(messages);
        break;
    case Case::contentBlockStart:
        startBlock(*event.get<AgentStreamEvent::ContentBlockStart>(), messages, hiddenToolNames,
                   result);
        break;
    case Case::contentBlockDelta:
        applyDelta(*event.get<AgentStreamEvent::ContentBlockDelta>(), messages, result);
        break;
    case Case::contentBlockStop:
        stopBlock(event.get<AgentStreamEvent::ContentBlockStop>()->index, messages, result);
        break;
    case Case::assistantMessage:
        applyAssistantSnapshot(*event.get<AgentStreamEvent::AssistantMessageSnapshot>(), messages,
                               hiddenToolNames, result);
        break;
    case Case::messageStop:
        // The backend numbers its blocks anew in each of its messages.
        streamingContentBlockIndices.clear();
        activeNarrativeStreamIndices.clear();
        accumulatedInputJSON.clear();
        result.activity = QStringLiteral("Working...");
        break;
    default:
        break;
    }
    return result;
}

void ConversationState::resetForNewTurn()
{
    QSet<QString> hidden = std::move(hiddenToolIDs);
    *this = ConversationState();
    hiddenToolIDs = std::move(hidden);
}

bool ConversationState::hasCurrentMessage(const QList<AgentMessage> &messages) const
{
    return currentAssistantMessageIndex && *currentAssistantMessageIndex >= 0
           && *currentAssistantMessageIndex < messages.size();
}

std::optional<std::pair<qsizetype, qsizetype>>
ConversationState::streamedBlock(qint64 index, const QList<AgentMessage> &messages) const
{
    if (!hasCurrentMessage(messages))
        return std::nullopt;
    const auto mapped = streamingContentBlockIndices.constFind(index);
    if (mapped == streamingContentBlockIndices.cend())
        return std::nullopt;
    const qsizetype messageIndex = *currentAssistantMessageIndex;
    if (*mapped < 0 || *mapped >= messages.at(messageIndex).contentBlocks().size())
        return std::nullopt;
    return std::pair{messageIndex, *mapped};
}

std::optional<QUuid> ConversationState::ensureAssistantMessage(QList<AgentMessage> &messages)
{
    if (currentAssistantMessageIndex)
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    messages.append(AgentMessage(id, AgentMessageRole::assistant,
                                 QDateTime::currentDateTimeUtc(), {}, true));
    currentAssistantMessageIndex = messages.size() - 1;
    return id;
}

void ConversationState::trackAgentParent(AgentToolUse &toolUse)
{
    if (toolUse.toolName == u"Agent") {
        activeAgentStack.append(toolUse.id);
        return;
    }
    if (!activeAgentStack.isEmpty())
        toolUse.parentAgentId = activeAgentStack.last();
}

void ConversationState::startBlock(const AgentStreamEvent::ContentBlockStart &start,
                                   QList<AgentMessage> &messages,
                                   const QSet<QString> &hiddenToolNames, ReduceResult &result)
{
    result.startedAssistantMessageID = ensureAssistantMessage(messages);

    std::optional<AgentContentBlock> block;
    bool continuesNarrative = false;
    using Block = AgentStreamEvent::StreamContentBlock;
    const auto &started = start.contentBlock.value;
    if (const auto *text = std::get_if<Block::Text>(&started)) {
        block = AgentContentBlock{AgentContentBlock::Text{QUuid::createUuid(), text->text}};
        activeNarrativeStreamIndices.insert(start.index);
        result.activity = QStringLiteral("Writing...");
    } else if (const auto *thinking = std::get_if<Block::Thinking>(&started)) {
        block = AgentContentBlock{
            AgentContentBlock::Thinking{QUuid::createUuid(), thinking->thinking}};
        activeNarrativeStreamIndices.insert(start.index);
        result.activity = QStringLiteral("Reasoning...");
    } else if (const auto *use = std::get_if<Block::ToolUse>(&started)) {
        if (isHiddenTool(use->name, hiddenToolNames)) {
            hiddenToolIDs.insert(use->id);
        } else {
            AgentToolUse toolUse = runningToolUse(*use);
            trackAgentParent(toolUse);
            continuesNarrative = !toolUse.parentAgentId && !isTodoWrite(toolUse);
            result.activity = toolUse.summary();
            block = AgentContentBlock{AgentContentBlock::ToolUse{QUuid::createUuid(), toolUse}};
        }
        accumulatedInputJSON.insert(start.index, QString());
    } else if (const auto *toolResult = std::get_if<Block::ToolResult>(&started)) {
        if (!hiddenToolIDs.contains(toolResult->toolUseID)) {
            block = AgentContentBlock{AgentContentBlock::ToolResult{
                QUuid::createUuid(), toolResult->toolUseID, toolResult->content,
                toolResult->isError}};
            updateToolUseStatus(toolResult->toolUseID, toolResult->content, toolResult->isError,
                                messages);
        }
    }

    if (!block || !hasCurrentMessage(messages))
        return;
    const qsizetype messageIndex = *currentAssistantMessageIndex;
    AgentMessage &message = messages[messageIndex];
    appendBlock(message, std::move(*block));
    streamingContentBlockIndices.insert(start.index, message.contentBlocks().size() - 1);
    if (continuesNarrative)
        appendNarrativeContinuations(messageIndex, messages);
}

void ConversationState::applyDelta(const AgentStreamEvent::ContentBlockDelta &delta,
                                   QList<AgentMessage> &messages, ReduceResult &result)
{
    const auto target = streamedBlock(delta.index, messages);
    if (!target)
        return;
    using Delta = AgentStreamEvent::StreamDelta;
    if (const auto *json = std::get_if<Delta::InputJSONDelta>(&delta.delta.value)) {
        accumulatedInputJSON[delta.index].append(json->partialJSON);
        return;
    }
    const auto [messageIndex, position] = *target;
    AgentMessage &message = messages[messageIndex];
    const AgentContentBlock &block = message.contentBlocks().at(position);
    if (const auto *text = std::get_if<Delta::TextDelta>(&delta.delta.value)) {
        if (block.isText()) {
            message.modifyContentBlocks([&](QList<AgentContentBlock> &blocks) {
                std::get<AgentContentBlock::Text>(blocks[position].value).text.append(text->text);
            });
        }
    } else if (const auto *thinking = std::get_if<Delta::ThinkingDelta>(&delta.delta.value)) {
        if (std::holds_alternative<AgentContentBlock::Thinking>(block.value)) {
            message.modifyContentBlocks([&](QList<AgentContentBlock> &blocks) {
                std::get<AgentContentBlock::Thinking>(blocks[position].value)
                    .text.append(thinking->thinking);
            });
        }
    }
    result.didMutateContent = true;
}

void ConversationState::stopBlock(qint64 index, QList<AgentMessage> &messages,
                                  ReduceResult &result)
{
    if (const auto target = streamedBlock(index, messages)) {
        const auto [messageIndex, position] = *target;
        const auto json = accumulatedInputJSON.constFind(index);
        if (json != accumulatedInputJSON.cend())
            finalizeToolInput(messageIndex, position, *json, messages);
        if (const auto toolUse = messages.at(messageIndex).contentBlocks().at(position)
                                     .toolUseContent()) {
            if (const auto plan = planFileWrite(*toolUse)) {
                result.detectedPlanFilePath = plan->first;
                result.detectedPlanMarkdown = plan->second;
            }
            if (isTodoWrite(*toolUse))
                result.todoTasks = todoTasks(toolUse->input, toolUse->id);
        }
    }
    accumulatedInputJSON.remove(index);
    activeNarrativeStreamIndices.remove(index);
}

void ConversationState::finalizeToolInput(qsizetype messageIndex, qsizetype blockIndex,
                                          const QString &json, QList<AgentMessage> &messages)
{
    AgentMessage &message = messages[messageIndex];
    const auto *use
        = std::get_if<AgentContentBlock::ToolUse>(&message.contentBlocks().at(blockIndex).value);
    if (!use)
        return;
    AgentContentBlock::ToolUse updated = *use;
    if (!json.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            updated.toolUse.input = AgentJSONValue::fromJsonObject(document.object());
    }
    // Written back even when unchanged: the finished call renders anew.
    replaceBlock(message, blockIndex, AgentContentBlock{std::move(updated)});
}

void ConversationState::updateToolUseStatus(const QString &toolUseID, const QString &output,
                                            bool isError, QList<AgentMessage> &messages)
{
    if (isError && output.contains(u"requires approval")) {
        logger().warning([&]() -> QString {
            return u"Tool " + toolUseID
                   + u" returned 'requires approval' error — permission_request may not have "
                     u"been emitted";
        });
    }
    for (qsizetype m = messages.size() - 1; m >= 0; --m) {
        const QList<AgentContentBlock> &blocks = messages.at(m).contentBlocks();
        for (qsizetype b = blocks.size() - 1; b >= 0; --b) {
            const auto *use = std::get_if<AgentContentBlock::ToolUse>(&blocks.at(b).value);
            if (!use || use->toolUse.id != toolUseID)
                continue;
            AgentContentBlock::ToolUse updated = *use;
            updated.toolUse.status = isError ? AgentToolUse::Status::failed
                                             : AgentToolUse::Status::completed;
            updated.toolUse.output = output;
            updated.toolUse.isError = isError;
            const bool endsAgent = updated.toolUse.toolName == u"Agent";
            replaceBlock(messages[m], b, AgentContentBlock{std::move(updated)});
            if (endsAgent) {
                const qsizetype last = activeAgentStack.lastIndexOf(toolUseID);
                if (last >= 0)
                    activeAgentStack.removeAt(last);
            }
            return;
        }
    }
}

void ConversationState::appendNarrativeContinuations(qsizetype messageIndex,
                                                     QList<AgentMessage> &messages)
{
    AgentMessage &message = messages[messageIndex];
    struct Continuation
    {
        qsizetype continuedPosition;
        qint64 index;
        AgentContentBlock block;
    };
    QList<Continuation> continuations;
    for (const qint64 index : std::as_const(activeNarrativeStreamIndices)) {
        const auto mapped = streamingContentBlockIndices.constFind(index);
        if (mapped == streamingContentBlockIndices.cend() || *mapped < 0
            || *mapped >= message.contentBlocks().size())
            continue;
        const AgentContentBlock &open = message.contentBlocks().at(*mapped);
        if (open.isText()) {
            continuations.append({*mapped, index,
                                  AgentContentBlock{AgentContentBlock::Text{QUuid::createUuid(),
                                                                            QString()}}});
        } else if (std::holds_alternative<AgentContentBlock::Thinking>(open.value)) {
            continuations.append(
                {*mapped, index,
                 AgentContentBlock{AgentContentBlock::Thinking{QUuid::createUuid(), QString()}}});
        }
    }
    std::sort(continuations.begin(), continuations.end(),
              [](const Continuation &a, const Continuation &b) {
                  return a.continuedPosition < b.continuedPosition;
              });
    for (Continuation &continuation : continuations) {
        appendBlock(message, std::move(continuation.block));
        streamingContentBlockIndices.insert(continuation.index,
                                            message.contentBlocks().size() - 1);
    }
}

void ConversationState::applyAssistantSnapshot(
    const AgentStreamEvent::AssistantMessageSnapshot &snapshot, QList<AgentMessage> &messages,
    const QSet<QString> &hiddenToolNames, ReduceResult &result)
{
    result.startedAssistantMessageID = ensureAssistantMessage(messages);
    if (!hasCurrentMessage(messages))
        return;
    const qsizetype messageIndex = *currentAssistantMessageIndex;

    QHash<QString, AgentToolUse::Status> knownToolStatus;
    for (const AgentContentBlock &block : messages.at(messageIndex).contentBlocks()) {
        if (const auto *use = std::get_if<AgentContentBlock::ToolUse>(&block.value))
            knownToolStatus.insert(use->toolUse.id, use->toolUse.status);
    }

    using Block = AgentStreamEvent::StreamContentBlock;
    for (const Block &snapshotBlock : snapshot.contentBlocks) {
        if (const auto *text = std::get_if<Block::Text>(&snapshotBlock.value)) {
            AgentMessage &message = messages[messageIndex];
            const QList<AgentContentBlock> &blocks = message.contentBlocks();
            qsizetype lastText = blocks.size() - 1;
            while (lastText >= 0 && !blocks.at(lastText).isText())
                --lastText;
            if (lastText >= 0) {
                const auto &streamed
                    = std::get<AgentContentBlock::Text>(blocks.at(lastText).value);
                if (Graphemes::count(text->text) > Graphemes::count(streamed.text)) {
                    replaceBlock(message, lastText,
                                 AgentContentBlock{AgentContentBlock::Text{streamed.id,
                                                                           text->text}});
                    result.didMutateContent = true;
                }
            } else if (!text->text.isEmpty()) {
                appendBlock(message, AgentContentBlock{AgentContentBlock::Text{
                                         QUuid::createUuid(), text->text}});
                result.didMutateContent = true;
            }
        } else if (const auto *use = std::get_if<Block::ToolUse>(&snapshotBlock.value)) {
            if (isHiddenTool(use->name, hiddenToolNames) || knownToolStatus.contains(use->id))
                continue;
            AgentToolUse toolUse = runningToolUse(*use);
            trackAgentParent(toolUse);
            const bool continuesNarrative = !toolUse.parentAgentId && !isTodoWrite(toolUse);
            result.activity = toolUse.summary();
            if (isTodoWrite(toolUse))
                result.todoTasks = todoTasks(toolUse.input, toolUse.id);
            knownToolStatus.insert(toolUse.id, AgentToolUse::Status::running);
            appendBlock(messages[messageIndex],
                        AgentContentBlock{AgentContentBlock::ToolUse{QUuid::createUuid(),
                                                                     std::move(toolUse)}});
            if (continuesNarrative)
                appendNarrativeContinuations(messageIndex, messages);
        } else if (const auto *toolResult = std::get_if<Block::ToolResult>(&snapshotBlock.value)) {
            if (knownToolStatus.value(toolResult->toolUseID, AgentToolUse::Status::pending)
                == AgentToolUse::Status::running) {
                updateToolUseStatus(toolResult->toolUseID, toolResult->content,
                                    toolResult->isError, messages);
            }
        }
    }
}

std::optional<std::pair<QString, QString>>
ConversationState::planFileWrite(const AgentToolUse &toolUse)
{
    if (toolUse.toolName != u"Write")
        return std::nullopt;
    const auto path = toolUse.input.value(QStringLiteral("file_path")).stringValue();
    const auto content = toolUse.input.value(QStringLiteral("content")).stringValue();
    if (!path || !path->contains(u"/.claude/plans/") || !content || content->isEmpty())
        return std::nullopt;
    return std::pair{*path, *content};
}

std::optional<QList<TodoTaskSnapshot>>
ConversationState::todoTasks(const AgentJSONValue::Object &input, const QString &toolUseID)
{
    const auto todos = input.value(QStringLiteral("todos")).arrayValue();
    if (!todos)
        return std::nullopt;
    QList<TodoTaskSnapshot> tasks;
    for (qsizetype i = 0; i < todos->size(); ++i) {
        const auto item = todos->at(i).objectValue();
        if (!item)
            continue;
        const auto text = [&](const char16_t *key) {
            return item->value(QString::fromUtf16(key)).stringValue();
        };
        TodoTaskSnapshot task;
        task.id = text(u"id").value_or(u"todo-" + toolUseID + u'-' + QString::number(i));
        task.content = text(u"content").value_or(QString());
        task.status = text(u"status").value_or(QStringLiteral("pending"));
        task.ownerName = text(u"owner");
        tasks.append(std::move(task));
    }
    return tasks;
}

QList<TodoTaskSnapshot> ConversationState::latestTodoTasks(const QList<AgentMessage> &messages)
{
    for (qsizetype m = messages.size() - 1; m >= 0; --m) {
        const AgentMessage &message = messages.at(m);
        if (message.role() != AgentMessageRole::assistant)
            continue;
        const QList<AgentContentBlock> &blocks = message.contentBlocks();
        for (qsizetype b = blocks.size() - 1; b >= 0; --b) {
            const auto *use = std::get_if<AgentContentBlock::ToolUse>(&blocks.at(b).value);
            if (!use || !isTodoWrite(use->toolUse) || use->toolUse.input.isEmpty())
                continue;
            if (const auto tasks = todoTasks(use->toolUse.input, use->toolUse.id))
                return *tasks;
        }
    }
    return {};
}

} // namespace kestrune
