#include "agent/agentsessionimportprovenance.h"

#include "core/iso8601coding.h"

namespace kestrune {

JsonResult<AgentSessionImportProvenance> AgentSessionImportProvenance::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentSessionImportProvenance p;
    p.provider = r.string(QStringLiteral("provider"));
    p.originalThreadID = r.string(QStringLiteral("originalThreadID"));
    p.sourceWorkingDirectory = r.string(QStringLiteral("sourceWorkingDirectory"));
    p.importedAt = r.dateWithoutFraction(QStringLiteral("importedAt"));
    return r.finish(std::move(p));
}

QJsonObject AgentSessionImportProvenance::toJson() const
{
    return QJsonObject{
        {QStringLiteral("provider"), provider},
        {QStringLiteral("originalThreadID"), originalThreadID},
        {QStringLiteral("sourceWorkingDirectory"), sourceWorkingDirectory},
        {QStringLiteral("importedAt"), ISO8601Coding::stringWithoutFraction(importedAt)},
    };
}

} // namespace kestrune
