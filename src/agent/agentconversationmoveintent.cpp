#include "agent/agentconversationmoveintent.h"

#include "core/fileurlcoding.h"
#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<AgentConversationMoveIntent> AgentConversationMoveIntent::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentConversationMoveIntent intent;
    intent.id = r.uuid(QStringLiteral("id"));
    intent.conversationID = r.uuid(QStringLiteral("conversationID"));
    intent.expectedRevision = r.unsignedInteger(QStringLiteral("expectedRevision"));
    intent.sourceWorktreeID = r.string(QStringLiteral("sourceWorktreeID"));
    intent.destination = r.filePath(QStringLiteral("destination"));
    intent.destinationBranch = r.string(QStringLiteral("destinationBranch"));
    intent.sourceBranch = r.string(QStringLiteral("sourceBranch"));
    intent.sourceHead = r.string(QStringLiteral("sourceHead"));
    intent.choice = r.enumeration<Choice>(QStringLiteral("choice"));
    intent.transferID = r.optionalUUID(QStringLiteral("transferID"));
    intent.sourceFingerprint = r.optionalString(QStringLiteral("sourceFingerprint"));
    intent.destinationKind
        = r.optionalEnumeration<DestinationKind>(QStringLiteral("destinationKind"));
    intent.restoresArchive = r.optionalBoolean(QStringLiteral("restoresArchive"));
    intent.repositoryDirectory = r.optionalFilePath(QStringLiteral("repositoryDirectory"));
    intent.repositoryIdentity = r.optionalString(QStringLiteral("repositoryIdentity"));
    return r.finish(std::move(intent));
}

QJsonObject AgentConversationMoveIntent::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::toJsonValue(id)},
        {QStringLiteral("conversationID"), json::toJsonValue(conversationID)},
        {QStringLiteral("expectedRevision"), json::toJsonValue(expectedRevision)},
        {QStringLiteral("sourceWorktreeID"), sourceWorktreeID},
        {QStringLiteral("destination"), FileURLCoding::string(destination)},
        {QStringLiteral("destinationBranch"), destinationBranch},
        {QStringLiteral("sourceBranch"), sourceBranch},
        {QStringLiteral("sourceHead"), sourceHead},
        {QStringLiteral("choice"), toRawValue(choice)},
    };
    json::insertOptional(object, QStringLiteral("transferID"), transferID);
    json::insertOptional(object, QStringLiteral("sourceFingerprint"), sourceFingerprint);
    json::insertOptional(object, QStringLiteral("destinationKind"), destinationKind);
    json::insertOptional(object, QStringLiteral("restoresArchive"), restoresArchive);
    if (repositoryDirectory)
        object.insert(QStringLiteral("repositoryDirectory"),
                      FileURLCoding::string(*repositoryDirectory));
    json::insertOptional(object, QStringLiteral("repositoryIdentity"), repositoryIdentity);
    return object;
}

} // namespace kestrune
