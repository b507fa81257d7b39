#include "chat/modelcatalog.h"
#include "support/testsupport.h"

#include <QJsonDocument>

using namespace kestrune;
using namespace Qt::StringLiterals;

namespace {

JsonResult<ModelCatalog> decode(const QByteArray &json)
{
    return JsonReader::decode<ModelCatalog>(json);
}

// A catalog of one provider "p" (cli "pc") around the given provider fields.
QByteArray withProvider(const QByteArray &fields)
{
    return R"({"schema_version": 1, "providers": [{"id": "p", "display_name": "P", "cli": "pc", )"
           + fields + "}]}";
}

ModelCatalog::Provider provider(const char *fields)
{
    const auto catalog = decode(withProvider(fields));
    EXPECT_TRUE(catalog.has_value());
    return catalog ? catalog->providers.front() : ModelCatalog::Provider{};
}

TEST(ModelCatalog, AModelWithOnlyItsNamesTakesTheDefaultsAndWritesItsFlags)
{
    const auto p = provider(R"("models": [{"id": "m", "display_name": "M", "enabled": null}])");
    ASSERT_EQ(p.models.size(), 1);
    const ModelCatalog::Model &model = p.models.front();
    EXPECT_FALSE(model.deprecated);
    EXPECT_TRUE(model.enabled);
    EXPECT_FALSE(model.recommended);
    EXPECT_TRUE(model.capabilities.isEmpty());
    EXPECT_FALSE(model.description || model.contextWindow || model.effort || model.watchdog);
    EXPECT_EQ(model.toJson(), test::jsonObject(R"({"id": "m", "display_name": "M",
        "deprecated": false, "enabled": true, "recommended": false, "capabilities": []})"));
}

TEST(ModelCatalog, AWrongTypeOrMissingRequiredKeyAnywhereFailsTheWholeDocument)
{
    const QByteArray models = R"("models": [{"id": "m", "display_name": "M", )";
    const QByteArray documents[] = {
        R"([])",
        R"({"providers": []})",
        R"({"schema_version": 1.5, "providers": []})",
        R"({"schema_version": "1", "providers": []})",
        withProvider(R"("slash_commands": {})"),
        withProvider(R"("models": [], "cli_release": {})"),
        withProvider(R"("models": [], "aliases": {"fast": 3})"),
        withProvider(R"("models": [], "slash_commands": {"commands": [{"description": "d"}]})"),
        withProvider(R"("models": [], "agent_defaults": {"default": {"model": 4}})"),
        withProvider(models + R"("effort": {"default": "low"}}])"),
        withProvider(models + R"("context_window": 1000.5}])"),
        withProvider(models + R"("deprecated": "no"}])"),
        withProvider(models + R"("capabilities": [1]}])"),
        withProvider(models + R"("pricing": {"input_per_mtok_usd": "3"}}])"),
        withProvider(models + R"("watchdog": {"by_effort": {"high": {"grace_window_s": 1.5}}}}])"),
        withProvider(R"("models": [{"id": null, "display_name": "M"}])"),
    };
    for (const QByteArray &document : documents) {
        SCOPED_TRACE(document.toStdString());
        EXPECT_FALSE(decode(document).has_value());
    }
    EXPECT_TRUE(decode(withProvider(R"("models": [], "unknown": {"x": 1})")).has_value());
}

TEST(ModelCatalog, AFullDocumentWritesBackToTheSameCatalog)
{
    const QByteArray document = withProvider(R"(
        "cli_release": {"latest_version": "1.2.3"}, "api_base": "https://api", "docs_url": "d",
        "default_model": "m-1", "aliases": {"fast": "m-1"},
        "slash_commands": {"commands": [{"name": "review", "description": "Review"}],
                           "include_installed_commands": true},
        "agent_defaults": {"default": {"model": "m-1", "effort": "high"}},
        "agent_default_rules": {"planning": {"match": "m-*"}},
        "models": [{"id": "m-1", "display_name": "M1", "description": "d", "family": "f",
            "tier": "t", "context_window": 200000, "max_output_tokens": 64000,
            "released_at": "2026-01-01", "deprecated": true, "enabled": false,
            "recommended": true, "pricing": {"input_per_mtok_usd": 3, "output_per_mtok_usd": 15.5},
            "capabilities": ["1m_context"], "effort": {"supported": ["low", "high"],
            "default": "high"}, "thinking": {"supported_modes": ["adaptive"],
            "default_mode": "adaptive", "supports_budget_tokens": false},
            "watchdog": {"silence_threshold_s": 60, "repetition_ngram_size": 8,
                "repetition_threshold": 5, "repetition_window_characters": 4000,
                "grace_window_s": 10, "max_tool_call_s": 600,
                "by_effort": {"high": {"silence_threshold_s": 120}}}}])");
    const auto catalog = decode(document);
    ASSERT_TRUE(catalog.has_value()) << catalog.error().description().toStdString();
    const auto &watchdog = catalog->providers.front().models.front().watchdog;
    ASSERT_TRUE(watchdog && watchdog->byEffort);
    const auto nested = watchdog->byEffort->value(u"high"_s);
    EXPECT_EQ(nested.silenceThresholdSeconds, 120);
    EXPECT_FALSE(nested.graceWindowSeconds || nested.byEffort);

    const QByteArray written = QJsonDocument(catalog->toJson()).toJson();
    EXPECT_EQ(decode(written), catalog);
    EXPECT_EQ(catalog->toJson(), QJsonDocument::fromJson(document).object());
}

TEST(ModelCatalog, SlashCommandsReadTheOlderNameListAndWriteCommands)
{
    const auto legacy
        = provider(R"("models": [], "slash_commands": {"allowed": ["review", "init"]})");
    ASSERT_TRUE(legacy.slashCommands);
    EXPECT_EQ(legacy.slashCommands->allowed(), (QStringList{u"review"_s, u"init"_s}));
    EXPECT_FALSE(legacy.slashCommands->includeInstalledCommands);
    EXPECT_EQ(legacy.slashCommands->toJson(), test::jsonObject(R"({"commands": [{"name": "review"},
        {"name": "init"}], "include_installed_commands": false})"));
    EXPECT_EQ(legacy.slashCommands->command(u"REVIEW"_s)->name, u"review"_s);
    EXPECT_FALSE(legacy.slashCommands->command(u"rev"_s));

    const auto both = provider(R"("models": [], "slash_commands": {"commands": [],
        "allowed": ["review"]})");
    EXPECT_TRUE(both.slashCommands->commands.isEmpty());
    const auto empty = provider(R"("models": [], "slash_commands": {})");
    EXPECT_TRUE(empty.slashCommands->allowed().isEmpty());
}

TEST(ModelCatalog, LookupsMatchExactlyAndFollowOneAliasStep)
{
    const auto catalog = decode(R"({"schema_version": 1, "providers": [
        {"id": "anthropic", "display_name": "A", "cli": "claude", "models": [],
         "aliases": {"fast": "m-2", "a": "b", "b": "m-1", "top": "m-1"}},
        {"id": "openai", "display_name": "O", "cli": "codex", "models": [
            {"id": "m-1", "display_name": "1"}, {"id": "m-2", "display_name": "2",
             "recommended": true}, {"id": "m-3", "display_name": "3", "recommended": true}]}]})");
    ASSERT_TRUE(catalog.has_value());
    EXPECT_FALSE(catalog->providerWithID(u"Anthropic"_s));
    EXPECT_EQ(catalog->providerWithCLI(u"codex"_s)->id, u"openai"_s);
    EXPECT_FALSE(catalog->providerWithCLI(u"Codex"_s));

    ModelCatalog::Provider anthropic = *catalog->providerWithID(u"anthropic"_s);
    EXPECT_FALSE(anthropic.recommendedModel());
    anthropic.models.append({u"m-1"_s, u"One"_s});
    EXPECT_FALSE(anthropic.modelWithIDOrAlias(u"fast"_s)) << "alias of a missing model";
    EXPECT_FALSE(anthropic.modelWithIDOrAlias(u"a"_s)) << "an alias of an alias";
    EXPECT_EQ(anthropic.modelWithIDOrAlias(u"top"_s)->id, u"m-1"_s);
    EXPECT_EQ(anthropic.recommendedModel()->id, u"m-1"_s) << "none flagged: the first";

    EXPECT_EQ(catalog->providerWithCLI(u"codex"_s)->recommendedModel()->id, u"m-2"_s);
}

TEST(ModelCatalog, RoleDefaultsTakeTheRulesEntryWhole)
{
    const auto p = provider(R"("models": [],
        "agent_default_rules": {"planning": {"model": "plan"}, "default": {"match": "m-*"}},
        "agent_defaults": {"default": {"model": "m-1", "effort": "high"},
                           "planning": {"model": "old"}})");
    EXPECT_EQ(p.roleDefault(AgentRole::planning)->model, u"plan"_s);
    const auto chat = p.roleDefault(AgentRole::default_);
    EXPECT_EQ(chat->match, u"m-*"_s);
    EXPECT_FALSE(chat->model || chat->effort);
    EXPECT_FALSE(p.roleDefault(AgentRole::utility));

    const auto onlyDefaults = provider(R"("models": [], "agent_default_rules": {},
        "agent_defaults": {"utility": {"model": "u"}})");
    EXPECT_EQ(onlyDefaults.roleDefault(AgentRole::utility)->model, u"u"_s);
}

TEST(ModelCatalog, EffortIdsArePresentedByNameOrSpelledFromTheId)
{
    struct Case { QString id; QString displayName; QString subtitle; };
    const Case cases[] = {
        {u"none"_s, u"Standard"_s, u"Standard reasoning"_s},
        {u"xhigh"_s, u"X-High"_s, u"Extra deep reasoning for agentic work"_s},
        {u"max"_s, u"Max"_s, u"Maximum reasoning depth"_s},
        {u"ultra_think"_s, u"Ultra Think"_s, u"ultra_think"_s},
        {u"High"_s, u"High"_s, u"High"_s},
        {u"-deep--thought_"_s, u"Deep Thought"_s, u"-deep--thought_"_s},
        {u"_-"_s, QString(), u"_-"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(ModelCatalog::Effort::level(c.id),
                  (EffortLevel{c.id, c.displayName, c.subtitle, c.id}));
    }
    EXPECT_EQ(ModelCatalog::Effort::autoLevel(),
              (EffortLevel{u"auto"_s, u"Auto"_s, u"Let the model decide"_s, std::nullopt}));
}

TEST(ModelCatalog, EffortDefaultsPreferTheModelsOwnConcreteLevel)
{
    using Effort = ModelCatalog::Effort;
    const Effort repeated{{u"low"_s, u"ultra_think"_s, u"low"_s}, std::nullopt};
    EXPECT_EQ(repeated.supportedLevels(false).size(), 3);
    EXPECT_EQ(repeated.supportedLevels(true).front(), Effort::autoLevel());

    const Effort empty{{}, u"high"_s};
    EXPECT_EQ(empty.supportedLevels(true), QList<EffortLevel>{Effort::autoLevel()});
    EXPECT_FALSE(empty.defaultEffortLevel(false));

    const QStringList levels{u"low"_s, u"medium"_s, u"high"_s};
    EXPECT_EQ(Effort(levels, u"high"_s).defaultEffortLevel(false)->id, u"high"_s);
    EXPECT_EQ(Effort(levels, u"none"_s).defaultEffortLevel(false)->id, u"medium"_s);
    EXPECT_EQ(Effort(levels, std::nullopt).defaultEffortLevel(false)->id, u"medium"_s);
    EXPECT_EQ(Effort(levels, u"high"_s).defaultEffortLevel(true), Effort::autoLevel());
}

TEST(ModelCatalog, AnOlderDateIsOnlyOlderAgainstADatedBaseline)
{
    const auto dated = [](std::optional<QString> updatedAt) {
        return ModelCatalog{1, std::move(updatedAt), {}};
    };
    struct Case { std::optional<QString> fetched; std::optional<QString> held; bool older; };
    const Case cases[] = {
        {u"2026-04-30"_s, u"2026-05-01T00:00:00Z"_s, true},
        {u"2026-05-01"_s, u"2026-05-01T00:00:00Z"_s, false},
        {u"2026-05-01T01:00:00+02:00"_s, u"2026-05-01T00:00:00Z"_s, true},
        {u"2026-04-30"_s, std::nullopt, false},
        {std::nullopt, u"2026-05-01"_s, false},
        {u"yesterday"_s, u"2026-05-01"_s, false},
        {u"2026-04-30T00:00:00.5Z"_s, u"2026-05-01"_s, false},
        {u"2026-04-30"_s, u"not a date"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fetched.value_or(u"nil"_s).toStdString());
        EXPECT_EQ(dated(c.fetched).isOlder(dated(c.held)), c.older);
    }
}

TEST(ModelCatalog, MergingKeepsHeldProvidersAndFillsWhatTheRefreshLacks)
{
    const auto held = decode(R"({"schema_version": 3, "updated_at": "2026-05-01",
        "providers": [
        {"id": "a", "display_name": "A", "cli": "a", "docs_url": "held-docs", "models": [
            {"id": "m-1", "display_name": "held", "family": "fam", "capabilities": ["x"]},
            {"id": "m-old", "display_name": "gone"}]},
        {"id": "b", "display_name": "B", "cli": "b",
         "models": [{"id": "b-1", "display_name": "B1"}]},
        {"id": "c", "display_name": "C", "cli": "c", "models": []}]})");
    const auto fetched = decode(R"({"schema_version": 2, "providers": [
        {"id": "b", "display_name": "B2", "cli": "b", "models": []},
        {"id": "a", "display_name": "A2", "cli": "a", "models": [
            {"id": "m-1", "display_name": "new", "enabled": false, "capabilities": []}]}]})");
    ASSERT_TRUE(held && fetched);

    const ModelCatalog merged = fetched->mergingMissingFields(*held);
    EXPECT_EQ(merged.schemaVersion, 3);
    EXPECT_EQ(merged.updatedAt, u"2026-05-01"_s);
    ASSERT_EQ(merged.providers.size(), 3);
    EXPECT_EQ(merged.providers.at(0).displayName, u"B2"_s);
    EXPECT_EQ(merged.providers.at(0).models, held->providers.at(1).models);
    const ModelCatalog::Provider &a = merged.providers.at(1);
    EXPECT_EQ(a.docsURL, u"held-docs"_s);
    ASSERT_EQ(a.models.size(), 1);
    EXPECT_EQ(a.models.front().displayName, u"new"_s);
    EXPECT_EQ(a.models.front().family, u"fam"_s);
    EXPECT_EQ(a.models.front().capabilities, QStringList{u"x"_s});
    EXPECT_FALSE(a.models.front().enabled);
    EXPECT_EQ(merged.providers.at(2).id, u"c"_s);
}

} // namespace
