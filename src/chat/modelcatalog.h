#pragma once

#include "agent/effortlevel.h"
#include "agent/runtime/agentbackend.h"
#include "core/jsonreader.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// The vendor's provider and model catalog: for each agent tool, its provider, models, effort
// levels, role defaults and chat slash commands. Immutable values, read from any thread; reading
// is strict (a wrong type or a missing required key anywhere fails the whole document, a null
// optional counts as missing, unknown keys are ignored), and writing leaves absent optionals out.
struct ModelCatalog
{
    struct Pricing
    {
        std::optional<double> inputPerMTokUSD;
        std::optional<double> outputPerMTokUSD;

        static JsonResult<Pricing> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Pricing &) const = default;
    };

    struct Effort
    {
        QStringList supported;
        std::optional<QString> defaultLevel; // key "default"

        // The effort levels of the ids in `supported`, in order, with "Auto" first if asked.
        QList<EffortLevel> supportedLevels(bool includeAuto) const;
        // "Auto" when it is offered; else the model's default or the medium concrete level.
        std::optional<EffortLevel> defaultEffortLevel(bool includeAuto) const;
        // How one effort id is presented: the known ids by name, others spelled from the id.
        static EffortLevel level(const QString &id);
        static const EffortLevel &autoLevel();

        static JsonResult<Effort> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Effort &) const = default;
    };

    struct Thinking
    {
        std::optional<QStringList> supportedModes;
        std::optional<QString> defaultMode;
        std::optional<bool> supportsBudgetTokens;

        static JsonResult<Thinking> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Thinking &) const = default;
    };

    struct SlashCommands
    {
        struct Command
        {
            QString name;
            std::optional<QString> description;

            static JsonResult<Command> fromJson(const QJsonValue &value, const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const Command &) const = default;
        };

        QList<Command> commands;
        bool includeInstalledCommands = false;

        QStringList allowed() const;
        // Compared case-insensitively in the user's locale.
        std::optional<Command> command(const QString &name) const;

        // Older documents list bare names under "allowed"; "commands" wins when present.
        static JsonResult<SlashCommands> fromJson(const QJsonValue &value,
                                                  const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const SlashCommands &) const = default;
    };

    struct Model
    {
        struct Watchdog
        {
            std::optional<qint64> silenceThresholdSeconds;
            std::optional<qint64> repetitionNgramSize;
            std::optional<qint64> repetitionThreshold;
            std::optional<qint64> repetitionWindowCharacters;
            std::optional<qint64> graceWindowSeconds;
            std::optional<qint64> maxToolCallSeconds;
            std::optional<QMap<QString, Watchdog>> byEffort;

            static JsonResult<Watchdog> fromJson(const QJsonValue &value,
                                                 const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const Watchdog &) const = default;
        };

        QString id;
        QString displayName;
        std::optional<QString> description;
        std::optional<QString> family;
        std::optional<QString> tier;
        std::optional<qint64> contextWindow;
        std::optional<qint64> maxOutputTokens;
        std::optional<QString> releasedAt;
        bool deprecated = false;
        bool enabled = true;
        bool recommended = false;
        std::optional<Pricing> pricing;
        QStringList capabilities;
        std::optional<Effort> effort;
        std::optional<Thinking> thinking;
        std::optional<Watchdog> watchdog;

        // This refreshed model with what it lacks taken from `older`.
        Model mergingMissingFields(const Model &older) const;

        static JsonResult<Model> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Model &) const = default;
    };

    struct Provider
    {
        struct CLIRelease
        {
            QString latestVersion;

            static JsonResult<CLIRelease> fromJson(const QJsonValue &value,
                                                   const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const CLIRelease &) const = default;
        };

        struct AgentDefaults
        {
            struct RoleDefault
            {
                std::optional<QString> model;
                std::optional<QString> match; // glob over model ids; the newest match wins
                std::optional<QString> effort;

                static JsonResult<RoleDefault> fromJson(const QJsonValue &value,
                                                        const QString &path = {});
                QJsonObject toJson() const;
                bool operator==(const RoleDefault &) const = default;
            };

            std::optional<RoleDefault> default_; // key "default"
            std::optional<RoleDefault> planning;
            std::optional<RoleDefault> utility;

            const std::optional<RoleDefault> &forRole(AgentRole role) const;

            static JsonResult<AgentDefaults> fromJson(const QJsonValue &value,
                                                      const QString &path = {});
            QJsonObject toJson() const;
            bool operator==(const AgentDefaults &) const = default;
        };

        QString id;
        QString displayName;
        QString cli;
        std::optional<CLIRelease> cliRelease;
        std::optional<QString> apiBase;
        std::optional<QString> docsURL;
        std::optional<QString> defaultModel;
        std::optional<QMap<QString, QString>> aliases;
        std::optional<SlashCommands> slashCommands;
        std::optional<AgentDefaults> agentDefaults;
        std::optional<AgentDefaults> agentDefaultRules; // wins over agentDefaults per role
        QList<Model> models;

        std::optional<Model> modelWithID(const QString &id) const;
        // The model of that id, else of the alias of that name (one step only).
        std::optional<Model> modelWithIDOrAlias(const QString &idOrAlias) const;
        // The first model flagged recommended, else the first model.
        std::optional<Model> recommendedModel() const;
        // The role's entry of agentDefaultRules when there is one, else of agentDefaults.
        std::optional<AgentDefaults::RoleDefault> roleDefault(AgentRole role) const;

        Provider mergingMissingFields(const Provider &older) const;

        static JsonResult<Provider> fromJson(const QJsonValue &value, const QString &path = {});
        QJsonObject toJson() const;
        bool operator==(const Provider &) const = default;
    };

    qint64 schemaVersion = 0;
    std::optional<QString> updatedAt;
    QList<Provider> providers;

    std::optional<Provider> providerWithID(const QString &id) const;
    std::optional<Provider> providerWithCLI(const QString &cli) const;

    // Whether this document's date is strictly earlier than the baseline's; a document or a
    // baseline without a readable date is never older.
    bool isOlder(const ModelCatalog &baseline) const;
    // This refreshed catalog with what it lacks taken from `older`: providers only `older` has
    // stay, models only `older` has go (unless the refreshed provider lists none).
    ModelCatalog mergingMissingFields(const ModelCatalog &older) const;
    // An internet date-time to the second ("2026-05-01T00:00:00Z") or a bare day (midnight UTC).
    static std::optional<QDateTime> timestamp(const std::optional<QString> &text);

    static JsonResult<ModelCatalog> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const ModelCatalog &) const = default;
};

} // namespace kestrune
