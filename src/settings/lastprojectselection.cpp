#include "settings/lastprojectselection.h"

#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<LastProjectSelection> LastProjectSelection::fromJson(const QJsonValue &value,
                                                                const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    LastProjectSelection selection;
    selection.workspaceRelativePath = r.optionalString(QStringLiteral("workspaceRelativePath"));
    selection.schemeName = r.optionalString(QStringLiteral("schemeName"));
    selection.configuration = r.optionalString(QStringLiteral("configuration"));
    selection.destinationSource = r.optionalString(QStringLiteral("destinationSource"));
    selection.destinationUDID = r.optionalString(QStringLiteral("destinationUDID"));
    selection.destinationCommandValue =
        r.optionalString(QStringLiteral("destinationCommandValue"));
    return r.finish(std::move(selection));
}

QJsonObject LastProjectSelection::toJson() const
{
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("workspaceRelativePath"), workspaceRelativePath);
    json::insertOptional(object, QStringLiteral("schemeName"), schemeName);
    json::insertOptional(object, QStringLiteral("configuration"), configuration);
    json::insertOptional(object, QStringLiteral("destinationSource"), destinationSource);
    json::insertOptional(object, QStringLiteral("destinationUDID"), destinationUDID);
    json::insertOptional(object, QStringLiteral("destinationCommandValue"),
                         destinationCommandValue);
    return object;
}

} // namespace kestrune
