#pragma once

#include "agent/agentattachment.h"
#include "agent/agentcontentblock.h"
#include "agent/agentcostinfo.h"
#include "agent/agentmessageorigin.h"
#include "core/rawvalue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

enum class AgentMessageRole { user, assistant, system };

// `queued`: a user follow-up the session holds back and has not yet handed to the agent.
enum class AgentMessageDeliveryStatus { queued };

// One message of an agent chat as the running session holds it. A value: copies are independent.
//
// `renderIdentity` (new for every value the constructor makes) and `renderRevision` (advanced on
// every change of the blocks, the streaming flag, the attachments or the delivery status, also
// to an equal value; wrapping after 2^64 - 1) are the message's render signature: the transcript
// rebuilds an entry only when it changes. Costs and the provider's message id never advance it.
// Only `id`, `role`, `timestamp`, blocks, attachments, `origin` and `providerText` are saved.
// There is no equality: collections find messages by `id`.
class AgentMessage
{
public:
    AgentMessage(QUuid id, AgentMessageRole role, QDateTime timestamp,
                 QList<AgentContentBlock> contentBlocks = {}, bool isStreaming = false,
                 std::optional<AgentCostInfo> costInfo = std::nullopt,
                 QList<AgentAttachment> attachments = {},
                 std::optional<AgentMessageDeliveryStatus> deliveryStatus = std::nullopt,
                 std::optional<QString> apiMessageID = std::nullopt,
                 std::optional<AgentMessageOrigin> origin = std::nullopt,
                 std::optional<QString> providerText = std::nullopt);

    QUuid id() const { return m_id; }
    AgentMessageRole role() const { return m_role; }
    QDateTime timestamp() const { return m_timestamp; }
    const QList<AgentContentBlock> &contentBlocks() const { return m_contentBlocks; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<AgentCostInfo> &costInfo() const { return m_costInfo; }
    const QList<AgentAttachment> &attachments() const { return m_attachments; }
    std::optional<AgentMessageDeliveryStatus> deliveryStatus() const { return m_deliveryStatus; }
    const std::optional<QString> &apiMessageID() const { return m_apiMessageID; }
    const std::optional<AgentMessageOrigin> &origin() const { return m_origin; }
    const std::optional<QString> &providerText() const { return m_providerText; }
    QUuid renderIdentity() const { return m_renderIdentity; }
    quint64 renderRevision() const { return m_renderRevision; }

    void setContentBlocks(QList<AgentContentBlock> blocks);
    void setStreaming(bool streaming);
    void setAttachments(QList<AgentAttachment> attachments);
    void setDeliveryStatus(std::optional<AgentMessageDeliveryStatus> status);
    void setCostInfo(std::optional<AgentCostInfo> costInfo) { m_costInfo = std::move(costInfo); }
    void setApiMessageID(std::optional<QString> id) { m_apiMessageID = std::move(id); }

    // Changes the blocks in place; the revision advances once the change has returned.
    template<typename Change>
    void modifyContentBlocks(Change &&change)
    {
        change(m_contentBlocks);
        ++m_renderRevision;
    }
    template<typename Change>
    void modifyAttachments(Change &&change)
    {
        change(m_attachments);
        ++m_renderRevision;
    }

    // The texts of the text and thinking blocks, joined without separator.
    QString plainText() const;
    // Hidden by the chat screens: an internal-plumbing origin, or an internal text.
    bool isInternalPlumbing() const;

private:
    QUuid m_id;
    AgentMessageRole m_role;
    QDateTime m_timestamp;
    QList<AgentContentBlock> m_contentBlocks;
    bool m_isStreaming;
    std::optional<AgentCostInfo> m_costInfo;
    QList<AgentAttachment> m_attachments;
    std::optional<AgentMessageDeliveryStatus> m_deliveryStatus;
    std::optional<QString> m_apiMessageID;
    std::optional<AgentMessageOrigin> m_origin;
    std::optional<QString> m_providerText;
    QUuid m_renderIdentity;
    quint64 m_renderRevision = 0;
};

template<>
struct RawValues<AgentMessageRole>
{
    using E = AgentMessageRole;
    static constexpr std::array values{
        std::pair{E::user, "user"},
        std::pair{E::assistant, "assistant"},
        std::pair{E::system, "system"},
    };
};

template<>
struct RawValues<AgentMessageDeliveryStatus>
{
    using E = AgentMessageDeliveryStatus;
    static constexpr std::array values{
        std::pair{E::queued, "queued"},
    };
};

} // namespace kestrune
