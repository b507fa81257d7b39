#include "agent/sessionstate/agentsessionhistorycatalog.h"

#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<AgentSessionHistoryCatalog>
AgentSessionHistoryCatalog::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentSessionHistoryCatalog catalog;
    catalog.schemaVersion = r.integer(QStringLiteral("schemaVersion"));
    catalog.sessions = r.list<AgentSessionHistoryRecord>(QStringLiteral("sessions"));
    return r.finish(std::move(catalog));
}

QJsonObject AgentSessionHistoryCatalog::toJson() const
{
    return QJsonObject{{QStringLiteral("schemaVersion"), schemaVersion},
                       {QStringLiteral("sessions"), json::toJsonValue(sessions)}};
}

} // namespace kestrune
