#include "backends/acp/acpproviderdefinition.h"

#include "core/jsonwriter.h"

namespace kestrune {

using Definition = ACPProviderDefinition;

namespace {

// A URL from its text; text that does not parse fails the read.
std::optional<QUrl> optionalURL(JsonReader &reader, const QString &key)
{
    const std::optional<QString> text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty())
        return url;
    reader.fail(key, JsonError::Kind::dataCorrupted, QStringLiteral("Invalid URL string."));
    return std::nullopt;
}

QUrl requiredURL(JsonReader &reader, const QString &key)
{
    if (!reader.contains(key) || reader.value(key).isNull()) {
        reader.fail(key, JsonError::Kind::missingKey,
                    QStringLiteral("No value associated with key"));
        return {};
    }
    return optionalURL(reader, key).value_or(QUrl());
}

QString urlText(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

void insertURL(QJsonObject &object, const QString &key, const std::optional<QUrl> &url)
{
    if (url)
        object.insert(key, urlText(*url));
}

QJsonObject stringMap(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

const QString kindKey = QStringLiteral("kind");

} // namespace

// MARK: icon, links, authentication, binary discovery

JsonResult<Definition::IconReference> Definition::IconReference::fromJson(const QJsonValue &value,
                                                                          const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    IconReference icon;
    icon.kind = reader.enumeration<Kind>(kindKey);
    if (reader.ok()) {
        switch (icon.kind) {
        case Kind::asset:
        case Kind::symbol:
            icon.name = reader.string(QStringLiteral("name"));
            break;
        case Kind::url:
            icon.url = requiredURL(reader, QStringLiteral("url"));
            break;
        case Kind::file:
            icon.path = reader.string(QStringLiteral("path"));
            break;
        }
    }
    return reader.finish(std::move(icon));
}

QJsonObject Definition::IconReference::toJson() const
{
    QJsonObject object{{kindKey, toRawValue(kind)}};
    switch (kind) {
    case Kind::asset:
    case Kind::symbol:
        object.insert(QStringLiteral("name"), name);
        break;
    case Kind::url:
        object.insert(QStringLiteral("url"), urlText(url));
        break;
    case Kind::file:
        object.insert(QStringLiteral("path"), path);
        break;
    }
    return object;
}

JsonResult<Definition::URLMetadata> Definition::URLMetadata::fromJson(const QJsonValue &value,
                                                                      const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    URLMetadata urls;
    urls.website = optionalURL(reader, QStringLiteral("website"));
    urls.docs = optionalURL(reader, QStringLiteral("docs"));
    urls.install = optionalURL(reader, QStringLiteral("install"));
    urls.support = optionalURL(reader, QStringLiteral("support"));
    return reader.finish(std::move(urls));
}

QJsonObject Definition::URLMetadata::toJson() const
{
    QJsonObject object;
    insertURL(object, QStringLiteral("website"), website);
    insertURL(object, QStringLiteral("docs"), docs);
    insertURL(object, QStringLiteral("install"), install);
    insertURL(object, QStringLiteral("support"), support);
    return object;
}

JsonResult<Definition::Authentication>
Definition::Authentication::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    Authentication authentication{reader.string(QStringLiteral("methodID"))};
    return reader.finish(std::move(authentication));
}

QJsonObject Definition::Authentication::toJson() const
{
    return {{QStringLiteral("methodID"), methodID}};
}

JsonResult<Definition::BinaryDiscovery>
Definition::BinaryDiscovery::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    BinaryDiscovery binary;
    binary.kind = reader.enumeration<Kind>(kindKey);
    if (reader.ok()) {
        switch (binary.kind) {
        case Kind::configuredPath:
            binary.settingKey = reader.string(QStringLiteral("settingKey"));
            break;
        case Kind::pathLookup:
            binary.names = reader.stringList(QStringLiteral("names"));
            break;
        case Kind::commonLocations:
            binary.paths = reader.stringList(QStringLiteral("paths"));
            break;
        }
    }
    return reader.finish(std::move(binary));
}

QJsonObject Definition::BinaryDiscovery::toJson() const
{
    QJsonObject object{{kindKey, toRawValue(kind)}};
    switch (kind) {
    case Kind::configuredPath:
        object.insert(QStringLiteral("settingKey"), settingKey);
        break;
    case Kind::pathLookup:
        object.insert(QStringLiteral("names"), json::toJsonValue(names));
        break;
    case Kind::commonLocations:
        object.insert(QStringLiteral("paths"), json::toJsonValue(paths));
        break;
    }
    return object;
}

// MARK: launch template

JsonResult<Definition::LaunchTemplate>
Definition::LaunchTemplate::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    LaunchTemplate launch;
    launch.executable = reader.enumeration<Executable>(QStringLiteral("executable"));
    launch.arguments = reader.stringList(QStringLiteral("arguments"));
    const std::optional<QMap<QString, QString>> environment
        = reader.optionalStringMap(QStringLiteral("environment"));
    if (!environment && reader.ok())
        reader.fail(QStringLiteral("environment"), JsonError::Kind::missingKey,
                    QStringLiteral("No value associated with key"));
    launch.environment = environment.value_or(QMap<QString, QString>());
    launch.workingDirectory
        = reader.enumeration<WorkingDirectory>(QStringLiteral("workingDirectory"));
    launch.startupTimeoutSeconds = reader.number(QStringLiteral("startupTimeoutSeconds"));
    launch.shutdownTimeoutSeconds = reader.number(QStringLiteral("shutdownTimeoutSeconds"));
    return reader.finish(std::move(launch));
}

QJsonObject Definition::LaunchTemplate::toJson() const
{
    return {{QStringLiteral("executable"), toRawValue(executable)},
            {QStringLiteral("arguments"), json::toJsonValue(arguments)},
            {QStringLiteral("environment"), stringMap(environment)},
            {QStringLiteral("workingDirectory"), toRawValue(workingDirectory)},
            {QStringLiteral("startupTimeoutSeconds"), startupTimeoutSeconds},
            {QStringLiteral("shutdownTimeoutSeconds"), shutdownTimeoutSeconds}};
}

// MARK: settings

JsonResult<Definition::SettingValue> Definition::SettingValue::fromJson(const QJsonValue &value,
                                                                        const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    SettingValue setting;
    setting.kind = reader.enumeration<Kind>(kindKey);
    const QString valueKey = QStringLiteral("value");
    if (reader.ok()) {
        switch (setting.kind) {
        case Kind::string:
            setting.string = reader.string(valueKey);
            break;
        case Kind::integer:
            setting.integer = reader.integer(valueKey);
            break;
        case Kind::double_:
            setting.number = reader.number(valueKey);
            break;
        case Kind::boolean:
            setting.boolean = reader.boolean(valueKey);
            break;
        }
    }
    return reader.finish(std::move(setting));
}

QJsonObject Definition::SettingValue::toJson() const
{
    QJsonValue payload;
    switch (kind) {
    case Kind::string:
        payload = string;
        break;
    case Kind::integer:
        payload = integer;
        break;
    case Kind::double_:
        payload = number;
        break;
    case Kind::boolean:
        payload = boolean;
        break;
    }
    return {{kindKey, toRawValue(kind)}, {QStringLiteral("value"), payload}};
}

JsonResult<Definition::SettingOption> Definition::SettingOption::fromJson(const QJsonValue &value,
                                                                          const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    SettingOption option;
    option.value = reader.object<SettingValue>(QStringLiteral("value"));
    option.label = reader.string(QStringLiteral("label"));
    return reader.finish(std::move(option));
}

QJsonObject Definition::SettingOption::toJson() const
{
    return {{QStringLiteral("value"), value.toJson()}, {QStringLiteral("label"), label}};
}

JsonResult<Definition::ValidationRule>
Definition::ValidationRule::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    ValidationRule rule;
    rule.pattern = reader.optionalString(QStringLiteral("pattern"));
    rule.minimum = reader.optionalNumber(QStringLiteral("minimum"));
    rule.maximum = reader.optionalNumber(QStringLiteral("maximum"));
    rule.allowedValues = reader.list<SettingValue>(QStringLiteral("allowedValues"));
    return reader.finish(std::move(rule));
}

QJsonObject Definition::ValidationRule::toJson() const
{
    QJsonObject object;
    json::insertOptional(object, QStringLiteral("pattern"), pattern);
    json::insertOptional(object, QStringLiteral("minimum"), minimum);
    json::insertOptional(object, QStringLiteral("maximum"), maximum);
    object.insert(QStringLiteral("allowedValues"), json::toJsonValue(allowedValues));
    return object;
}

JsonResult<Definition::SettingDefinition>
Definition::SettingDefinition::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    SettingDefinition setting;
    setting.key = reader.string(QStringLiteral("key"));
    setting.label = reader.string(QStringLiteral("label"));
    setting.type = reader.enumeration<ValueType>(QStringLiteral("type"));
    setting.defaultValue = reader.optionalObject<SettingValue>(QStringLiteral("defaultValue"));
    setting.options = reader.list<SettingOption>(QStringLiteral("options"));
    setting.required = reader.boolean(QStringLiteral("required"));
    setting.validation = reader.optionalObject<ValidationRule>(QStringLiteral("validation"));
    setting.isAdvanced = reader.boolean(QStringLiteral("isAdvanced"));
    setting.isSecret = reader.boolean(QStringLiteral("isSecret"));
    return reader.finish(std::move(setting));
}

QJsonObject Definition::SettingDefinition::toJson() const
{
    QJsonObject object{{QStringLiteral("key"), key},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("type"), toRawValue(type)},
                       {QStringLiteral("options"), json::toJsonValue(options)},
                       {QStringLiteral("required"), required},
                       {QStringLiteral("isAdvanced"), isAdvanced},
                       {QStringLiteral("isSecret"), isSecret}};
    json::insertOptional(object, QStringLiteral("defaultValue"), defaultValue);
    json::insertOptional(object, QStringLiteral("validation"), validation);
    return object;
}

} // namespace kestrune
