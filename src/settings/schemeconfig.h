#pragma once

#include "settings/argumentsandenvironment.h"

#include <optional>

namespace kestrune {

// The settings of one scheme in a project's configuration.
struct SchemeConfig
{
    std::optional<QString> configuration;
    std::optional<AppLaunchConfig> appLaunch;

    // An empty string is a present configuration; empty launch settings count as none.
    bool isEmpty() const { return !configuration && (!appLaunch || appLaunch->isEmpty()); }

    static JsonResult<SchemeConfig> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;

    bool operator==(const SchemeConfig &) const = default;
};

} // namespace kestrune
