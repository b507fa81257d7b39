#pragma once

#include "agent/sessionstate/agentsessionhistoryrecord.h"
#include "core/jsonreader.h"

#include <QJsonObject>
#include <QList>

namespace kestrune {

// The catalog file of one history: a schema version (only 1 is read) and the records.
struct AgentSessionHistoryCatalog
{
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QList<AgentSessionHistoryRecord> sessions;

    static JsonResult<AgentSessionHistoryCatalog> fromJson(const QJsonValue &value,
                                                           const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentSessionHistoryCatalog &) const = default;
};

} // namespace kestrune
