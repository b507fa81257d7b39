#include "agent/agentconversationgroup.h"

#include "core/jsonwriter.h"

namespace kestrune {

AgentConversationGroup::AgentConversationGroup(
    QString worktreeID, bool isOpen, std::optional<QUuid> selectedCodeID,
    std::optional<QUuid> selectedPlanID, std::optional<QUuid> confirmedDeletionID,
    std::optional<QList<QUuid>> confirmedDeletionConversationIDs)
    : worktreeID(std::move(worktreeID))
    , isOpen(isOpen)
    , selectedCodeID(selectedCodeID)
    , selectedPlanID(selectedPlanID)
    , confirmedDeletionID(confirmedDeletionID)
    , confirmedDeletionConversationIDs(std::move(confirmedDeletionConversationIDs))
{}

JsonResult<AgentConversationGroup> AgentConversationGroup::fromJson(const QJsonValue &value,
                                                                    const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentConversationGroup group;
    group.worktreeID = r.string(QStringLiteral("worktreeID"));
    group.isOpen = r.boolean(QStringLiteral("isOpen"));
    group.selectedCodeID = r.optionalUUID(QStringLiteral("selectedCodeID"));
    group.selectedPlanID = r.optionalUUID(QStringLiteral("selectedPlanID"));
    group.tabOrder = r.optionalUUIDList(QStringLiteral("tabOrder"));
    group.confirmedDeletionID = r.optionalUUID(QStringLiteral("confirmedDeletionID"));
    group.confirmedDeletionConversationIDs
        = r.optionalUUIDList(QStringLiteral("confirmedDeletionConversationIDs"));
    return r.finish(std::move(group));
}

QJsonObject AgentConversationGroup::toJson() const
{
    QJsonObject object{{QStringLiteral("worktreeID"), worktreeID},
                       {QStringLiteral("isOpen"), isOpen}};
    json::insertOptional(object, QStringLiteral("selectedCodeID"), selectedCodeID);
    json::insertOptional(object, QStringLiteral("selectedPlanID"), selectedPlanID);
    json::insertOptional(object, QStringLiteral("tabOrder"), tabOrder);
    json::insertOptional(object, QStringLiteral("confirmedDeletionID"), confirmedDeletionID);
    json::insertOptional(object, QStringLiteral("confirmedDeletionConversationIDs"),
                         confirmedDeletionConversationIDs);
    return object;
}

} // namespace kestrune
