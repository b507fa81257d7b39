// The models and effort levels the backend offers: from the installed tool's own list, the
// product's model catalog and, without either, a built-in table.
#include "backends/claude/claudebackend.h"

#include "agent/runtime/agentbinaryresolver.h"
#include "chat/agentdefaultresolver.h"
#include "chat/modelcatalogservice.h"

#include <QProcessEnvironment>

namespace kestrune {

static const QList<ModelOption> &builtinModels()
{
    static const QList<ModelOption> models{
        {QStringLiteral("claude-opus-4-7"), QStringLiteral("Opus 4.7"),
         QStringLiteral("Most capable for complex work"), true},
        {QStringLiteral("claude-opus-4-6"), QStringLiteral("Opus 4.6"),
         QStringLiteral("Most capable for complex work"), false},
        {QStringLiteral("claude-sonnet-4-6"), QStringLiteral("Sonnet 4.6"),
         QStringLiteral("Best for everyday tasks"), false},
        {QStringLiteral("claude-haiku-4-5"), QStringLiteral("Haiku 4.5"),
         QStringLiteral("Fastest for quick answers"), false}};
    return models;
}

static QList<EffortLevel> levels(const QStringList &ids)
{
    QList<EffortLevel> levels;
    for (const QString &id : ids)
        levels.append(ModelCatalog::Effort::level(id));
    return levels;
}

static QList<EffortLevel> builtinLevels()
{
    return levels({QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")});
}

static std::optional<QString> subtitleForTier(const std::optional<QString> &tier)
{
    if (tier == u"flagship")
        return QStringLiteral("Most capable for complex work");
    if (tier == u"balanced")
        return QStringLiteral("Best for everyday tasks");
    if (tier == u"fast")
        return QStringLiteral("Fastest for quick answers");
    return std::nullopt;
}

static ModelOption option(const ModelCatalog::Model &model)
{
    return ModelOption{model.id, model.displayName,
                       subtitleForTier(model.tier).value_or(QStringLiteral("Model ") + model.displayName),
                       model.recommended};
}

// The provider's model of that id or alias, else its recommended model.
static std::optional<ModelCatalog::Model> resolveModel(const std::optional<QString> &model,
                                                       const ModelCatalog::Provider &provider)
{
    if (model) {
        if (std::optional<ModelCatalog::Model> found = provider.modelWithIDOrAlias(*model))
            return found;
    }
    return provider.recommendedModel();
}

std::optional<ModelCatalog> ClaudeBackend::currentCatalog() const
{
    if (m_injectedCatalog)
        return m_injectedCatalog;
    if (m_catalogProvider) {
        if (std::optional<ModelCatalog> provided = m_catalogProvider())
            return provided;
    }
    return ModelCatalogService::shared().current();
}

std::optional<ModelCatalog::Provider> ClaudeBackend::catalogProvider() const
{
    const std::optional<ModelCatalog> catalog = currentCatalog();
    return catalog ? catalog->providerWithID(QStringLiteral("anthropic")) : std::nullopt;
}

std::optional<ClaudeCLIModelInfo> ClaudeBackend::cliModel(const std::optional<QString> &model) const
{
    const std::optional<QList<ClaudeCLIModelInfo>> cached = m_modelCache->cachedModels();
    if (!cached || cached->isEmpty())
        return std::nullopt;
    const std::optional<ModelCatalog::Provider> provider = catalogProvider();
    QString lookup;
    if (model) {
        const std::optional<ModelCatalog::Model> known
            = provider ? provider->modelWithIDOrAlias(*model) : std::nullopt;
        lookup = known ? known->id : ClaudeModelID::withoutBracketSuffix(*model);
    } else {
        const std::optional<ModelCatalog::Model> recommended
            = provider ? provider->recommendedModel() : std::nullopt;
        if (!recommended)
            return std::nullopt;
        lookup = recommended->id;
    }
    for (const ClaudeCLIModelInfo &entry : *cached) {
        if (entry.id == lookup)
            return entry;
    }
    return std::nullopt;
}

QList<EffortLevel> ClaudeBackend::supportedEffortLevels(const std::optional<QString> &model) const
{
    if (const std::optional<ClaudeCLIModelInfo> entry = cliModel(model))
        return levels(entry->supportedEffortLevels.value_or(QStringList()));
    const std::optional<ModelCatalog> catalog = currentCatalog();
    const std::optional<ModelCatalog::Provider> provider
        = catalog ? catalog->providerWithID(QStringLiteral("anthropic")) : std::nullopt;
    if (!provider)
        return builtinLevels();
    const std::optional<ModelCatalog::Model> resolved = resolveModel(model, *provider);
    if (!resolved || !resolved->effort || resolved->effort->supported.isEmpty())
        return {};
    return resolved->effort->supportedLevels(false);
}

std::optional<EffortLevel> ClaudeBackend::defaultEffortLevel(const std::optional<QString> &model) const
{
    const std::optional<ModelCatalog::Provider> provider = catalogProvider();
    if (const std::optional<ClaudeCLIModelInfo> entry = cliModel(model)) {
        const QList<EffortLevel> offered = levels(entry->supportedEffortLevels.value_or(QStringList()));
        if (offered.isEmpty())
            return std::nullopt;
        std::optional<ModelCatalog::Model> catalogModel;
        if (provider)
            catalogModel = model ? provider->modelWithIDOrAlias(*model) : provider->recommendedModel();
        const std::optional<QString> explicitID
            = catalogModel && catalogModel->effort ? catalogModel->effort->defaultLevel : std::nullopt;
        return EffortLevel::preferredDefault(offered, explicitID);
    }
    if (!provider)
        return ModelCatalog::Effort::level(QStringLiteral("medium"));
    const std::optional<ModelCatalog::Model> resolved = resolveModel(model, *provider);
    if (!resolved || !resolved->effort || resolved->effort->supported.isEmpty())
        return std::nullopt;
    return EffortLevel::preferredDefault(resolved->effort->supportedLevels(false),
                                         resolved->effort->defaultLevel);
}

bool ClaudeBackend::supportsOneMillionContext(const QString &model) const
{
    const std::optional<ModelCatalog::Provider> provider = catalogProvider();
    if (!provider)
        return false;
    const std::optional<ModelCatalog::Model> found
        = provider->modelWithIDOrAlias(ClaudeModelID::withoutBracketSuffix(model));
    return found && found->capabilities.contains(QStringLiteral("1m_context"));
}

QList<ModelOption> ClaudeBackend::availableModels() const
{
    const std::optional<ModelCatalog::Provider> provider = catalogProvider();
    QList<ModelCatalog::Model> enabled;
    if (provider) {
        for (const ModelCatalog::Model &model : provider->models) {
            if (model.enabled)
                enabled.append(model);
        }
    }
    const std::optional<QList<ClaudeCLIModelInfo>> cached = m_modelCache->cachedModels();
    if (cached && !cached->isEmpty()) {
        QSet<QString> reported;
        for (const ClaudeCLIModelInfo &entry : *cached) {
            const std::optional<ModelCatalog::Model> known
                = provider ? provider->modelWithIDOrAlias(entry.id) : std::nullopt;
            reported.insert(known ? known->id : entry.id);
        }
        QList<ModelOption> options;
        for (const ModelCatalog::Model &model : std::as_const(enabled)) {
            if (reported.contains(model.id))
                options.append(option(model));
        }
        if (!options.isEmpty())
            return options;
        QSet<QString> seen;
        for (const ClaudeCLIModelInfo &entry : *cached) {
            const std::optional<ModelCatalog::Model> known
                = provider ? provider->modelWithIDOrAlias(entry.id) : std::nullopt;
            if ((known && !known->enabled) || seen.contains(entry.id))
                continue;
            seen.insert(entry.id);
            options.append(ModelOption{entry.id, entry.displayName,
                                       QStringLiteral("Model ") + entry.displayName, false});
        }
        return options;
    }
    if (!provider)
        return builtinModels();
    QList<ModelOption> options;
    for (const ModelCatalog::Model &model : std::as_const(enabled))
        options.append(option(model));
    return options;
}

std::optional<ModelOption> ClaudeBackend::defaultModelOption() const
{
    const QList<ModelOption> options = availableModels();
    for (const ModelOption &each : options) {
        if (each.isRecommended)
            return each;
    }
    return options.isEmpty() ? std::nullopt : std::optional(options.first());
}

std::optional<QString> ClaudeBackend::commitModel() const
{
    const QString haiku = QStringLiteral("claude-haiku-4-5");
    const QList<ModelOption> options = availableModels();
    for (const ModelOption &each : options) {
        if (each.id == haiku)
            return haiku;
    }
    const std::optional<ModelOption> fallback = defaultModelOption();
    return fallback ? std::optional(fallback->id) : std::nullopt;
}

std::optional<std::pair<QString, std::optional<QString>>>
ClaudeBackend::catalogDefault(AgentRole role) const
{
    const std::optional<ModelCatalog::Provider> provider = catalogProvider();
    if (!provider)
        return std::nullopt;
    const std::optional<ModelCatalog::Provider::AgentDefaults::RoleDefault> roleDefault
        = provider->roleDefault(role);
    if (!roleDefault)
        return std::nullopt;
    const QList<ModelOption> options = availableModels();
    if (roleDefault->model) {
        for (const ModelOption &each : options) {
            if (each.id == *roleDefault->model)
                return std::pair(each.id, roleDefault->effort);
        }
    }
    if (roleDefault->match) {
        if (const std::optional<ModelOption> newest
            = AgentDefaultResolver::newest(options, *roleDefault->match))
            return std::pair(newest->id, roleDefault->effort);
    }
    return std::nullopt;
}

static std::optional<QString> claudePath(const std::optional<ResolvedAgentExecutable> &resolved,
                                         const std::shared_ptr<AgentBinaryResolver> &resolver)
{
    if (resolved)
        return resolved->invocationPath;
    const std::shared_ptr<AgentBinaryResolver> finder = resolver ? resolver : AgentBinaryResolver::create();
    return finder->resolve(QStringLiteral("claude"), QProcessEnvironment::systemEnvironment());
}

void ClaudeBackend::prewarmSharedModelCatalog(
    const std::optional<ResolvedAgentExecutable> &resolvedExecutable,
    const std::shared_ptr<AgentBinaryResolver> &binaryResolver)
{
    if (const std::optional<QString> path = claudePath(resolvedExecutable, binaryResolver))
        ClaudeModelCatalogCache::shared()->prewarm(
            std::make_shared<ClaudeCLIModelProbe>(*path, modelProbeTimeoutSeconds));
}

QFuture<void> ClaudeBackend::warmSharedModelCatalog(
    const std::optional<ResolvedAgentExecutable> &resolvedExecutable,
    const std::shared_ptr<AgentBinaryResolver> &binaryResolver)
{
    if (const std::optional<QString> path = claudePath(resolvedExecutable, binaryResolver))
        return ClaudeModelCatalogCache::shared()->warm(
            std::make_shared<ClaudeCLIModelProbe>(*path, modelProbeTimeoutSeconds));
    return QtFuture::makeReadyFuture();
}

} // namespace kestrune
