#include "agent/agentmessagedetailreference.h"

namespace kestrune {

JsonResult<AgentMessageDetailReference> AgentMessageDetailReference::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentMessageDetailReference d;
    d.storageID = r.string(QStringLiteral("storageID"));
    d.sessionID = r.string(QStringLiteral("sessionID"));
    d.messageID = r.string(QStringLiteral("messageID"));
    d.detailID = r.string(QStringLiteral("detailID"));
    return r.finish(std::move(d));
}

QJsonObject AgentMessageDetailReference::toJson() const
{
    return QJsonObject{
        {QStringLiteral("storageID"), storageID},
        {QStringLiteral("sessionID"), sessionID},
        {QStringLiteral("messageID"), messageID},
        {QStringLiteral("detailID"), detailID},
    };
}

} // namespace kestrune
