#include "agent/agentconversationplanstate.h"

#include "core/fileurlcoding.h"
#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<AgentConversationPlanState> AgentConversationPlanState::fromJson(const QJsonValue &value,
                                                                            const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentConversationPlanState state;
    state.markdown = r.optionalString(QStringLiteral("markdown"));
    state.fileURL = r.optionalFilePath(QStringLiteral("fileURL"));
    state.summary = r.optionalString(QStringLiteral("summary"));
    state.approved = r.boolean(QStringLiteral("approved"));
    state.lastModified = r.optionalDateWithoutFraction(QStringLiteral("lastModified"));
    state.fileRevision = r.optionalString(QStringLiteral("fileRevision"));
    state.savedMarkdown = r.optionalString(QStringLiteral("savedMarkdown"));
    state.originConversationID = r.optionalUUID(QStringLiteral("originConversationID"));
    return r.finish(std::move(state));
}

QJsonObject AgentConversationPlanState::toJson() const
{
    QJsonObject object{{QStringLiteral("approved"), approved}};
    json::insertOptional(object, QStringLiteral("markdown"), markdown);
    if (fileURL)
        object.insert(QStringLiteral("fileURL"), FileURLCoding::string(*fileURL));
    json::insertOptional(object, QStringLiteral("summary"), summary);
    if (lastModified)
        object.insert(QStringLiteral("lastModified"),
                      ISO8601Coding::stringWithoutFraction(*lastModified));
    json::insertOptional(object, QStringLiteral("fileRevision"), fileRevision);
    json::insertOptional(object, QStringLiteral("savedMarkdown"), savedMarkdown);
    json::insertOptional(object, QStringLiteral("originConversationID"), originConversationID);
    return object;
}

} // namespace kestrune
