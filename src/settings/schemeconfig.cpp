#include "settings/schemeconfig.h"

#include "core/jsonwriter.h"

namespace kestrune {

JsonResult<SchemeConfig> SchemeConfig::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    SchemeConfig config;
    config.configuration = reader.optionalString(QStringLiteral("configuration"));
    config.appLaunch = reader.optionalObject<AppLaunchConfig>(QStringLiteral("appLaunch"));
    return reader.finish(config);
}

QJsonObject SchemeConfig::toJson() const
{
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("configuration"), configuration);
    json::insertOptional(object, QStringLiteral("appLaunch"), appLaunch);
    return object;
}

} // namespace kestrune
