#include "settings/projectconfig.h"

#include "core/jsonwriter.h"

namespace kestrune {

std::optional<SchemeConfig> ProjectConfig::schemeConfig(const QString &scheme) const
{
    if (!schemes)
        return std::nullopt;
    const auto it = schemes->constFind(scheme);
    if (it == schemes->cend())
        return std::nullopt;
    return *it;
}

std::optional<QString> ProjectConfig::effectiveConfiguration(const QString &scheme) const
{
    if (const std::optional<SchemeConfig> entry = schemeConfig(scheme); entry && entry->configuration)
        return entry->configuration;
    return configuration;
}

std::optional<AppLaunchConfig> ProjectConfig::effectiveAppLaunch(const QString &scheme) const
{
    const std::optional<SchemeConfig> entry = schemeConfig(scheme);
    const std::optional<AppLaunchConfig> schemeLaunch = entry ? entry->appLaunch : std::nullopt;
    if (appLaunch && schemeLaunch)
        return appLaunch->merged(*schemeLaunch);
    return appLaunch ? appLaunch : schemeLaunch;
}

JsonResult<ProjectConfig> ProjectConfig::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ProjectConfig config;
    config.version = reader.optionalInteger(QStringLiteral("version")).value_or(1);
    config.workspace = reader.optionalString(QStringLiteral("workspace"));
    config.configuration = reader.optionalString(QStringLiteral("configuration"));
    config.schemes = reader.optionalMap<SchemeConfig>(QStringLiteral("schemes"));
    config.appLaunch = reader.optionalObject<AppLaunchConfig>(QStringLiteral("appLaunch"));
    config.xcodebuild = reader.optionalObject<XcodebuildPassthrough>(QStringLiteral("xcodebuild"));
    return reader.finish(config);
}

QJsonObject ProjectConfig::toJson() const
{
    QJsonObject object{{QStringLiteral("version"), version}};
    json::insertOptional(object, QStringLiteral("workspace"), workspace);
    json::insertOptional(object, QStringLiteral("configuration"), configuration);
    if (schemes) {
        QJsonObject entries;
        for (auto it = schemes->cbegin(); it != schemes->cend(); ++it)
            entries.insert(it.key(), it.value().toJson());
        object.insert(QStringLiteral("schemes"), entries);
    }
    json::insertOptional(object, QStringLiteral("appLaunch"), appLaunch);
    json::insertOptional(object, QStringLiteral("xcodebuild"), xcodebuild);
    return object;
}

} // namespace kestrune
