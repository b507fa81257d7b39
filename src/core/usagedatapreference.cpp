#include "core/usagedatapreference.h"

namespace kestrune {

JsonResult<UsageDataPreference> UsageDataPreference::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    UsageDataPreference preference;
    preference.usageDataEnabled = reader.boolean(QStringLiteral("usageDataEnabled"));
    return reader.finish(preference);
}

QJsonObject UsageDataPreference::toJson() const
{
    return {{QStringLiteral("usageDataEnabled"), usageDataEnabled}};
}

} // namespace kestrune
