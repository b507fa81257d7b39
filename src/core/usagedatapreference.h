#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>

namespace kestrune {

// Whether the user lets the application send usage data; kept in its own file under the data
// root, not in the settings suite.
struct UsageDataPreference
{
    bool usageDataEnabled = true;

    // Enabled: what a missing or unreadable file means.
    static UsageDataPreference defaultValue() { return {}; }
    static QString relativePath() { return QStringLiteral("analytics/preferences.json"); }

    static JsonResult<UsageDataPreference> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;

    bool operator==(const UsageDataPreference &) const = default;
};

} // namespace kestrune
