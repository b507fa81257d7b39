#include "settings/sessionsimulatorrecord.h"

#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<SessionSimulatorRecord> SessionSimulatorRecord::fromJson(const QJsonValue &value,
                                                                    const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    SessionSimulatorRecord record;
    record.udid = r.string(QStringLiteral("udid"));
    record.name = r.string(QStringLiteral("name"));
    return r.finish(std::move(record));
}

QJsonObject SessionSimulatorRecord::toJson() const
{
    return QJsonObject{{QStringLiteral("udid"), udid}, {QStringLiteral("name"), name}};
}

JsonResult<LastSessionSimulatorSelection> LastSessionSimulatorSelection::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    LastSessionSimulatorSelection selection;
    selection.mode = r.enumeration<Mode>(QStringLiteral("mode"));
    selection.simulatorUDID = r.optionalString(QStringLiteral("simulatorUDID"));
    selection.deviceTypeIdentifier = r.optionalString(QStringLiteral("deviceTypeIdentifier"));
    selection.runtimeIdentifier = r.optionalString(QStringLiteral("runtimeIdentifier"));
    selection.destinationID = r.optionalString(QStringLiteral("destinationID"));
    return r.finish(std::move(selection));
}

QJsonObject LastSessionSimulatorSelection::toJson() const
{
    QJsonObject object{{QStringLiteral("mode"), toRawValue(mode)}};
    json::insertOptional(object, QStringLiteral("simulatorUDID"), simulatorUDID);
    json::insertOptional(object, QStringLiteral("deviceTypeIdentifier"), deviceTypeIdentifier);
    json::insertOptional(object, QStringLiteral("runtimeIdentifier"), runtimeIdentifier);
    json::insertOptional(object, QStringLiteral("destinationID"), destinationID);
    return object;
}

} // namespace kestrune
