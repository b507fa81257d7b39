#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

// One move of a conversation into another session (checkout) of its repository, decided in full
// before anything changes, and never changed afterwards.
struct AgentConversationMoveIntent
{
    enum class Choice { moveChanges, leaveChanges };
    enum class DestinationKind { newSession, existingSession };

    QUuid id;
    QUuid conversationID;
    quint64 expectedRevision = 0;
    QString sourceWorktreeID;
    QString destination; // absolute path, written as a "file://" URL
    QString destinationBranch;
    QString sourceBranch;
    QString sourceHead;
    Choice choice = Choice::leaveChanges;
    std::optional<QUuid> transferID;
    std::optional<QString> sourceFingerprint;
    std::optional<DestinationKind> destinationKind;
    std::optional<bool> restoresArchive;
    std::optional<QString> repositoryDirectory; // absolute path, written as a "file://" URL
    std::optional<QString> repositoryIdentity;

    static JsonResult<AgentConversationMoveIntent> fromJson(const QJsonValue &value,
                                                            const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentConversationMoveIntent &) const = default;
};

template<>
struct RawValues<AgentConversationMoveIntent::Choice>
{
    using E = AgentConversationMoveIntent::Choice;
    static constexpr std::array values{
        std::pair{E::moveChanges, "moveChanges"},
        std::pair{E::leaveChanges, "leaveChanges"},
    };
};

template<>
struct RawValues<AgentConversationMoveIntent::DestinationKind>
{
    using E = AgentConversationMoveIntent::DestinationKind;
    static constexpr std::array values{
        std::pair{E::newSession, "newSession"},
        std::pair{E::existingSession, "existingSession"},
    };
};

} // namespace kestrune
