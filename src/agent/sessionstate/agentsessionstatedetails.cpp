#include "agent/agentsessionstate.h"

#include "agent/agentmessage.h"
#include "agent/sessionstate/agentmessagedetailredaction.h"
#include "agent/sessionstate/agentmessagedetailstore.h"
#include "core/uuidcoding.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace kestrune {

using SavedMessage = AgentSessionState::SavedMessage;
using SavedBlock = SavedMessage::SavedBlock;

// The detail a saved block gives up, with its detail id, or none when it keeps everything.
static std::optional<std::pair<QString, AgentMessageDetail>> movableDetail(const SavedBlock &block,
                                                                           const QUuid &blockID)
{
    if (block.type == SavedBlock::BlockType::thinking) {
        if (!block.text || block.text->isEmpty())
            return std::nullopt;
        return std::pair{UUIDCoding::string(blockID),
                         AgentMessageDetail::reasoningDetail(*block.text)};
    }
    if (block.type != SavedBlock::BlockType::toolUse || block.toolName == u"TodoWrite")
        return std::nullopt;
    const AgentJSONValue::Object input = block.toolInput.value_or(AgentJSONValue::Object());
    if (input.isEmpty() && block.toolOutput.value_or(QString()).isEmpty())
        return std::nullopt;
    return std::pair{block.toolID.value_or(UUIDCoding::string(blockID)),
                     AgentMessageDetail::tool(input, block.toolOutput,
                                              block.toolIsError.value_or(false))};
}

SavedMessage AgentSessionState::messageWithIdentity(const SavedMessage &message, const QUuid &id)
{
    SavedMessage copy = message;
    copy.id = id;
    for (SavedBlock &block : copy.blocks) {
        if (!block.id)
            block.id = QUuid::createUuid();
    }
    return copy;
}

SavedMessage AgentSessionState::externalizedMessage(const SavedMessage &message,
                                                    const QString &storageID,
                                                    const QString &sessionID,
                                                    bool rewriteExistingSidecar)
{
    if (message.role != SavedMessage::Role::assistant)
        return message;
    const QUuid messageID = message.id.value_or(QUuid::createUuid());
    const QString messageText = UUIDCoding::string(messageID);

    SavedMessage result = message;
    result.id = messageID;
    QMap<QString, AgentMessageDetail> details;
    for (SavedBlock &block : result.blocks) {
        const QUuid blockID = block.id.value_or(QUuid::createUuid());
        block.id = blockID;
        auto detail = movableDetail(block, blockID);
        if (!detail)
            continue;
        block.detailReference
            = AgentMessageDetailReference{storageID, sessionID, messageText, detail->first};
        if (block.type == SavedBlock::BlockType::thinking) {
            block.text.reset();
        } else {
            block.toolInput.reset();
            block.toolOutput.reset();
        }
        details.insert(detail->first, std::move(detail->second));
    }
    if (details.isEmpty())
        return result;

    const QList<QString> ids = details.keys();
    const bool stored = AgentMessageDetailStore::containsDetails(
        QSet<QString>(ids.cbegin(), ids.cend()), storageID, sessionID, messageText);
    if (stored && !rewriteExistingSidecar)
        return result;
    if (!AgentMessageDetailStore::save(details, storageID, sessionID, messageText))
        return messageWithIdentity(message, messageID);
    return result;
}

AgentSessionState AgentSessionState::externalizedDetails(const QString &key,
                                                         const QString &storageNamespace,
                                                         bool rewriteLatestAssistant) const
{
    const QString id = storageID(key, storageNamespace);
    qsizetype latestAssistant = -1;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].role == SavedMessage::Role::assistant) {
            latestAssistant = i;
            break;
        }
    }
    AgentSessionState copy = *this;
    for (qsizetype i = 0; i < copy.messages.size(); ++i) {
        copy.messages[i] = externalizedMessage(messages[i], id, sessionID,
                                               rewriteLatestAssistant && i == latestAssistant);
    }
    copy.detailStorageVersion = 1;
    return copy;
}

QList<AgentMessageDetailRedaction>
AgentSessionState::detailRedactions(const QList<AgentMessage> &originalMessages,
                                    const QList<SavedMessage> &persistedMessages)
{
    QHash<QUuid, const SavedMessage *> persisted;
    for (const SavedMessage &message : persistedMessages) {
        if (message.id)
            persisted.insert(*message.id, &message);
    }

    QList<AgentMessageDetailRedaction> redactions;
    for (const AgentMessage &message : originalMessages) {
        const SavedMessage *saved = persisted.value(message.id());
        if (message.role() != AgentMessageRole::assistant || message.isStreaming() || !saved)
            continue;
        QHash<QUuid, const SavedBlock *> savedBlocks;
        for (const SavedBlock &block : saved->blocks) {
            if (block.id)
                savedBlocks.insert(*block.id, &block);
        }

        AgentMessageDetailRedaction redaction{message.id(), message.renderIdentity(),
                                              message.renderRevision(), {}};
        for (const AgentContentBlock &block : message.contentBlocks()) {
            const SavedBlock *savedBlock = savedBlocks.value(block.id());
            if (!savedBlock || !savedBlock->detailReference)
                continue;
            const AgentMessageDetailReference &reference = *savedBlock->detailReference;
            if (const auto *thinking = std::get_if<AgentContentBlock::Thinking>(&block.value)) {
                if (!thinking->text.isEmpty()) {
                    redaction.blocks.append(
                        {block.id(), AgentMessageDetailRedaction::Reasoning{reference}});
                }
            } else if (const auto *tool = std::get_if<AgentContentBlock::ToolUse>(&block.value)) {
                const AgentToolUse &use = tool->toolUse;
                if (!use.input.isEmpty() || !use.output.value_or(QString()).isEmpty()) {
                    redaction.blocks.append(
                        {block.id(),
                         AgentMessageDetailRedaction::Tool{reference, savedBlock->toolSummary}});
                }
            }
        }
        if (!redaction.blocks.isEmpty())
            redactions.append(std::move(redaction));
    }
    return redactions;
}

} // namespace kestrune
