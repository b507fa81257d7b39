#include "agent/agentsessionstate.h"

#include "agent/agentcostinfo.h"
#include "agent/agentmessage.h"
#include "core/uuidcoding.h"

#include <QStringList>

namespace kestrune {

using SavedMessage = AgentSessionState::SavedMessage;
using SavedBlock = SavedMessage::SavedBlock;
using SavedAttachment = SavedMessage::SavedAttachment;

// The two role enumerations list the same cases in the same order.
static SavedMessage::Role savedRole(AgentMessageRole role)
{
    return SavedMessage::Role(int(role));
}

static AgentMessageRole liveRole(SavedMessage::Role role)
{
    return AgentMessageRole(int(role));
}

static SavedBlock savedBlock(const AgentContentBlock &block)
{
    SavedBlock saved;
    saved.id = block.id();
    if (const auto *text = std::get_if<AgentContentBlock::Text>(&block.value)) {
        saved.type = SavedBlock::BlockType::text;
        saved.text = text->text;
    } else if (const auto *thinking = std::get_if<AgentContentBlock::Thinking>(&block.value)) {
        saved.type = SavedBlock::BlockType::thinking;
        saved.text = thinking->text;
    } else if (const auto *reference
               = std::get_if<AgentContentBlock::ThinkingReference>(&block.value)) {
        saved.type = SavedBlock::BlockType::thinking;
        saved.detailReference = reference->detailReference;
    } else if (const auto *tool = std::get_if<AgentContentBlock::ToolUse>(&block.value)) {
        const AgentToolUse &use = tool->toolUse;
        saved.type = SavedBlock::BlockType::toolUse;
        saved.toolName = use.toolName;
        saved.toolSummary = use.summary();
        saved.toolID = use.id;
        saved.toolStatus = AgentToolUse::jsonString(use.status);
        saved.parentAgentId = use.parentAgentId;
        if (!use.input.isEmpty())
            saved.toolInput = use.input;
        saved.toolOutput = use.output;
        saved.toolIsError = use.isError;
        saved.detailReference = use.detailReference;
    } else {
        saved.type = SavedBlock::BlockType::toolResult;
    }
    return saved;
}

static std::optional<AgentContentBlock> restoredBlock(const SavedBlock &saved)
{
    const QUuid id = saved.id.value_or(QUuid::createUuid());
    switch (saved.type) {
    case SavedBlock::BlockType::text:
        if (saved.text && !saved.text->isEmpty())
            return AgentContentBlock{AgentContentBlock::Text{id, *saved.text}};
        return std::nullopt;
    case SavedBlock::BlockType::thinking:
        if (saved.text && !saved.text->isEmpty())
            return AgentContentBlock{AgentContentBlock::Thinking{id, *saved.text}};
        if (saved.detailReference) {
            return AgentContentBlock{
                AgentContentBlock::ThinkingReference{id, *saved.detailReference}};
        }
        return std::nullopt;
    case SavedBlock::BlockType::toolUse: {
        AgentToolUse use;
        use.id = saved.toolID.value_or(UUIDCoding::string(QUuid::createUuid()));
        use.toolName = saved.toolName.value_or(QStringLiteral("Unknown"));
        use.input = saved.toolInput.value_or(AgentJSONValue::Object());
        use.status = AgentToolUse::statusFromJsonString(saved.toolStatus);
        use.output = saved.toolOutput;
        use.isError = saved.toolIsError.value_or(false);
        use.parentAgentId = saved.parentAgentId;
        use.restoredSummary = saved.toolSummary;
        use.detailReference = saved.detailReference;
        return AgentContentBlock{AgentContentBlock::ToolUse{id, std::move(use)}};
    }
    case SavedBlock::BlockType::toolResult:
        break;
    }
    return std::nullopt;
}

QList<SavedMessage> AgentSessionState::savedMessages(const QList<AgentMessage> &messages)
{
    QList<SavedMessage> saved;
    saved.reserve(messages.size());
    for (const AgentMessage &message : messages) {
        SavedMessage m;
        m.id = message.id();
        m.role = savedRole(message.role());
        m.timestamp = message.timestamp();
        for (const AgentContentBlock &block : message.contentBlocks())
            m.blocks.append(savedBlock(block));
        if (!message.attachments().isEmpty()) {
            QList<SavedAttachment> attachments;
            for (const AgentAttachment &a : message.attachments()) {
                attachments.append(SavedAttachment{a.originalFilename, a.mimeType, a.storedURL,
                                                   a.thumbnailBase64, a.isDirectory, a.isPackage,
                                                   a.byteSize, std::nullopt});
            }
            m.attachments = std::move(attachments);
        }
        m.origin = message.origin();
        m.providerText = message.providerText();
        saved.append(std::move(m));
    }
    return saved;
}

QList<AgentMessage> AgentSessionState::restoredMessages(const QList<SavedMessage> &messages)
{
    QList<AgentMessage> restored;
    restored.reserve(messages.size());
    for (const SavedMessage &saved : messages) {
        QList<AgentContentBlock> blocks;
        for (const SavedBlock &block : saved.blocks) {
            if (std::optional<AgentContentBlock> live = restoredBlock(block))
                blocks.append(std::move(*live));
        }
        const QList<SavedAttachment> savedAttachments = saved.attachments.value_or(
            QList<SavedAttachment>());
        if (blocks.isEmpty() && saved.role != SavedMessage::Role::system
            && savedAttachments.isEmpty())
            continue;
        QList<AgentAttachment> attachments;
        for (const SavedAttachment &a : savedAttachments) {
            attachments.append(AgentAttachment{QUuid::createUuid(), a.originalFilename,
                                               a.mimeType, a.storedPath, a.thumbnailBase64,
                                               a.isDirectory, a.isPackage,
                                               a.byteSize.value_or(0)});
        }
        restored.append(AgentMessage(saved.id.value_or(QUuid::createUuid()), liveRole(saved.role),
                                     saved.timestamp, std::move(blocks), false, std::nullopt,
                                     std::move(attachments), std::nullopt, std::nullopt,
                                     saved.origin, saved.providerText));
    }
    return restored;
}

QList<AgentMessage> AgentSessionState::toMessages() const
{
    return restoredMessages(messages);
}

AgentSessionState AgentSessionState::from(QString sessionID, std::optional<QString> model,
                                          std::optional<QString> permissionMode,
                                          const QList<AgentMessage> &messages,
                                          const AgentCostInfo &totalCost,
                                          std::optional<qint64> completedTokenUsageTurnCount,
                                          std::optional<qint64> initialPromptInputTokens)
{
    AgentSessionState state;
    state.sessionID = std::move(sessionID);
    state.model = std::move(model);
    state.permissionMode = std::move(permissionMode);
    state.messages = savedMessages(messages);
    state.lastActivityDate = QDateTime::currentDateTimeUtc();
    state.totalInputTokens = totalCost.inputTokens;
    state.totalOutputTokens = totalCost.outputTokens;
    state.completedTokenUsageTurnCount = completedTokenUsageTurnCount;
    state.initialPromptInputTokens = initialPromptInputTokens;
    return state;
}

AgentSessionState
AgentSessionState::asHistoryOnly(std::optional<QList<SavedMessage>> replacement) const
{
    AgentSessionState copy = *this;
    copy.providerSessionIsResumable = false;
    if (replacement)
        copy.messages = std::move(*replacement);
    return copy;
}

// "**User:** text" or "**You:** text" from the text blocks, or none.
static std::optional<QString> primerLine(const SavedMessage &message)
{
    if (message.isInternalPlumbing() || message.role == SavedMessage::Role::system)
        return std::nullopt;
    QStringList texts;
    for (const SavedBlock &block : message.blocks) {
        if (block.type == SavedBlock::BlockType::text && block.text)
            texts.append(*block.text);
    }
    const QString text = texts.join(u'\n').trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return (message.role == SavedMessage::Role::user ? u"**User:** " : u"**You:** ") + text;
}

std::optional<QString> AgentSessionState::seededTranscript() const
{
    if (canResumeProviderSession())
        return std::nullopt;
    QStringList lines;
    for (const SavedMessage &message : messages) {
        if (std::optional<QString> line = primerLine(message))
            lines.append(*line);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QStringLiteral("\n\n"));
}

} // namespace kestrune
