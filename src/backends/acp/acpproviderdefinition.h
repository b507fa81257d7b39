#pragma once

#include "backends/acp/acpproviderid.h"
#include "core/jsonreader.h"
#include "core/rawvalue.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace kestrune {

// The declarative description of one agent that speaks the Agent Client Protocol: who it is,
// how its executable is found and started (text templates), which settings it offers, how it
// reaches the application's tool server, and the policies the ACP backend follows for it.
// Plain values; reading fails whole (the JSON reader's error with the key path), and writing
// spells out every default, so a document read back equals the one written.
struct ACPProviderDefinition
{
    // Flat tagged variants: the kind and the payload fields of every case (only the kind's own
    // are meaningful).
    struct IconReference
    {
        enum class Kind { asset, symbol, url, file };
        Kind kind = Kind::symbol;
        QString name; // asset, symbol
        QUrl url; // url
        QString path; // file

        static IconReference asset(const QString &name) { return {Kind::asset, name, {}, {}}; }
        static JsonResult<IconReference> fromJson(const QJsonValue &value,
                                                  const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const IconReference &) const = default;
    };

    struct URLMetadata
    {
        std::optional<QUrl> website;
        std::optional<QUrl> docs;
        std::optional<QUrl> install;
        std::optional<QUrl> support;

        static JsonResult<URLMetadata> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const URLMetadata &) const = default;
    };

    enum class EndpointMode { managedProcess, externalLocalURL, remoteURL };

    struct Authentication
    {
        QString methodID;

        static JsonResult<Authentication> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Authentication &) const = default;
    };

    struct BinaryDiscovery
    {
        enum class Kind { configuredPath, pathLookup, commonLocations };
        Kind kind = Kind::pathLookup;
        QString settingKey; // configuredPath
        QStringList names; // pathLookup
        QStringList paths; // commonLocations

        static BinaryDiscovery pathLookup(const QStringList &names)
        {
            return {Kind::pathLookup, {}, names, {}};
        }
        static JsonResult<BinaryDiscovery> fromJson(const QJsonValue &value,
                                                    const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const BinaryDiscovery &) const = default;
    };

    struct LaunchTemplate
    {
        enum class Executable { resolvedBinary, configuredPath };
        // Also the working-directory kind of a stdio tool-server template.
        enum class WorkingDirectory { agentSessionWorktree, configuredPath, inherited };

        Executable executable = Executable::resolvedBinary;
        QStringList arguments;
        QMap<QString, QString> environment;
        WorkingDirectory workingDirectory = WorkingDirectory::agentSessionWorktree;
        double startupTimeoutSeconds = 0;
        double shutdownTimeoutSeconds = 0;

        static JsonResult<LaunchTemplate> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const LaunchTemplate &) const = default;
    };

    struct SettingValue
    {
        enum class Kind { string, integer, double_, boolean };
        Kind kind = Kind::string;
        QString string;
        qint64 integer = 0;
        double number = 0;
        bool boolean = false;

        static SettingValue text(const QString &value)
        {
            return {Kind::string, value, 0, 0, false};
        }
        static JsonResult<SettingValue> fromJson(const QJsonValue &value,
                                                 const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const SettingValue &) const = default;
    };

    struct SettingOption
    {
        SettingValue value;
        QString label;

        static JsonResult<SettingOption> fromJson(const QJsonValue &value,
                                                  const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const SettingOption &) const = default;
    };

    struct ValidationRule
    {
        std::optional<QString> pattern;
        std::optional<double> minimum;
        std::optional<double> maximum;
        QList<SettingValue> allowedValues; // required in the document, possibly empty

        static JsonResult<ValidationRule> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const ValidationRule &) const = default;
    };

    struct SettingDefinition
    {
        enum class ValueType { string, integer, double_, boolean, url, path, selection };

        QString key; // templates read its value as "${settings.<key>}"
        QString label;
        ValueType type = ValueType::string;
        std::optional<SettingValue> defaultValue;
        QList<SettingOption> options;
        bool required = false;
        std::optional<ValidationRule> validation;
        bool isAdvanced = false;
        bool isSecret = false;

        const QString &id() const { return key; }
        static JsonResult<SettingDefinition> fromJson(const QJsonValue &value,
                                                      const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const SettingDefinition &) const = default;
    };

    // The agent reaches the application's tool server over HTTP by itself.
    struct BuiltInHTTPMCPTemplate
    {
        QString serverName;
        QString urlPlaceholder; // kept and written; resolution takes the session's URL
        bool required = false;

        // On its own every key is required; inside "mcp" the reading of MCPTemplate applies.
        static JsonResult<BuiltInHTTPMCPTemplate> fromJson(const QJsonValue &value,
                                                           const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const BuiltInHTTPMCPTemplate &) const = default;
    };

    // The agent starts a stdio tool server, as a rule the application's own bridge.
    struct ExternalStdioMCPTemplate
    {
        QString serverName = QStringLiteral("kestrune");
        QString executable;
        QStringList arguments;
        QMap<QString, QString> environment;
        LaunchTemplate::WorkingDirectory workingDirectory
            = LaunchTemplate::WorkingDirectory::agentSessionWorktree;
        bool required = false;

        static JsonResult<ExternalStdioMCPTemplate> fromJson(const QJsonValue &value,
                                                             const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const ExternalStdioMCPTemplate &) const = default;
    };

    // One flat object in the document: "mode" and the payload's keys beside it.
    struct MCPTemplate
    {
        struct Disabled
        {
            bool operator==(const Disabled &) const = default;
        };
        std::variant<BuiltInHTTPMCPTemplate, ExternalStdioMCPTemplate, Disabled> value
            = Disabled{};

        static JsonResult<MCPTemplate> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const MCPTemplate &) const = default;
    };

    struct ManifestSelectionRule
    {
        enum class Kind { preferredName, firstCompatible };
        Kind kind = Kind::firstCompatible;
        QString name; // preferredName

        static JsonResult<ManifestSelectionRule> fromJson(const QJsonValue &value,
                                                          const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const ManifestSelectionRule &) const = default;
    };

    struct RunDefaults
    {
        enum class RunMode { sync, async, stream };
        // The ACP backend resumes an agent's earlier session only under reuseWhenAvailable.
        enum class SessionReusePolicy { reuseWhenAvailable, stateless, alwaysNew };

        RunMode mode = RunMode::stream;
        SessionReusePolicy sessionReusePolicy = SessionReusePolicy::reuseWhenAvailable;

        static JsonResult<RunDefaults> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const RunDefaults &) const = default;
    };

    enum class PromptSteeringPolicy { immediate, queueWhileRunning };
    enum class PromptCancellationPolicy { protocolCancel, protocolCancelThenSignal };

    struct ModelEffortUpdatePolicy
    {
        enum class Strategy { live, advertisedConfigOptions };
        Strategy strategy = Strategy::live;
        std::optional<QString> modelConfigOptionID;
        std::optional<QString> effortConfigOptionID;

        static ModelEffortUpdatePolicy live() { return {}; }
        static ModelEffortUpdatePolicy advertisedConfigOptions(std::optional<QString> modelID,
                                                               std::optional<QString> effortID)
        {
            return {Strategy::advertisedConfigOptions, std::move(modelID), std::move(effortID)};
        }
        static JsonResult<ModelEffortUpdatePolicy> fromJson(const QJsonValue &value,
                                                            const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const ModelEffortUpdatePolicy &) const = default;
    };

    struct ValidationProbe
    {
        QString prompt;
        std::optional<QString> requiredReadOnlyMCPCapability;
        std::optional<QString> expectedResponseContains;

        static JsonResult<ValidationProbe> fromJson(const QJsonValue &value,
                                                    const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const ValidationProbe &) const = default;
    };

    enum class ThoughtStreamSupport { supported, modelDependent, absent, emptyPayload };

    ACPProviderID id;
    QString displayName;
    std::optional<QString> description;
    IconReference icon;
    URLMetadata urls;
    QList<EndpointMode> endpointModes;
    std::optional<BinaryDiscovery> binary;
    std::optional<LaunchTemplate> launch;
    QList<SettingDefinition> settings;
    MCPTemplate mcp;
    std::optional<Authentication> authentication;
    ManifestSelectionRule manifestSelection;
    RunDefaults runDefaults;
    PromptSteeringPolicy promptSteeringPolicy = PromptSteeringPolicy::immediate;
    PromptCancellationPolicy promptCancellationPolicy = PromptCancellationPolicy::protocolCancel;
    ModelEffortUpdatePolicy modelEffortUpdatePolicy;
    ThoughtStreamSupport thoughtStreamSupport = ThoughtStreamSupport::modelDependent;
    std::optional<ValidationProbe> validation;

    static JsonResult<ACPProviderDefinition> fromJson(const QJsonValue &value,
                                                      const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const ACPProviderDefinition &) const = default;

    // The built-in providers, built once per process; each call returns a copy.
    static ACPProviderDefinition openCode();
    static ACPProviderDefinition cursor();
    static ACPProviderDefinition grok();
};

template<>
struct RawValues<ACPProviderDefinition::IconReference::Kind>
{
    using E = ACPProviderDefinition::IconReference::Kind;
    static constexpr std::array values{std::pair{E::asset, "asset"},
                                       std::pair{E::symbol, "symbol"}, std::pair{E::url, "url"},
                                       std::pair{E::file, "file"}};
};

template<>
struct RawValues<ACPProviderDefinition::EndpointMode>
{
    using E = ACPProviderDefinition::EndpointMode;
    static constexpr std::array values{std::pair{E::managedProcess, "managedProcess"},
                                       std::pair{E::externalLocalURL, "externalLocalURL"},
                                       std::pair{E::remoteURL, "remoteURL"}};
};

template<>
struct RawValues<ACPProviderDefinition::BinaryDiscovery::Kind>
{
    using E = ACPProviderDefinition::BinaryDiscovery::Kind;
    static constexpr std::array values{std::pair{E::configuredPath, "configuredPath"},
                                       std::pair{E::pathLookup, "pathLookup"},
                                       std::pair{E::commonLocations, "commonLocations"}};
};

template<>
struct RawValues<ACPProviderDefinition::LaunchTemplate::Executable>
{
    using E = ACPProviderDefinition::LaunchTemplate::Executable;
    static constexpr std::array values{std::pair{E::resolvedBinary, "resolvedBinary"},
                                       std::pair{E::configuredPath, "configuredPath"}};
};

template<>
struct RawValues<ACPProviderDefinition::LaunchTemplate::WorkingDirectory>
{
    using E = ACPProviderDefinition::LaunchTemplate::WorkingDirectory;
    static constexpr std::array values{std::pair{E::agentSessionWorktree, "agentSessionWorktree"},
                                       std::pair{E::configuredPath, "configuredPath"},
                                       std::pair{E::inherited, "inherited"}};
};

template<>
struct RawValues<ACPProviderDefinition::SettingValue::Kind>
{
    using E = ACPProviderDefinition::SettingValue::Kind;
    static constexpr std::array values{
        std::pair{E::string, "string"}, std::pair{E::integer, "integer"},
        std::pair{E::double_, "double"}, std::pair{E::boolean, "boolean"}};
};

template<>
struct RawValues<ACPProviderDefinition::SettingDefinition::ValueType>
{
    using E = ACPProviderDefinition::SettingDefinition::ValueType;
    static constexpr std::array values{std::pair{E::string, "string"},
                                       std::pair{E::integer, "integer"},
                                       std::pair{E::double_, "double"},
                                       std::pair{E::boolean, "boolean"},
                                       std::pair{E::url, "url"},
                                       std::pair{E::path, "path"},
                                       std::pair{E::selection, "selection"}};
};

template<>
struct RawValues<ACPProviderDefinition::ManifestSelectionRule::Kind>
{
    using E = ACPProviderDefinition::ManifestSelectionRule::Kind;
    static constexpr std::array values{std::pair{E::preferredName, "preferredName"},
                                       std::pair{E::firstCompatible, "firstCompatible"}};
};

template<>
struct RawValues<ACPProviderDefinition::RunDefaults::RunMode>
{
    using E = ACPProviderDefinition::RunDefaults::RunMode;
    static constexpr std::array values{std::pair{E::sync, "sync"}, std::pair{E::async, "async"},
                                       std::pair{E::stream, "stream"}};
};

template<>
struct RawValues<ACPProviderDefinition::RunDefaults::SessionReusePolicy>
{
    using E = ACPProviderDefinition::RunDefaults::SessionReusePolicy;
    static constexpr std::array values{std::pair{E::reuseWhenAvailable, "reuseWhenAvailable"},
                                       std::pair{E::stateless, "stateless"},
                                       std::pair{E::alwaysNew, "alwaysNew"}};
};

template<>
struct RawValues<ACPProviderDefinition::PromptSteeringPolicy>
{
    using E = ACPProviderDefinition::PromptSteeringPolicy;
    static constexpr std::array values{std::pair{E::immediate, "immediate"},
                                       std::pair{E::queueWhileRunning, "queueWhileRunning"}};
};

template<>
struct RawValues<ACPProviderDefinition::PromptCancellationPolicy>
{
    using E = ACPProviderDefinition::PromptCancellationPolicy;
    static constexpr std::array values{
        std::pair{E::protocolCancel, "protocolCancel"},
        std::pair{E::protocolCancelThenSignal, "protocolCancelThenSignal"}};
};

template<>
struct RawValues<ACPProviderDefinition::ModelEffortUpdatePolicy::Strategy>
{
    using E = ACPProviderDefinition::ModelEffortUpdatePolicy::Strategy;
    static constexpr std::array values{
        std::pair{E::live, "live"},
        std::pair{E::advertisedConfigOptions, "advertisedConfigOptions"}};
};

template<>
struct RawValues<ACPProviderDefinition::ThoughtStreamSupport>
{
    using E = ACPProviderDefinition::ThoughtStreamSupport;
    static constexpr std::array values{
        std::pair{E::supported, "supported"}, std::pair{E::modelDependent, "modelDependent"},
        std::pair{E::absent, "absent"}, std::pair{E::emptyPayload, "emptyPayload"}};
};

} // namespace kestrune
