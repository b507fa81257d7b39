#include "agent/agentinterruptedturnstate.h"

#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<AgentInterruptedTurnState> AgentInterruptedTurnState::fromJson(const QJsonValue &value,
                                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentInterruptedTurnState t;
    t.sessionID = r.string(QStringLiteral("sessionID"));
    t.model = r.optionalString(QStringLiteral("model"));
    t.messages = r.list<AgentSessionState::SavedMessage>(QStringLiteral("messages"));
    t.savedAt = r.dateWithoutFraction(QStringLiteral("savedAt"));
    return r.finish(std::move(t));
}

QJsonObject AgentInterruptedTurnState::toJson() const
{
    QJsonObject object{
        {QStringLiteral("sessionID"), sessionID},
        {QStringLiteral("messages"), json::toJsonValue(messages)},
        {QStringLiteral("savedAt"), ISO8601Coding::stringWithoutFraction(savedAt)},
    };
    json::insertOptional(object, QStringLiteral("model"), model);
    return object;
}

} // namespace kestrune
