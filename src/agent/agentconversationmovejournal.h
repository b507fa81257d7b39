#pragma once

#include "agent/agentconversationmoveintent.h"
#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace kestrune {

// Carries one move intent through the stages of the move; written before the first change and
// again at every stage, so an interrupted move can be recognised, resumed or abandoned.
struct AgentConversationMoveJournal
{
    // In the order of a move; `complete` and `abandoned` are final.
    enum class Stage {
        prepared, destinationCreated, transferVerified, ownershipCommitted, cleanupIncomplete,
        complete, abandoned
    };

    AgentConversationMoveIntent intent;
    QString sourceIdentity; // "unavailable" for an archive restore without a checkout identity
    std::optional<QString> destinationIdentity;
    Stage stage = Stage::prepared;
    QStringList cleanupIssues; // replaced as a whole at every stage change
    QDateTime updatedAt;

    const QUuid &id() const { return intent.id; }

    // "updatedAt" is written with whole seconds, and a fraction does not read.
    static JsonResult<AgentConversationMoveJournal> fromJson(const QJsonValue &value,
                                                             const QString &path = {});
    QJsonObject toJson() const;
};

template<>
struct RawValues<AgentConversationMoveJournal::Stage>
{
    using E = AgentConversationMoveJournal::Stage;
    static constexpr std::array values{
        std::pair{E::prepared, "prepared"},
        std::pair{E::destinationCreated, "destinationCreated"},
        std::pair{E::transferVerified, "transferVerified"},
        std::pair{E::ownershipCommitted, "ownershipCommitted"},
        std::pair{E::cleanupIncomplete, "cleanupIncomplete"},
        std::pair{E::complete, "complete"},
        std::pair{E::abandoned, "abandoned"},
    };
};

} // namespace kestrune
