#include "agent/agentconversation.h"

#include "core/iso8601coding.h"
#include "core/jsonwriter.h"
#include "core/uuidcoding.h"

#include <array>

namespace kestrune {

bool AgentConversation::titleRefreshDue(qint64 userTurns, qint64 completedRefreshes)
{
    static constexpr std::array<qint64, 2> titleRefreshTurns{1, 5};
    if (completedRefreshes < 0 || completedRefreshes > 1)
        return false;
    return userTurns >= titleRefreshTurns[std::size_t(completedRefreshes)];
}

QString AgentConversation::titleFingerprint(const QString &title)
{
    QString fingerprint;
    for (const char32_t scalar : title.toLower().toUcs4()) {
        switch (QChar::category(scalar)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            fingerprint.append(QStringView(QChar::fromUcs4(scalar)));
            break;
        default:
            break;
        }
    }
    return fingerprint;
}

bool AgentConversation::isOrderedBefore(const AgentConversation &a, const AgentConversation &b)
{
    if (a.placement != b.placement)
        return a.placement < b.placement;
    return UUIDCoding::string(a.id) < UUIDCoding::string(b.id);
}

bool AgentConversation::hasCommittedMoveHandoff() const
{
    if (!lastMoveOperationID || segments.isEmpty())
        return false;
    const Segment &current = segments.last();
    return current.handoffOperationID == lastMoveOperationID
        && current.originalWorkingDirectory == worktreeID;
}

JsonResult<AgentConversation> AgentConversation::fromJson(const QJsonValue &value,
                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentConversation c;
    c.id = r.uuid(QStringLiteral("id"));
    c.revision = r.unsignedInteger(QStringLiteral("revision"));
    c.repositoryID = r.string(QStringLiteral("repositoryID"));
    c.worktreeID = r.string(QStringLiteral("worktreeID"));
    c.worktreeIdentity = r.optionalString(QStringLiteral("worktreeIdentity"));
    c.title = r.string(QStringLiteral("title"));
    c.titleGenerationState
        = r.optionalEnumeration<TitleGenerationState>(QStringLiteral("titleGenerationState"));
    c.titleAttempts = r.optionalInteger(QStringLiteral("titleAttempts"));
    c.autoTitleRefreshes = r.optionalInteger(QStringLiteral("autoTitleRefreshes"));
    c.kind = r.enumeration<Kind>(QStringLiteral("kind"));
    c.isArchived = r.boolean(QStringLiteral("isArchived"));
    c.archivedAt = r.optionalDateWithoutFraction(QStringLiteral("archivedAt"));
    c.createdAt = r.dateWithoutFraction(QStringLiteral("createdAt"));
    c.updatedAt = r.dateWithoutFraction(QStringLiteral("updatedAt"));
    c.segments = r.list<Segment>(QStringLiteral("segments"));
    c.draft = r.string(QStringLiteral("draft"));
    c.draftAttachments = r.optionalList<AgentAttachment>(QStringLiteral("draftAttachments"));
    c.interruptedTurnID = r.optionalUUID(QStringLiteral("interruptedTurnID"));
    c.hasRuntimeRecoverySnapshot = r.optionalBoolean(QStringLiteral("hasRuntimeRecoverySnapshot"));
    c.selectedModel = r.optionalString(QStringLiteral("selectedModel"));
    c.selectedPermissionMode = r.optionalString(QStringLiteral("selectedPermissionMode"));
    c.selectedUIPermissionMode = r.optionalString(QStringLiteral("selectedUIPermissionMode"));
    c.selectedEffort = r.optionalString(QStringLiteral("selectedEffort"));
    c.planState = r.optionalObject<AgentConversationPlanState>(QStringLiteral("planState"));
    c.pendingWorktreeHandoff = r.boolean(QStringLiteral("pendingWorktreeHandoff"));
    c.lastMoveOperationID = r.optionalUUID(QStringLiteral("lastMoveOperationID"));
    c.migrationSourceIDs = r.stringList(QStringLiteral("migrationSourceIDs"));
    c.placement = r.unsignedInteger(QStringLiteral("placement"));
    return r.finish(std::move(c));
}

QJsonObject AgentConversation::toJson() const
{
    const auto date = [](const QDateTime &d) { return ISO8601Coding::stringWithoutFraction(d); };
    QJsonObject object{
        {QStringLiteral("id"), json::toJsonValue(id)},
        {QStringLiteral("revision"), json::toJsonValue(revision)},
        {QStringLiteral("repositoryID"), repositoryID},
        {QStringLiteral("worktreeID"), worktreeID},
        {QStringLiteral("title"), title},
        {QStringLiteral("kind"), toRawValue(kind)},
        {QStringLiteral("isArchived"), isArchived},
        {QStringLiteral("createdAt"), date(createdAt)},
        {QStringLiteral("updatedAt"), date(updatedAt)},
        {QStringLiteral("segments"), json::toJsonValue(segments)},
        {QStringLiteral("draft"), draft},
        {QStringLiteral("pendingWorktreeHandoff"), pendingWorktreeHandoff},
        {QStringLiteral("migrationSourceIDs"), json::toJsonValue(migrationSourceIDs)},
        {QStringLiteral("placement"), json::toJsonValue(placement)},
    };
    json::insertOptional(object, QStringLiteral("worktreeIdentity"), worktreeIdentity);
    json::insertOptional(object, QStringLiteral("titleGenerationState"), titleGenerationState);
    json::insertOptional(object, QStringLiteral("titleAttempts"), titleAttempts);
    json::insertOptional(object, QStringLiteral("autoTitleRefreshes"), autoTitleRefreshes);
    if (archivedAt)
        object.insert(QStringLiteral("archivedAt"), date(*archivedAt));
    json::insertOptional(object, QStringLiteral("draftAttachments"), draftAttachments);
    json::insertOptional(object, QStringLiteral("interruptedTurnID"), interruptedTurnID);
    json::insertOptional(object, QStringLiteral("hasRuntimeRecoverySnapshot"),
                         hasRuntimeRecoverySnapshot);
    json::insertOptional(object, QStringLiteral("selectedModel"), selectedModel);
    json::insertOptional(object, QStringLiteral("selectedPermissionMode"), selectedPermissionMode);
    json::insertOptional(object, QStringLiteral("selectedUIPermissionMode"),
                         selectedUIPermissionMode);
    json::insertOptional(object, QStringLiteral("selectedEffort"), selectedEffort);
    json::insertOptional(object, QStringLiteral("planState"), planState);
    json::insertOptional(object, QStringLiteral("lastMoveOperationID"), lastMoveOperationID);
    return object;
}

} // namespace kestrune
