#pragma once

#include "settings/argumentsandenvironment.h"
#include "settings/schemeconfig.h"

#include <QMap>

#include <optional>

namespace kestrune {

// A project's build and run configuration, as kept in ".kestrune/config.json" or
// "config.local.json". Schemes are keyed by the scheme's name.
struct ProjectConfig
{
    qint64 version = 1;
    std::optional<QString> workspace;
    std::optional<QString> configuration;
    std::optional<QMap<QString, SchemeConfig>> schemes;
    std::optional<AppLaunchConfig> appLaunch;
    std::optional<XcodebuildPassthrough> xcodebuild;

    std::optional<SchemeConfig> schemeConfig(const QString &scheme) const;
    // The scheme's own configuration when it has one (an empty string included), else the
    // project's.
    std::optional<QString> effectiveConfiguration(const QString &scheme) const;
    // The project's launch settings merged with the scheme's: project arguments first, the
    // scheme's variables winning.
    std::optional<AppLaunchConfig> effectiveAppLaunch(const QString &scheme) const;
    std::optional<XcodebuildPassthrough> effectiveXcodebuild() const { return xcodebuild; }

    // Any integer version is accepted and kept; a missing one reads as 1.
    static JsonResult<ProjectConfig> fromJson(const QJsonValue &value, const QString &path = {});
    // "version" always; absent fields left out; a present empty scheme map as {}.
    QJsonObject toJson() const;

    bool operator==(const ProjectConfig &) const = default;
};

} // namespace kestrune
