#include "agent/sessionstate/agentsessionhistoryrecord.h"

#include "core/graphemes.h"
#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

namespace kestrune {

using SavedMessage = AgentSessionState::SavedMessage;

static constexpr qsizetype previewLimit = 500;

QString AgentSessionHistoryRecord::previewText(const SavedMessage &message)
{
    QString preview;
    preview.reserve(previewLimit);
    qsizetype length = 0;
    for (const SavedMessage::SavedBlock &block : message.blocks) {
        if (!block.text)
            continue;
        if (length >= previewLimit)
            break;
        const QString part = Graphemes::prefix(*block.text, previewLimit - length);
        preview += part;
        length += Graphemes::count(part);
    }
    return preview;
}

QString AgentSessionHistoryRecord::summaryText(const QString &sessionID,
                                               const QList<SavedMessage> &messages)
{
    std::optional<QString> user;
    std::optional<QString> assistant;
    for (const SavedMessage &message : messages) {
        if (user && assistant)
            break;
        if (message.role == SavedMessage::Role::system)
            continue;
        const bool isUser = message.role == SavedMessage::Role::user;
        if ((isUser && user) || (!isUser && assistant))
            continue;
        const QString preview = previewText(message);
        if (message.isInternalPlumbing())
            continue;
        if (isUser)
            user = preview;
        else if (!preview.isEmpty())
            assistant = preview;
    }
    if (user)
        return *user;
    if (assistant)
        return *assistant;
    return QStringLiteral("Session ") + Graphemes::prefix(sessionID, 8);
}

AgentSessionHistoryRecord AgentSessionHistoryRecord::fromState(const AgentSessionState &state)
{
    return {state.sessionID,        state.model,
            summaryText(state.sessionID, state.messages),
            state.messages.size(),  state.lastActivityDate,
            state.importProvenance, state.sourceTitle};
}

AgentHistoryEntry AgentSessionHistoryRecord::toHistoryEntry() const
{
    return {sessionID, summary, int(messageCount), lastActivityDate, std::nullopt};
}

JsonResult<AgentSessionHistoryRecord> AgentSessionHistoryRecord::fromJson(const QJsonValue &value,
                                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentSessionHistoryRecord record;
    record.sessionID = r.string(QStringLiteral("sessionID"));
    record.model = r.optionalString(QStringLiteral("model"));
    record.summary = r.string(QStringLiteral("summary"));
    record.messageCount = r.integer(QStringLiteral("messageCount"));
    record.lastActivityDate = r.dateWithoutFraction(QStringLiteral("lastActivityDate"));
    record.importProvenance
        = r.optionalObject<AgentSessionImportProvenance>(QStringLiteral("importProvenance"));
    record.sourceTitle = r.optionalString(QStringLiteral("sourceTitle"));
    return r.finish(std::move(record));
}

QJsonObject AgentSessionHistoryRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("sessionID"), sessionID},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("messageCount"), messageCount},
        {QStringLiteral("lastActivityDate"),
         ISO8601Coding::stringWithoutFraction(lastActivityDate)},
    };
    json::insertOptional(object, QStringLiteral("model"), model);
    json::insertOptional(object, QStringLiteral("importProvenance"), importProvenance);
    json::insertOptional(object, QStringLiteral("sourceTitle"), sourceTitle);
    return object;
}

} // namespace kestrune
