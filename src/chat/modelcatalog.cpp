#include "chat/modelcatalog.h"

#include "core/graphemes.h"
#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>

namespace kestrune {

using json::insertOptional;

static QString key(const char16_t *text)
{
    return QString::fromUtf16(text);
}

template<typename T>
static std::optional<T> firstWith(const QList<T> &items, QString T::*field,
                                  const QString &value)
{
    for (const T &item : items) {
        if (item.*field == value)
            return item;
    }
    return std::nullopt;
}

template<typename T>
static std::optional<T> orElse(const std::optional<T> &preferred, const std::optional<T> &other)
{
    return preferred ? preferred : other;
}

// ---- Pricing, thinking, effort

JsonResult<ModelCatalog::Pricing> ModelCatalog::Pricing::fromJson(const QJsonValue &value,
                                                                   const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Pricing pricing;
    pricing.inputPerMTokUSD = r.optionalNumber(key(u"input_per_mtok_usd"));
    pricing.outputPerMTokUSD = r.optionalNumber(key(u"output_per_mtok_usd"));
    return r.finish(std::move(pricing));
}

QJsonObject ModelCatalog::Pricing::toJson() const
{
    QJsonObject object;
    insertOptional(object, key(u"input_per_mtok_usd"), inputPerMTokUSD);
    insertOptional(object, key(u"output_per_mtok_usd"), outputPerMTokUSD);
    return object;
}

JsonResult<ModelCatalog::Thinking> ModelCatalog::Thinking::fromJson(const QJsonValue &value,
                                                                     const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Thinking thinking;
    thinking.supportedModes = r.optionalStringList(key(u"supported_modes"));
    thinking.defaultMode = r.optionalString(key(u"default_mode"));
    thinking.supportsBudgetTokens = r.optionalBoolean(key(u"supports_budget_tokens"));
    return r.finish(std::move(thinking));
}

QJsonObject ModelCatalog::Thinking::toJson() const
{
    QJsonObject object;
    insertOptional(object, key(u"supported_modes"), supportedModes);
    insertOptional(object, key(u"default_mode"), defaultMode);
    insertOptional(object, key(u"supports_budget_tokens"), supportsBudgetTokens);
    return object;
}

QList<EffortLevel> ModelCatalog::Effort::supportedLevels(bool includeAuto) const
{
    QList<EffortLevel> levels;
    if (includeAuto)
        levels.append(autoLevel());
    for (const QString &id : supported)
        levels.append(level(id));
    return levels;
}

std::optional<EffortLevel> ModelCatalog::Effort::defaultEffortLevel(bool includeAuto) const
{
    if (includeAuto)
        return autoLevel();
    return EffortLevel::preferredDefault(supportedLevels(false), defaultLevel);
}

EffortLevel ModelCatalog::Effort::level(const QString &id)
{
    static constexpr std::array<std::array<const char16_t *, 3>, 7> known{{
        {u"none", u"Standard", u"Standard reasoning"},
        {u"minimal", u"Minimal", u"Minimum reasoning for fastest responses"},
        {u"low", u"Low", u"Fast responses with lighter reasoning"},
        {u"medium", u"Medium", u"Balanced speed and reasoning depth"},
        {u"high", u"High", u"Deep reasoning for complex tasks"},
        {u"xhigh", u"X-High", u"Extra deep reasoning for agentic work"},
        {u"max", u"Max", u"Maximum reasoning depth"},
    }};
    for (const auto &[knownID, displayName, subtitle] : known) {
        if (id == QStringView(knownID))
            return {id, key(displayName), key(subtitle), id};
    }
    QStringList words;
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    for (const QString &piece : id.split(separators, Qt::SkipEmptyParts))
        words.append(Graphemes::prefix(piece, 1).toUpper() + Graphemes::droppingFirst(piece, 1));
    return {id, words.join(u' '), id, id};
}

const EffortLevel &ModelCatalog::Effort::autoLevel()
{
    static const EffortLevel level{QStringLiteral("auto"), QStringLiteral("Auto"),
                                   QStringLiteral("Let the model decide"), std::nullopt};
    return level;
}

JsonResult<ModelCatalog::Effort> ModelCatalog::Effort::fromJson(const QJsonValue &value,
                                                                 const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Effort effort;
    effort.supported = r.stringList(key(u"supported"));
    effort.defaultLevel = r.optionalString(key(u"default"));
    return r.finish(std::move(effort));
}

QJsonObject ModelCatalog::Effort::toJson() const
{
    QJsonObject object{{key(u"supported"), json::toJsonValue(supported)}};
    insertOptional(object, key(u"default"), defaultLevel);
    return object;
}

// ---- Slash commands

JsonResult<ModelCatalog::SlashCommands::Command>
ModelCatalog::SlashCommands::Command::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Command command;
    command.name = r.string(key(u"name"));
    command.description = r.optionalString(key(u"description"));
    return r.finish(std::move(command));
}

QJsonObject ModelCatalog::SlashCommands::Command::toJson() const
{
    QJsonObject object{{key(u"name"), name}};
    insertOptional(object, key(u"description"), description);
    return object;
}

QStringList ModelCatalog::SlashCommands::allowed() const
{
    QStringList names;
    for (const Command &command : commands)
        names.append(command.name);
    return names;
}

std::optional<ModelCatalog::SlashCommands::Command>
ModelCatalog::SlashCommands::command(const QString &name) const
{
    const QLocale locale;
    const QString folded = locale.toLower(name);
    for (const Command &command : commands) {
        if (locale.toLower(command.name) == folded)
            return command;
    }
    return std::nullopt;
}

JsonResult<ModelCatalog::SlashCommands>
ModelCatalog::SlashCommands::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    SlashCommands slash;
    if (auto commands = r.optionalList<Command>(key(u"commands"))) {
        slash.commands = std::move(*commands);
    } else if (const auto allowed = r.optionalStringList(key(u"allowed"))) {
        for (const QString &name : *allowed)
            slash.commands.append({name, std::nullopt});
    }
    slash.includeInstalledCommands
        = r.optionalBoolean(key(u"include_installed_commands")).value_or(false);
    return r.finish(std::move(slash));
}

QJsonObject ModelCatalog::SlashCommands::toJson() const
{
    return {{key(u"commands"), json::toJsonValue(commands)},
            {key(u"include_installed_commands"), includeInstalledCommands}};
}

// ---- Models

JsonResult<ModelCatalog::Model::Watchdog>
ModelCatalog::Model::Watchdog::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Watchdog watchdog;
    watchdog.silenceThresholdSeconds = r.optionalInteger(key(u"silence_threshold_s"));
    watchdog.repetitionNgramSize = r.optionalInteger(key(u"repetition_ngram_size"));
    watchdog.repetitionThreshold = r.optionalInteger(key(u"repetition_threshold"));
    watchdog.repetitionWindowCharacters
        = r.optionalInteger(key(u"repetition_window_characters"));
    watchdog.graceWindowSeconds = r.optionalInteger(key(u"grace_window_s"));
    watchdog.maxToolCallSeconds = r.optionalInteger(key(u"max_tool_call_s"));
    watchdog.byEffort = r.optionalMap<Watchdog>(key(u"by_effort"));
    return r.finish(std::move(watchdog));
}

QJsonObject ModelCatalog::Model::Watchdog::toJson() const
{
    QJsonObject object;
    insertOptional(object, key(u"silence_threshold_s"), silenceThresholdSeconds);
    insertOptional(object, key(u"repetition_ngram_size"), repetitionNgramSize);
    insertOptional(object, key(u"repetition_threshold"), repetitionThreshold);
    insertOptional(object, key(u"repetition_window_characters"), repetitionWindowCharacters);
    insertOptional(object, key(u"grace_window_s"), graceWindowSeconds);
    insertOptional(object, key(u"max_tool_call_s"), maxToolCallSeconds);
    if (byEffort) {
        QJsonObject levels;
        for (auto it = byEffort->cbegin(); it != byEffort->cend(); ++it)
            levels.insert(it.key(), it.value().toJson());
        object.insert(key(u"by_effort"), levels);
    }
    return object;
}

JsonResult<ModelCatalog::Model> ModelCatalog::Model::fromJson(const QJsonValue &value,
                                                               const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Model model;
    model.id = r.string(key(u"id"));
    model.displayName = r.string(key(u"display_name"));
    model.description = r.optionalString(key(u"description"));
    model.family = r.optionalString(key(u"family"));
    model.tier = r.optionalString(key(u"tier"));
    model.contextWindow = r.optionalInteger(key(u"context_window"));
    model.maxOutputTokens = r.optionalInteger(key(u"max_output_tokens"));
    model.releasedAt = r.optionalString(key(u"released_at"));
    model.deprecated = r.optionalBoolean(key(u"deprecated")).value_or(false);
    model.enabled = r.optionalBoolean(key(u"enabled")).value_or(true);
    model.recommended = r.optionalBoolean(key(u"recommended")).value_or(false);
    model.pricing = r.optionalObject<Pricing>(key(u"pricing"));
    model.capabilities = r.optionalStringList(key(u"capabilities")).value_or(QStringList());
    model.effort = r.optionalObject<Effort>(key(u"effort"));
    model.thinking = r.optionalObject<Thinking>(key(u"thinking"));
    model.watchdog = r.optionalObject<Watchdog>(key(u"watchdog"));
    return r.finish(std::move(model));
}

QJsonObject ModelCatalog::Model::toJson() const
{
    QJsonObject object{
        {key(u"id"), id},
        {key(u"display_name"), displayName},
        {key(u"deprecated"), deprecated},
        {key(u"enabled"), enabled},
        {key(u"recommended"), recommended},
        {key(u"capabilities"), json::toJsonValue(capabilities)},
    };
    insertOptional(object, key(u"description"), description);
    insertOptional(object, key(u"family"), family);
    insertOptional(object, key(u"tier"), tier);
    insertOptional(object, key(u"context_window"), contextWindow);
    insertOptional(object, key(u"max_output_tokens"), maxOutputTokens);
    insertOptional(object, key(u"released_at"), releasedAt);
    insertOptional(object, key(u"pricing"), pricing);
    insertOptional(object, key(u"effort"), effort);
    insertOptional(object, key(u"thinking"), thinking);
    insertOptional(object, key(u"watchdog"), watchdog);
    return object;
}

ModelCatalog::Model ModelCatalog::Model::mergingMissingFields(const Model &older) const
{
    Model merged = *this;
    merged.description = orElse(description, older.description);
    merged.family = orElse(family, older.family);
    merged.tier = orElse(tier, older.tier);
    merged.contextWindow = orElse(contextWindow, older.contextWindow);
    merged.maxOutputTokens = orElse(maxOutputTokens, older.maxOutputTokens);
    merged.releasedAt = orElse(releasedAt, older.releasedAt);
    merged.pricing = orElse(pricing, older.pricing);
    merged.effort = orElse(effort, older.effort);
    merged.thinking = orElse(thinking, older.thinking);
    merged.watchdog = orElse(watchdog, older.watchdog);
    if (capabilities.isEmpty())
        merged.capabilities = older.capabilities;
    return merged;
}

// ---- Providers

JsonResult<ModelCatalog::Provider::CLIRelease>
ModelCatalog::Provider::CLIRelease::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    CLIRelease release;
    release.latestVersion = r.string(key(u"latest_version"));
    return r.finish(std::move(release));
}

QJsonObject ModelCatalog::Provider::CLIRelease::toJson() const
{
    return {{key(u"latest_version"), latestVersion}};
}

JsonResult<ModelCatalog::Provider::AgentDefaults::RoleDefault>
ModelCatalog::Provider::AgentDefaults::RoleDefault::fromJson(const QJsonValue &value,
                                                             const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    RoleDefault role;
    role.model = r.optionalString(key(u"model"));
    role.match = r.optionalString(key(u"match"));
    role.effort = r.optionalString(key(u"effort"));
    return r.finish(std::move(role));
}

QJsonObject ModelCatalog::Provider::AgentDefaults::RoleDefault::toJson() const
{
    QJsonObject object;
    insertOptional(object, key(u"model"), model);
    insertOptional(object, key(u"match"), match);
    insertOptional(object, key(u"effort"), effort);
    return object;
}

const std::optional<ModelCatalog::Provider::AgentDefaults::RoleDefault> &
ModelCatalog::Provider::AgentDefaults::forRole(AgentRole role) const
{
    switch (role) {
    case AgentRole::planning: return planning;
    case AgentRole::utility: return utility;
    case AgentRole::default_: break;
    }
    return default_;
}

JsonResult<ModelCatalog::Provider::AgentDefaults>
ModelCatalog::Provider::AgentDefaults::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentDefaults defaults;
    defaults.default_ = r.optionalObject<RoleDefault>(key(u"default"));
    defaults.planning = r.optionalObject<RoleDefault>(key(u"planning"));
    defaults.utility = r.optionalObject<RoleDefault>(key(u"utility"));
    return r.finish(std::move(defaults));
}

QJsonObject ModelCatalog::Provider::AgentDefaults::toJson() const
{
    QJsonObject object;
    insertOptional(object, key(u"default"), default_);
    insertOptional(object, key(u"planning"), planning);
    insertOptional(object, key(u"utility"), utility);
    return object;
}

std::optional<ModelCatalog::Model> ModelCatalog::Provider::modelWithID(const QString &id) const
{
    return firstWith(models, &Model::id, id);
}

std::optional<ModelCatalog::Model>
ModelCatalog::Provider::modelWithIDOrAlias(const QString &idOrAlias) const
{
    if (auto model = modelWithID(idOrAlias))
        return model;
    if (!aliases)
        return std::nullopt;
    const auto alias = aliases->constFind(idOrAlias);
    if (alias == aliases->cend())
        return std::nullopt;
    return modelWithID(*alias);
}

std::optional<ModelCatalog::Model> ModelCatalog::Provider::recommendedModel() const
{
    for (const Model &model : models) {
        if (model.recommended)
            return model;
    }
    if (models.isEmpty())
        return std::nullopt;
    return models.front();
}

std::optional<ModelCatalog::Provider::AgentDefaults::RoleDefault>
ModelCatalog::Provider::roleDefault(AgentRole role) const
{
    if (agentDefaultRules && agentDefaultRules->forRole(role))
        return agentDefaultRules->forRole(role);
    if (agentDefaults)
        return agentDefaults->forRole(role);
    return std::nullopt;
}

ModelCatalog::Provider ModelCatalog::Provider::mergingMissingFields(const Provider &older) const
{
    Provider merged = *this;
    merged.cliRelease = orElse(cliRelease, older.cliRelease);
    merged.apiBase = orElse(apiBase, older.apiBase);
    merged.docsURL = orElse(docsURL, older.docsURL);
    merged.defaultModel = orElse(defaultModel, older.defaultModel);
    merged.aliases = orElse(aliases, older.aliases);
    merged.slashCommands = orElse(slashCommands, older.slashCommands);
    merged.agentDefaults = orElse(agentDefaults, older.agentDefaults);
    merged.agentDefaultRules = orElse(agentDefaultRules, older.agentDefaultRules);
    if (models.isEmpty()) {
        merged.models = older.models;
        return merged;
    }
    for (Model &model : merged.models) {
        if (const auto previous = older.modelWithID(model.id))
            model = model.mergingMissingFields(*previous);
    }
    return merged;
}

JsonResult<ModelCatalog::Provider> ModelCatalog::Provider::fromJson(const QJsonValue &value,
                                                                     const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    Provider provider;
    provider.id = r.string(key(u"id"));
    provider.displayName = r.string(key(u"display_name"));
    provider.cli = r.string(key(u"cli"));
    provider.cliRelease = r.optionalObject<CLIRelease>(key(u"cli_release"));
    provider.apiBase = r.optionalString(key(u"api_base"));
    provider.docsURL = r.optionalString(key(u"docs_url"));
    provider.defaultModel = r.optionalString(key(u"default_model"));
    provider.aliases = r.optionalStringMap(key(u"aliases"));
    provider.slashCommands = r.optionalObject<SlashCommands>(key(u"slash_commands"));
    provider.agentDefaults = r.optionalObject<AgentDefaults>(key(u"agent_defaults"));
    provider.agentDefaultRules = r.optionalObject<AgentDefaults>(key(u"agent_default_rules"));
    provider.models = r.list<Model>(key(u"models"));
    return r.finish(std::move(provider));
}

QJsonObject ModelCatalog::Provider::toJson() const
{
    QJsonObject object{
        {key(u"id"), id},
        {key(u"display_name"), displayName},
        {key(u"cli"), cli},
        {key(u"models"), json::toJsonValue(models)},
    };
    insertOptional(object, key(u"cli_release"), cliRelease);
    insertOptional(object, key(u"api_base"), apiBase);
    insertOptional(object, key(u"docs_url"), docsURL);
    insertOptional(object, key(u"default_model"), defaultModel);
    if (aliases) {
        QJsonObject names;
        for (auto it = aliases->cbegin(); it != aliases->cend(); ++it)
            names.insert(it.key(), it.value());
        object.insert(key(u"aliases"), names);
    }
    insertOptional(object, key(u"slash_commands"), slashCommands);
    insertOptional(object, key(u"agent_defaults"), agentDefaults);
    insertOptional(object, key(u"agent_default_rules"), agentDefaultRules);
    return object;
}

// ---- The catalog

std::optional<ModelCatalog::Provider> ModelCatalog::providerWithID(const QString &id) const
{
    return firstWith(providers, &Provider::id, id);
}

std::optional<ModelCatalog::Provider> ModelCatalog::providerWithCLI(const QString &cli) const
{
    return firstWith(providers, &Provider::cli, cli);
}

std::optional<QDateTime> ModelCatalog::timestamp(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    if (auto date = ISO8601Coding::dateWithoutFraction(*text))
        return date;
    const QDate day = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

bool ModelCatalog::isOlder(const ModelCatalog &baseline) const
{
    const auto date = timestamp(updatedAt);
    const auto baselineDate = timestamp(baseline.updatedAt);
    return date && baselineDate && *date < *baselineDate;
}

ModelCatalog ModelCatalog::mergingMissingFields(const ModelCatalog &older) const
{
    ModelCatalog merged = *this;
    merged.schemaVersion = std::max(schemaVersion, older.schemaVersion);
    merged.updatedAt = orElse(updatedAt, older.updatedAt);
    for (Provider &provider : merged.providers) {
        if (const auto previous = older.providerWithID(provider.id))
            provider = provider.mergingMissingFields(*previous);
    }
    for (const Provider &provider : older.providers) {
        if (!providerWithID(provider.id))
            merged.providers.append(provider);
    }
    return merged;
}

JsonResult<ModelCatalog> ModelCatalog::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    ModelCatalog catalog;
    catalog.schemaVersion = r.integer(key(u"schema_version"));
    catalog.updatedAt = r.optionalString(key(u"updated_at"));
    catalog.providers = r.list<Provider>(key(u"providers"));
    return r.finish(std::move(catalog));
}

QJsonObject ModelCatalog::toJson() const
{
    QJsonObject object{
        {key(u"schema_version"), schemaVersion},
        {key(u"providers"), json::toJsonValue(providers)},
    };
    insertOptional(object, key(u"updated_at"), updatedAt);
    return object;
}

} // namespace kestrune
