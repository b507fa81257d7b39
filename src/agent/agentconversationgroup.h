#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

// The state of one worktree's conversations as a whole: opened or not, the selected code and plan
// conversations, the tab order, and a confirmed deletion that has not completed.
struct AgentConversationGroup
{
    QString worktreeID;
    bool isOpen = false;
    std::optional<QUuid> selectedCodeID;
    std::optional<QUuid> selectedPlanID;
    // Absent until an order is recorded; an empty order is a different value.
    std::optional<QList<QUuid>> tabOrder;
    std::optional<QUuid> confirmedDeletionID;
    std::optional<QList<QUuid>> confirmedDeletionConversationIDs;

    AgentConversationGroup() = default;
    // A group starts without a tab order.
    AgentConversationGroup(QString worktreeID, bool isOpen, std::optional<QUuid> selectedCodeID,
                           std::optional<QUuid> selectedPlanID,
                           std::optional<QUuid> confirmedDeletionID,
                           std::optional<QList<QUuid>> confirmedDeletionConversationIDs);

    static JsonResult<AgentConversationGroup> fromJson(const QJsonValue &value,
                                                       const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentConversationGroup &) const = default;
};

} // namespace kestrune
