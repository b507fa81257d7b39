#include "agent/agentconversationmovejournal.h"

#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<AgentConversationMoveJournal> AgentConversationMoveJournal::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentConversationMoveJournal journal;
    journal.intent = r.object<AgentConversationMoveIntent>(QStringLiteral("intent"));
    journal.sourceIdentity = r.string(QStringLiteral("sourceIdentity"));
    journal.destinationIdentity = r.optionalString(QStringLiteral("destinationIdentity"));
    journal.stage = r.enumeration<Stage>(QStringLiteral("stage"));
    journal.cleanupIssues = r.stringList(QStringLiteral("cleanupIssues"));
    journal.updatedAt = r.dateWithoutFraction(QStringLiteral("updatedAt"));
    return r.finish(std::move(journal));
}

QJsonObject AgentConversationMoveJournal::toJson() const
{
    QJsonObject object{
        {QStringLiteral("intent"), intent.toJson()},
        {QStringLiteral("sourceIdentity"), sourceIdentity},
        {QStringLiteral("stage"), toRawValue(stage)},
        {QStringLiteral("cleanupIssues"), json::toJsonValue(cleanupIssues)},
        {QStringLiteral("updatedAt"), ISO8601Coding::stringWithoutFraction(updatedAt)},
    };
    json::insertOptional(object, QStringLiteral("destinationIdentity"), destinationIdentity);
    return object;
}

} // namespace kestrune
