// The per-worktree tab groups in "groups.json" and the plan documents.

#include "agent/conversations/agentconversationstorecore.h"

#include "agent/conversations/agentconversationstoragelayout.h"
#include "core/uuidcoding.h"

#include <QFileInfo>
#include <QJsonArray>

namespace kestrune {

namespace Layout = AgentConversationStorageLayout;

namespace {

constexpr qint64 planLimit = 67108864;

AgentConversationFailure changed(const char *text)
{
    return AgentConversationStoreError::sourceChanged(QString::fromUtf8(text));
}

} // namespace

AgentConversationResult<QList<AgentConversationGroup>> AgentConversationStoreCore::readGroups()
{
    const QString path = m_root + u'/' + Layout::groupsFileName();
    if (!m_files.exists(path))
        return QList<AgentConversationGroup>();
    const AgentConversationResult<QByteArray> bytes = m_files.read(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    const AgentConversationResult<QJsonValue> value = Layout::parse(*bytes);
    if (!value)
        return std::unexpected(value.error());
    if (!value->isArray()) {
        return std::unexpected(JsonError{JsonError::Kind::typeMismatch, {},
                                         QStringLiteral("Expected to decode an array")});
    }
    QList<AgentConversationGroup> groups;
    const QJsonArray array = value->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        JsonResult<AgentConversationGroup> group = AgentConversationGroup::fromJson(
            array[i], QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
        if (!group)
            return std::unexpected(group.error());
        groups.append(std::move(*group));
    }
    // A selection names a live conversation of the group's worktree and kind.
    const auto live = [&](const std::optional<QUuid> &id, const QString &worktreeID,
                          AgentConversation::Kind kind) {
        if (!id || !m_records)
            return false;
        const auto record = m_records->constFind(*id);
        return record != m_records->cend() && record->worktreeID == worktreeID
            && record->kind == kind && !record->isArchived;
    };
    for (AgentConversationGroup &group : groups) {
        if (!live(group.selectedCodeID, group.worktreeID, AgentConversation::Kind::code))
            group.selectedCodeID.reset();
        if (!live(group.selectedPlanID, group.worktreeID, AgentConversation::Kind::plan))
            group.selectedPlanID.reset();
    }
    return groups;
}

AgentConversationResult<void>
AgentConversationStoreCore::writeGroups(QList<AgentConversationGroup> groups)
{
    std::stable_sort(groups.begin(), groups.end(),
                     [](const AgentConversationGroup &a, const AgentConversationGroup &b) {
                         return a.worktreeID < b.worktreeID;
                     });
    QJsonArray array;
    for (const AgentConversationGroup &group : groups)
        array.append(group.toJson());
    const AgentConversationResult<QByteArray> payload = Layout::boundedPayload(array);
    if (!payload)
        return std::unexpected(payload.error());
    return m_files.write(*payload, m_root + u'/' + Layout::groupsFileName());
}

AgentConversationResult<QList<AgentConversationGroup>> AgentConversationStoreCore::groups()
{
    auto operation = beginOperation(true);
    if (!operation)
        return std::unexpected(operation.error());
    if (auto opened = open(); !opened)
        return std::unexpected(opened.error());
    return readGroups();
}

AgentConversationResult<void> AgentConversationStoreCore::saveGroup(
    const AgentConversationGroup &group, std::stop_token stop)
{
    auto operation = beginOperation(false);
    if (!operation)
        return std::unexpected(operation.error());
    if (auto opened = open(); !opened)
        return std::unexpected(opened.error());
    const AgentConversationResult<QList<AgentConversationGroup>> stored = readGroups();
    if (!stored)
        return std::unexpected(stored.error());

    QList<AgentConversationGroup> kept;
    bool seen = false;
    for (const AgentConversationGroup &existing : *stored) {
        if (existing.worktreeID != group.worktreeID) {
            kept.append(existing);
            continue;
        }
        // While a confirmed deletion runs, its two fields stay as they are.
        if (!seen && existing.confirmedDeletionID
            && (group.confirmedDeletionID != existing.confirmedDeletionID
                || group.confirmedDeletionConversationIDs.value_or(QList<QUuid>())
                    != existing.confirmedDeletionConversationIDs.value_or(QList<QUuid>())))
            return std::unexpected(
                changed("Finish the confirmed conversation cleanup before changing this group."));
        seen = true;
    }
    const std::pair<std::optional<QUuid>, AgentConversation::Kind> selections[] = {
        {group.selectedCodeID, AgentConversation::Kind::code},
        {group.selectedPlanID, AgentConversation::Kind::plan},
    };
    for (const auto &[id, kind] : selections) {
        if (!id)
            continue;
        const AgentConversationResult<AgentConversation> selected = conversation(*id);
        if (!selected)
            return std::unexpected(selected.error());
        if (selected->worktreeID != group.worktreeID || selected->kind != kind
            || selected->isArchived)
            return std::unexpected(
                changed("The selected conversation no longer belongs to this group."));
    }
    kept.append(group);
    if (stop.stop_requested())
        return std::unexpected(AgentConversationFailure::Cancelled{});
    return writeGroups(std::move(kept));
}

AgentConversationResult<void>
AgentConversationStoreCore::completeGroupDeletion(const QString &worktreeID,
                                                  const QUuid &operationID)
{
    auto operation = beginOperation(false);
    if (!operation)
        return std::unexpected(operation.error());
    if (auto opened = open(); !opened)
        return std::unexpected(opened.error());
    AgentConversationResult<QList<AgentConversationGroup>> groups = readGroups();
    if (!groups)
        return std::unexpected(groups.error());
    const auto notComplete = [] {
        return std::unexpected(changed("The conversation cleanup is not complete."));
    };
    const auto group = std::find_if(groups->begin(), groups->end(),
                                    [&](const AgentConversationGroup &g) {
                                        return g.worktreeID == worktreeID;
                                    });
    if (group == groups->end() || group->confirmedDeletionID != operationID)
        return notComplete();
    for (const AgentConversation &record : std::as_const(*m_records)) {
        if (record.worktreeID == worktreeID)
            return notComplete();
    }
    for (const QUuid &id : group->confirmedDeletionConversationIDs.value_or(QList<QUuid>())) {
        const QString deleted = m_root + QStringLiteral("/.deleted-") + UUIDCoding::string(id);
        if (!m_files.exists(deleted))
            continue;
        if (auto removed = m_files.remove(deleted); !removed)
            return std::unexpected(removed.error());
    }
    *group = AgentConversationGroup(worktreeID, false, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt);
    return writeGroups(*groups);
}

AgentConversationResult<QString>
AgentConversationStoreCore::savePlanDocument(const QString &text, const QString &path,
                                             const AgentConversationPlanRevision &expecting,
                                             std::stop_token stop)
{
    auto operation = beginOperation(false);
    if (!operation)
        return std::unexpected(operation.error());
    if (stop.stop_requested())
        return std::unexpected(AgentConversationFailure::Cancelled{});
    if (!path.startsWith(u'/') || QFileInfo(path).suffix().toLower() != u"md")
        return std::unexpected(AgentConversationStoreError::invalidAsset(path));
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > planLimit) {
        return std::unexpected(AgentConversationStoreError::invalidAsset(
            QStringLiteral("The plan document exceeds the storage limit.")));
    }
    const AgentConversationResult<std::optional<QByteArray>> current
        = m_files.readOriginalIfPresent(path, planLimit, stop);
    if (!current)
        return std::unexpected(current.error());
    if (*current && **current == bytes)
        return fingerprint(bytes);

    bool holds = false;
    switch (expecting.kind) {
    case AgentConversationPlanRevision::Kind::contents:
        holds = current->has_value() && **current == expecting.value.toUtf8();
        break;
    case AgentConversationPlanRevision::Kind::fingerprint:
        holds = current->has_value() && fingerprint(**current) == expecting.value;
        break;
    case AgentConversationPlanRevision::Kind::absent:
        holds = !current->has_value();
        break;
    }
    if (!holds) {
        return std::unexpected(changed(
            "This plan changed after it was opened. Your unsaved text has been preserved."));
    }
    if (stop.stop_requested())
        return std::unexpected(AgentConversationFailure::Cancelled{});
    if (auto made = m_files.createDirectory(QFileInfo(path).path()); !made)
        return std::unexpected(made.error());
    if (auto written = m_files.write(bytes, path); !written) {
        // The bytes may have landed although the write reported a failure.
        const auto after = m_files.readOriginalIfPresent(path, planLimit);
        if (!after) {
            return std::unexpected(changed("The plan save outcome could not be read. "
                                           "Your unsaved text has been preserved."));
        }
        if (!*after || **after != bytes)
            return std::unexpected(written.error());
    }
    return fingerprint(bytes);
}

AgentConversationResult<void> AgentConversationStoreCore::savePlanSummary(const QString &text,
                                                                          const QString &path)
{
    return m_files.write(text.toUtf8(), path);
}

AgentConversationResult<AgentConversation>
AgentConversationStoreCore::adoptMigratedPlanDocument(const AgentConversationPlanState &plan,
                                                      const QUuid &conversationID,
                                                      quint64 expectedRevision)
{
    auto operation = beginOperation(false);
    if (!operation)
        return std::unexpected(operation.error());
    return update(conversationID, expectedRevision,
                  [&](AgentConversation &record) -> AgentConversationResult<void> {
                      if (record.kind != AgentConversation::Kind::plan
                          || record.migrationSourceIDs.isEmpty() || record.planState)
                          return std::unexpected(
                              changed("This conversation already has a plan document."));
                      record.planState = plan;
                      return {};
                  });
}

} // namespace kestrune
