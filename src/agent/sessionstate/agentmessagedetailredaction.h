#pragma once

#include "agent/agentmessagedetailreference.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace kestrune {

// After a background save: which blocks of a live message now have their detail in a side file,
// so the session can drop the large content from memory too. Applies only while the message
// still has the recorded render identity and revision. In memory only.
struct AgentMessageDetailRedaction
{
    struct Reasoning
    {
        AgentMessageDetailReference reference;
        bool operator==(const Reasoning &) const = default;
    };
    struct Tool
    {
        AgentMessageDetailReference reference;
        std::optional<QString> summary;
        bool operator==(const Tool &) const = default;
    };
    using Detail = std::variant<Reasoning, Tool>;

    struct Block
    {
        QUuid id;
        Detail detail;
        bool operator==(const Block &) const = default;
    };

    QUuid messageID;
    QUuid renderIdentity;
    quint64 renderRevision = 0;
    QList<Block> blocks;

    bool operator==(const AgentMessageDetailRedaction &) const = default;
};

} // namespace kestrune
