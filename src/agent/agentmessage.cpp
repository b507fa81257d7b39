#include "agent/agentmessage.h"

#include "agent/agentinternalmessage.h"

namespace kestrune {

AgentMessage::AgentMessage(QUuid id, AgentMessageRole role, QDateTime timestamp,
                           QList<AgentContentBlock> contentBlocks, bool isStreaming,
                           std::optional<AgentCostInfo> costInfo,
                           QList<AgentAttachment> attachments,
                           std::optional<AgentMessageDeliveryStatus> deliveryStatus,
                           std::optional<QString> apiMessageID,
                           std::optional<AgentMessageOrigin> origin,
                           std::optional<QString> providerText)
    : m_id(id)
    , m_role(role)
    , m_timestamp(std::move(timestamp))
    , m_contentBlocks(std::move(contentBlocks))
    , m_isStreaming(isStreaming)
    , m_costInfo(std::move(costInfo))
    , m_attachments(std::move(attachments))
    , m_deliveryStatus(deliveryStatus)
    , m_apiMessageID(std::move(apiMessageID))
    , m_origin(std::move(origin))
    , m_providerText(std::move(providerText))
    , m_renderIdentity(QUuid::createUuid())
{
}

void AgentMessage::setContentBlocks(QList<AgentContentBlock> blocks)
{
    m_contentBlocks = std::move(blocks);
    ++m_renderRevision;
}

void AgentMessage::setStreaming(bool streaming)
{
    m_isStreaming = streaming;
    ++m_renderRevision;
}

void AgentMessage::setAttachments(QList<AgentAttachment> attachments)
{
    m_attachments = std::move(attachments);
    ++m_renderRevision;
}

void AgentMessage::setDeliveryStatus(std::optional<AgentMessageDeliveryStatus> status)
{
    m_deliveryStatus = status;
    ++m_renderRevision;
}

QString AgentMessage::plainText() const
{
    QString text;
    for (const AgentContentBlock &block : m_contentBlocks) {
        if (const auto *t = std::get_if<AgentContentBlock::Text>(&block.value))
            text += t->text;
        else if (const auto *thinking = std::get_if<AgentContentBlock::Thinking>(&block.value))
            text += thinking->text;
    }
    return text;
}

bool AgentMessage::isInternalPlumbing() const
{
    return (m_origin && m_origin->isInternalPlumbing())
        || AgentInternalMessage::isInternal(plainText());
}

} // namespace kestrune
