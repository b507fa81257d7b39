#pragma once

#include "agent/runtime/agenthistoryentry.h"
#include "agent/agentsessionimportprovenance.h"
#include "agent/agentsessionstate.h"
#include "core/jsonreader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// The summary of one past session in a history catalog. A record with an import provenance is
// "imported", one without "native". Dates are written with whole seconds.
struct AgentSessionHistoryRecord
{
    QString sessionID;
    std::optional<QString> model;
    QString summary;
    qint64 messageCount = 0;
    QDateTime lastActivityDate;
    std::optional<AgentSessionImportProvenance> importProvenance;
    std::optional<QString> sourceTitle;

    // The record of a saved state: its summary from `summary`, its count of every message.
    static AgentSessionHistoryRecord fromState(const AgentSessionState &state);
    // The first user message that is not internal (even an empty one), else the first non-empty
    // assistant preview that is not internal, else "Session " and eight characters of the id.
    static QString summaryText(const QString &sessionID,
                               const QList<AgentSessionState::SavedMessage> &messages);
    // The texts of the message's blocks joined, cut to 500 user-perceived characters.
    static QString previewText(const AgentSessionState::SavedMessage &message);

    AgentHistoryEntry toHistoryEntry() const;

    static JsonResult<AgentSessionHistoryRecord> fromJson(const QJsonValue &value,
                                                          const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentSessionHistoryRecord &) const = default;
};

} // namespace kestrune
