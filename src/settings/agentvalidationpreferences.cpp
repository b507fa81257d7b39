#include "settings/agentvalidationpreferences.h"

namespace kestrune {

AgentValidationPreferences AgentValidationPreferences::preset(AgentValidationLevel level)
{
    switch (level) {
    case AgentValidationLevel::lean:
        return {AgentRuntimeCheckLevel::onlyWhenNecessary, AgentScreenshotPreference::never,
                AgentScreenRecordingPreference::never,
                AgentAdditionalTargetPreference::savedTargetOnly,
                AgentValidationReportDetail::brief};
    case AgentValidationLevel::balanced:
        return {AgentRuntimeCheckLevel::changedFeatures, AgentScreenshotPreference::whenNecessary,
                AgentScreenRecordingPreference::never,
                AgentAdditionalTargetPreference::savedTargetOnly,
                AgentValidationReportDetail::standard};
    case AgentValidationLevel::thorough:
        return {AgentRuntimeCheckLevel::extendedChecks, AgentScreenshotPreference::always,
                AgentScreenRecordingPreference::always,
                AgentAdditionalTargetPreference::multipleTargets,
                AgentValidationReportDetail::detailed};
    }
    return preset(RawValues<AgentValidationLevel>::defaultValue);
}

std::optional<AgentValidationLevel> AgentValidationPreferences::matchingPreset() const
{
    for (AgentValidationLevel level : allCases<AgentValidationLevel>()) {
        if (preset(level) == *this)
            return level;
    }
    return std::nullopt;
}

JsonResult<AgentValidationPreferences> AgentValidationPreferences::fromJson(
    const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentValidationPreferences preferences{
        r.enumeration<AgentRuntimeCheckLevel>(QStringLiteral("runtimeChecks")),
        r.enumeration<AgentScreenshotPreference>(QStringLiteral("screenshots")),
        r.enumeration<AgentScreenRecordingPreference>(QStringLiteral("screenRecordings")),
        r.enumeration<AgentAdditionalTargetPreference>(QStringLiteral("additionalTargets")),
        r.enumeration<AgentValidationReportDetail>(QStringLiteral("finalReport"))};
    return r.finish(preferences);
}

QJsonObject AgentValidationPreferences::toJson() const
{
    return QJsonObject{{QStringLiteral("runtimeChecks"), toRawValue(runtimeChecks)},
                       {QStringLiteral("screenshots"), toRawValue(screenshots)},
                       {QStringLiteral("screenRecordings"), toRawValue(screenRecordings)},
                       {QStringLiteral("additionalTargets"), toRawValue(additionalTargets)},
                       {QStringLiteral("finalReport"), toRawValue(finalReport)}};
}

} // namespace kestrune
