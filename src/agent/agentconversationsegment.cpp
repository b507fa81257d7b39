#include "agent/agentconversationsegment.h"

#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<AgentConversationSegment> AgentConversationSegment::fromJson(const QJsonValue &value,
                                                                        const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentConversationSegment segment;
    segment.id = r.uuid(QStringLiteral("id"));
    segment.providerID = r.optionalString(QStringLiteral("providerID"));
    segment.nativeKey = r.optionalObject<AgentNativeSessionKey>(QStringLiteral("nativeKey"));
    segment.legacyNativeID = r.optionalString(QStringLiteral("legacyNativeID"));
    segment.originalWorkingDirectory = r.string(QStringLiteral("originalWorkingDirectory"));
    segment.canContinueNatively = r.boolean(QStringLiteral("canContinueNatively"));
    segment.transcriptID = r.uuid(QStringLiteral("transcriptID"));
    segment.sourceItemIDs = r.stringList(QStringLiteral("sourceItemIDs"));
    segment.refreshCheckpoint = r.optionalString(QStringLiteral("refreshCheckpoint"));
    segment.handoffBoundary = r.optionalString(QStringLiteral("handoffBoundary"));
    segment.recoveryTranscriptIDs = r.uuidList(QStringLiteral("recoveryTranscriptIDs"));
    segment.handoffOperationID = r.optionalUUID(QStringLiteral("handoffOperationID"));
    segment.pendingHandoffContext = r.optionalString(QStringLiteral("pendingHandoffContext"));
    segment.handoffContext = r.optionalString(QStringLiteral("handoffContext"));
    segment.startsFreshChat = r.optionalBoolean(QStringLiteral("startsFreshChat"));
    return r.finish(std::move(segment));
}

QJsonObject AgentConversationSegment::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::toJsonValue(id)},
        {QStringLiteral("originalWorkingDirectory"), originalWorkingDirectory},
        {QStringLiteral("canContinueNatively"), canContinueNatively},
        {QStringLiteral("transcriptID"), json::toJsonValue(transcriptID)},
        {QStringLiteral("sourceItemIDs"), json::toJsonValue(sourceItemIDs)},
        {QStringLiteral("recoveryTranscriptIDs"), json::toJsonValue(recoveryTranscriptIDs)},
    };
    json::insertOptional(object, QStringLiteral("providerID"), providerID);
    json::insertOptional(object, QStringLiteral("nativeKey"), nativeKey);
    json::insertOptional(object, QStringLiteral("legacyNativeID"), legacyNativeID);
    json::insertOptional(object, QStringLiteral("refreshCheckpoint"), refreshCheckpoint);
    json::insertOptional(object, QStringLiteral("handoffBoundary"), handoffBoundary);
    json::insertOptional(object, QStringLiteral("handoffOperationID"), handoffOperationID);
    json::insertOptional(object, QStringLiteral("pendingHandoffContext"), pendingHandoffContext);
    json::insertOptional(object, QStringLiteral("handoffContext"), handoffContext);
    json::insertOptional(object, QStringLiteral("startsFreshChat"), startsFreshChat);
    return object;
}

} // namespace kestrune
