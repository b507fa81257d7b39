// The definition's tool-server templates and policies, and the document as a whole.
#include "backends/acp/acpproviderdefinition.h"

#include "core/jsonwriter.h"

namespace kestrune {

using Definition = ACPProviderDefinition;

namespace {

QJsonObject stringMap(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QMap<QString, QString> requiredStringMap(JsonReader &reader, const QString &key)
{
    std::optional<QMap<QString, QString>> map = reader.optionalStringMap(key);
    if (!map && reader.ok())
        reader.fail(key, JsonError::Kind::missingKey,
                    QStringLiteral("No value associated with key"));
    return map.value_or(QMap<QString, QString>());
}

template<HasRawValues E>
QList<E> enumerationList(JsonReader &reader, const QString &key)
{
    const std::optional<QJsonArray> array = reader.optionalArray(key);
    if (!array) {
        if (reader.ok())
            reader.fail(key, JsonError::Kind::missingKey,
                        QStringLiteral("No value associated with key"));
        return {};
    }
    QList<E> values;
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue item = array->at(i);
        const std::optional<E> value
            = item.isString() ? fromRawValue<E>(item.toString()) : std::nullopt;
        if (!value) {
            reader.adopt(JsonError{JsonError::Kind::dataCorrupted, reader.pathOf(key, i),
                                   QStringLiteral("Cannot initialize from invalid raw value")});
            return {};
        }
        values.append(*value);
    }
    return values;
}

template<HasRawValues E>
QJsonArray enumerationArray(const QList<E> &values)
{
    QJsonArray array;
    for (E value : values)
        array.append(toRawValue(value));
    return array;
}

const QString serverNameKey = QStringLiteral("serverName");
const QString requiredKey = QStringLiteral("required");

} // namespace

// MARK: tool-server templates

JsonResult<Definition::BuiltInHTTPMCPTemplate>
Definition::BuiltInHTTPMCPTemplate::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    BuiltInHTTPMCPTemplate http;
    http.serverName = reader.string(serverNameKey);
    http.urlPlaceholder = reader.string(QStringLiteral("urlPlaceholder"));
    http.required = reader.boolean(requiredKey);
    return reader.finish(std::move(http));
}

QJsonObject Definition::BuiltInHTTPMCPTemplate::toJson() const
{
    return {{serverNameKey, serverName},
            {QStringLiteral("urlPlaceholder"), urlPlaceholder},
            {requiredKey, required}};
}

JsonResult<Definition::ExternalStdioMCPTemplate>
Definition::ExternalStdioMCPTemplate::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ExternalStdioMCPTemplate stdio;
    stdio.serverName = reader.string(serverNameKey);
    stdio.executable = reader.string(QStringLiteral("executable"));
    stdio.arguments = reader.stringList(QStringLiteral("arguments"));
    stdio.environment = requiredStringMap(reader, QStringLiteral("environment"));
    stdio.workingDirectory
        = reader.enumeration<LaunchTemplate::WorkingDirectory>(QStringLiteral("workingDirectory"));
    stdio.required = reader.boolean(requiredKey);
    return reader.finish(std::move(stdio));
}

QJsonObject Definition::ExternalStdioMCPTemplate::toJson() const
{
    return {{serverNameKey, serverName},
            {QStringLiteral("executable"), executable},
            {QStringLiteral("arguments"), json::toJsonValue(arguments)},
            {QStringLiteral("environment"), stringMap(environment)},
            {QStringLiteral("workingDirectory"), toRawValue(workingDirectory)},
            {requiredKey, required}};
}

JsonResult<Definition::MCPTemplate> Definition::MCPTemplate::fromJson(const QJsonValue &value,
                                                                      const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    const QString mode = reader.string(QStringLiteral("mode"));
    MCPTemplate mcp;
    if (!reader.ok())
        return reader.finish(std::move(mcp));
    if (mode == u"disabled") {
        mcp.value = Disabled{};
    } else if (mode == u"builtInHTTP") {
        BuiltInHTTPMCPTemplate http;
        http.serverName = reader.string(serverNameKey);
        http.urlPlaceholder = reader.string(QStringLiteral("urlPlaceholder"));
        http.required = reader.optionalBoolean(requiredKey).value_or(false);
        mcp.value = std::move(http);
    } else if (mode == u"externalStdio") {
        ExternalStdioMCPTemplate stdio;
        stdio.serverName = reader.optionalString(serverNameKey).value_or(stdio.serverName);
        stdio.executable = reader.string(QStringLiteral("executable"));
        stdio.arguments
            = reader.optionalStringList(QStringLiteral("arguments")).value_or(QStringList());
        stdio.environment = reader.optionalStringMap(QStringLiteral("environment"))
                                .value_or(QMap<QString, QString>());
        stdio.workingDirectory = reader
                                     .optionalEnumeration<LaunchTemplate::WorkingDirectory>(
                                         QStringLiteral("workingDirectory"))
                                     .value_or(stdio.workingDirectory);
        stdio.required = reader.optionalBoolean(requiredKey).value_or(false);
        mcp.value = std::move(stdio);
    } else {
        reader.fail(QStringLiteral("mode"), JsonError::Kind::dataCorrupted,
                    QStringLiteral("Cannot initialize from invalid raw value ") + mode);
    }
    return reader.finish(std::move(mcp));
}

QJsonObject Definition::MCPTemplate::toJson() const
{
    if (const auto *http = std::get_if<BuiltInHTTPMCPTemplate>(&value)) {
        QJsonObject object = http->toJson();
        object.insert(QStringLiteral("mode"), QStringLiteral("builtInHTTP"));
        return object;
    }
    if (const auto *stdio = std::get_if<ExternalStdioMCPTemplate>(&value)) {
        QJsonObject object = stdio->toJson();
        object.insert(QStringLiteral("mode"), QStringLiteral("externalStdio"));
        return object;
    }
    return {{QStringLiteral("mode"), QStringLiteral("disabled")}};
}

// MARK: policies

JsonResult<Definition::ManifestSelectionRule>
Definition::ManifestSelectionRule::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ManifestSelectionRule rule;
    rule.kind = reader.enumeration<Kind>(QStringLiteral("strategy"));
    if (reader.ok() && rule.kind == Kind::preferredName)
        rule.name = reader.string(QStringLiteral("name"));
    return reader.finish(std::move(rule));
}

QJsonObject Definition::ManifestSelectionRule::toJson() const
{
    QJsonObject object{{QStringLiteral("strategy"), toRawValue(kind)}};
    if (kind == Kind::preferredName)
        object.insert(QStringLiteral("name"), name);
    return object;
}

JsonResult<Definition::RunDefaults> Definition::RunDefaults::fromJson(const QJsonValue &value,
                                                                      const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    RunDefaults defaults;
    defaults.mode = reader.enumeration<RunMode>(QStringLiteral("mode"));
    defaults.sessionReusePolicy
        = reader.enumeration<SessionReusePolicy>(QStringLiteral("sessionReusePolicy"));
    return reader.finish(std::move(defaults));
}

QJsonObject Definition::RunDefaults::toJson() const
{
    return {{QStringLiteral("mode"), toRawValue(mode)},
            {QStringLiteral("sessionReusePolicy"), toRawValue(sessionReusePolicy)}};
}

JsonResult<Definition::ModelEffortUpdatePolicy>
Definition::ModelEffortUpdatePolicy::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ModelEffortUpdatePolicy policy;
    policy.strategy = reader.enumeration<Strategy>(QStringLiteral("strategy"));
    policy.modelConfigOptionID = reader.optionalString(QStringLiteral("modelConfigOptionID"));
    policy.effortConfigOptionID = reader.optionalString(QStringLiteral("effortConfigOptionID"));
    return reader.finish(std::move(policy));
}

QJsonObject Definition::ModelEffortUpdatePolicy::toJson() const
{
    QJsonObject object{{QStringLiteral("strategy"), toRawValue(strategy)}};
    json::insertOptional(object, QStringLiteral("modelConfigOptionID"), modelConfigOptionID);
    json::insertOptional(object, QStringLiteral("effortConfigOptionID"), effortConfigOptionID);
    return object;
}

JsonResult<Definition::ValidationProbe>
Definition::ValidationProbe::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ValidationProbe probe;
    probe.prompt = reader.string(QStringLiteral("prompt"));
    probe.requiredReadOnlyMCPCapability
        = reader.optionalString(QStringLiteral("requiredReadOnlyMCPCapability"));
    probe.expectedResponseContains
        = reader.optionalString(QStringLiteral("expectedResponseContains"));
    return reader.finish(std::move(probe));
}

QJsonObject Definition::ValidationProbe::toJson() const
{
    QJsonObject object{{QStringLiteral("prompt"), prompt}};
    json::insertOptional(object, QStringLiteral("requiredReadOnlyMCPCapability"),
                         requiredReadOnlyMCPCapability);
    json::insertOptional(object, QStringLiteral("expectedResponseContains"),
                         expectedResponseContains);
    return object;
}

// MARK: the document

JsonResult<Definition> Definition::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    Definition definition;
    definition.id = reader.object<ACPProviderID>(QStringLiteral("id"));
    definition.displayName = reader.string(QStringLiteral("displayName"));
    definition.description = reader.optionalString(QStringLiteral("description"));
    definition.icon = reader.object<IconReference>(QStringLiteral("icon"));
    definition.urls = reader.object<URLMetadata>(QStringLiteral("urls"));
    definition.endpointModes
        = enumerationList<EndpointMode>(reader, QStringLiteral("endpointModes"));
    definition.binary = reader.optionalObject<BinaryDiscovery>(QStringLiteral("binary"));
    definition.launch = reader.optionalObject<LaunchTemplate>(QStringLiteral("launch"));
    definition.settings = reader.optionalList<SettingDefinition>(QStringLiteral("settings"))
                              .value_or(QList<SettingDefinition>());
    definition.mcp
        = reader.optionalObject<MCPTemplate>(QStringLiteral("mcp")).value_or(MCPTemplate());
    definition.authentication
        = reader.optionalObject<Authentication>(QStringLiteral("authentication"));
    definition.manifestSelection
        = reader.optionalObject<ManifestSelectionRule>(QStringLiteral("manifestSelection"))
              .value_or(ManifestSelectionRule());
    definition.runDefaults = reader.optionalObject<RunDefaults>(QStringLiteral("runDefaults"))
                                 .value_or(RunDefaults());
    definition.promptSteeringPolicy
        = reader.optionalEnumeration<PromptSteeringPolicy>(QStringLiteral("promptSteeringPolicy"))
              .value_or(PromptSteeringPolicy::immediate);
    definition.promptCancellationPolicy = reader
                                              .optionalEnumeration<PromptCancellationPolicy>(
                                                  QStringLiteral("promptCancellationPolicy"))
                                              .value_or(PromptCancellationPolicy::protocolCancel);
    definition.modelEffortUpdatePolicy
        = reader.optionalObject<ModelEffortUpdatePolicy>(QStringLiteral("modelEffortUpdatePolicy"))
              .value_or(ModelEffortUpdatePolicy::live());
    definition.thoughtStreamSupport
        = reader.optionalEnumeration<ThoughtStreamSupport>(QStringLiteral("thoughtStreamSupport"))
              .value_or(ThoughtStreamSupport::modelDependent);
    definition.validation = reader.optionalObject<ValidationProbe>(QStringLiteral("validation"));
    return reader.finish(std::move(definition));
}

QJsonObject Definition::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id.toJson()},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("icon"), icon.toJson()},
        {QStringLiteral("urls"), urls.toJson()},
        {QStringLiteral("endpointModes"), enumerationArray(endpointModes)},
        {QStringLiteral("settings"), json::toJsonValue(settings)},
        {QStringLiteral("mcp"), mcp.toJson()},
        {QStringLiteral("manifestSelection"), manifestSelection.toJson()},
        {QStringLiteral("runDefaults"), runDefaults.toJson()},
        {QStringLiteral("promptSteeringPolicy"), toRawValue(promptSteeringPolicy)},
        {QStringLiteral("promptCancellationPolicy"), toRawValue(promptCancellationPolicy)},
        {QStringLiteral("modelEffortUpdatePolicy"), modelEffortUpdatePolicy.toJson()},
        {QStringLiteral("thoughtStreamSupport"), toRawValue(thoughtStreamSupport)},
    };
    json::insertOptional(object, QStringLiteral("description"), description);
    json::insertOptional(object, QStringLiteral("binary"), binary);
    json::insertOptional(object, QStringLiteral("launch"), launch);
    json::insertOptional(object, QStringLiteral("authentication"), authentication);
    json::insertOptional(object, QStringLiteral("validation"), validation);
    return object;
}

} // namespace kestrune
