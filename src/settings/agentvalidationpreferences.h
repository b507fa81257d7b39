#pragma once

#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>

#include <optional>

// How thoroughly agents validate their work: five independent choices, each running from the
// least to the most thorough, and three presets that set all five. The raw values are also keys
// of the validation prompt's text catalogue.
namespace kestrune {

enum class AgentValidationLevel { lean, balanced, thorough };
enum class AgentRuntimeCheckLevel { onlyWhenNecessary, changedFeatures, extendedChecks };
enum class AgentScreenshotPreference { never, whenNecessary, always };
enum class AgentScreenRecordingPreference { never, whenNecessary, always };
enum class AgentAdditionalTargetPreference { savedTargetOnly, whenNecessary, multipleTargets };
enum class AgentValidationReportDetail { brief, standard, detailed };

template<>
struct RawValues<AgentValidationLevel>
{
    using E = AgentValidationLevel;
    static constexpr std::array values{std::pair{E::lean, "lean"},
                                       std::pair{E::balanced, "balanced"},
                                       std::pair{E::thorough, "thorough"}};
    static constexpr E defaultValue = E::balanced;
};

template<>
struct RawValues<AgentRuntimeCheckLevel>
{
    using E = AgentRuntimeCheckLevel;
    static constexpr std::array values{std::pair{E::onlyWhenNecessary, "onlyWhenNecessary"},
                                       std::pair{E::changedFeatures, "changedFeatures"},
                                       std::pair{E::extendedChecks, "extendedChecks"}};
};

template<>
struct RawValues<AgentScreenshotPreference>
{
    using E = AgentScreenshotPreference;
    static constexpr std::array values{std::pair{E::never, "never"},
                                       std::pair{E::whenNecessary, "whenNecessary"},
                                       std::pair{E::always, "always"}};
};

template<>
struct RawValues<AgentScreenRecordingPreference>
{
    using E = AgentScreenRecordingPreference;
    static constexpr std::array values{std::pair{E::never, "never"},
                                       std::pair{E::whenNecessary, "whenNecessary"},
                                       std::pair{E::always, "always"}};
};

template<>
struct RawValues<AgentAdditionalTargetPreference>
{
    using E = AgentAdditionalTargetPreference;
    static constexpr std::array values{std::pair{E::savedTargetOnly, "savedTargetOnly"},
                                       std::pair{E::whenNecessary, "whenNecessary"},
                                       std::pair{E::multipleTargets, "multipleTargets"}};
};

template<>
struct RawValues<AgentValidationReportDetail>
{
    using E = AgentValidationReportDetail;
    static constexpr std::array values{std::pair{E::brief, "brief"},
                                       std::pair{E::standard, "standard"},
                                       std::pair{E::detailed, "detailed"}};
};

struct AgentValidationPreferences
{
    AgentRuntimeCheckLevel runtimeChecks;
    AgentScreenshotPreference screenshots;
    AgentScreenRecordingPreference screenRecordings;
    AgentAdditionalTargetPreference additionalTargets;
    AgentValidationReportDetail finalReport;

    static AgentValidationPreferences preset(AgentValidationLevel level);
    // The level whose preset equals this value in all five fields, if any.
    std::optional<AgentValidationLevel> matchingPreset() const;

    // All five keys are required; there are no defaults.
    static JsonResult<AgentValidationPreferences> fromJson(const QJsonValue &value,
                                                           const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentValidationPreferences &) const = default;
};

} // namespace kestrune
