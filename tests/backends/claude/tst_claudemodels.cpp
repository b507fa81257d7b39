#include "claudetestsupport.h"

#include "support/testsupport.h"

#include <QSemaphore>

#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

ModelCatalog catalog(const char *anthropicModels, const char *extra = "")
{
    const QByteArray json = QByteArray(R"({"schema_version": 1, "providers": [{"id": "anthropic", "display_name": "Anthropic", "cli": "claude", "aliases": {"opus": "claude-opus-4-7"}, )")
        + extra + R"("models": )" + anthropicModels + "}]}";
    const JsonResult<ModelCatalog> decoded = JsonReader::decode<ModelCatalog>(json);
    EXPECT_TRUE(decoded.has_value());
    return decoded ? *decoded : ModelCatalog{};
}

const char *const threeModels = R"([
    {"id": "claude-sonnet-4-6", "display_name": "Sonnet 4.6", "tier": "balanced", "capabilities": ["1m_context"],
     "effort": {"supported": ["low", "medium", "high", "max"], "default": "high"}},
    {"id": "claude-opus-4-7", "display_name": "Opus 4.7", "tier": "flagship", "recommended": true,
     "effort": {"supported": ["low", "medium", "high", "xhigh", "max"]}},
    {"id": "claude-haiku-4-5", "display_name": "Haiku 4.5", "tier": "odd", "enabled": false}])";

std::shared_ptr<ClaudeBackend> backendWith(std::optional<ModelCatalog> catalog,
                                           std::shared_ptr<ClaudeModelCatalogCache> cache)
{
    ResolvedAgentExecutable executable;
    executable.invocationPath = test::fakeClaudePath();
    // No catalog at all: the provider answers none, so the shared service is never asked.
    return ClaudeBackend::create(executable, nullptr, std::move(catalog),
                                 [] { return std::optional<ModelCatalog>(ModelCatalog{}); },
                                 std::move(cache));
}

QStringList ids(const QList<ModelOption> &options)
{
    QStringList ids;
    for (const ModelOption &option : options)
        ids.append(option.id);
    return ids;
}

QStringList ids(const QList<EffortLevel> &levels)
{
    QStringList ids;
    for (const EffortLevel &level : levels)
        ids.append(level.id);
    return ids;
}

TEST(ClaudeModels, BuiltInTablesWithoutCatalogOrProbe)
{
    const auto backend = backendWith(std::nullopt, ClaudeModelCatalogCache::create());
    EXPECT_EQ(ids(backend->availableModels()),
              (QStringList{u"claude-opus-4-7"_qs, u"claude-opus-4-6"_qs, u"claude-sonnet-4-6"_qs,
                           u"claude-haiku-4-5"_qs}));
    EXPECT_EQ(backend->defaultModelOption()->id, u"claude-opus-4-7"_qs);
    EXPECT_EQ(backend->commitModel(), u"claude-haiku-4-5"_qs);
    EXPECT_EQ(ids(backend->supportedEffortLevels(std::nullopt)),
              (QStringList{u"low"_qs, u"medium"_qs, u"high"_qs}));
    EXPECT_EQ(backend->defaultEffortLevel(u"claude-opus-4-7"_qs)->displayName, u"Medium"_qs);
    EXPECT_FALSE(backend->supportsOneMillionContext(u"claude-opus-4-7"_qs));
    EXPECT_FALSE(backend->catalogDefault(AgentRole::default_));
}

TEST(ClaudeModels, FromTheCatalog)
{
    const auto backend = backendWith(
        catalog(threeModels, R"("agent_defaults": {"default": {"model": "claude-opus-4-7", "effort": "high"}, "planning": {"model": "gone", "match": "claude-*-4-*"}, "utility": {"match": "gpt-*"}}, )"),
        ClaudeModelCatalogCache::create());
    const QList<ModelOption> options = backend->availableModels();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options.at(0), (ModelOption{u"claude-sonnet-4-6"_qs, u"Sonnet 4.6"_qs, u"Best for everyday tasks"_qs, false}));
    EXPECT_EQ(options.at(1), (ModelOption{u"claude-opus-4-7"_qs, u"Opus 4.7"_qs, u"Most capable for complex work"_qs, true}));
    EXPECT_EQ(backend->defaultModelOption()->id, u"claude-opus-4-7"_qs);
    EXPECT_EQ(backend->commitModel(), u"claude-opus-4-7"_qs); // Haiku is disabled
    EXPECT_EQ(ids(backend->supportedEffortLevels(u"opus"_qs)),
              (QStringList{u"low"_qs, u"medium"_qs, u"high"_qs, u"xhigh"_qs, u"max"_qs}));
    EXPECT_EQ(backend->defaultEffortLevel(u"claude-sonnet-4-6"_qs)->id, u"high"_qs);
    EXPECT_EQ(backend->defaultEffortLevel(std::nullopt)->id, u"medium"_qs);
    EXPECT_TRUE(backend->supportsOneMillionContext(u"claude-sonnet-4-6[1m]"_qs));
    EXPECT_TRUE(backend->supportsOneMillionContext(u"claude-sonnet-4-6"_qs));
    EXPECT_EQ(backend->catalogDefault(AgentRole::default_),
              std::pair(u"claude-opus-4-7"_qs, std::optional(u"high"_qs)));
    ASSERT_TRUE(backend->catalogDefault(AgentRole::planning));
    EXPECT_TRUE(backend->catalogDefault(AgentRole::planning)->first.startsWith(u"claude-"_qs));
    EXPECT_FALSE(backend->catalogDefault(AgentRole::utility));

    const auto empty = backendWith(catalog(R"([{"id": "x", "display_name": "X", "enabled": false}])"),
                                   ClaudeModelCatalogCache::create());
    EXPECT_TRUE(empty->availableModels().isEmpty());
    EXPECT_FALSE(empty->defaultModelOption());
}

TEST(ClaudeModels, TheToolsOwnListComesFirst)
{
    const auto cache = ClaudeModelCatalogCache::create();
    const auto backend = backendWith(catalog(threeModels), cache);
    cache->store({{u"opus"_qs, u"Opus (alias)"_qs, QStringList{u"low"_qs, u"medium"_qs, u"high"_qs, u"xhigh"_qs, u"max"_qs}},
                  {u"claude-sonnet-4-6"_qs, u"Sonnet"_qs, std::nullopt}});
    EXPECT_EQ(ids(backend->availableModels()), (QStringList{u"claude-sonnet-4-6"_qs, u"claude-opus-4-7"_qs}));
    EXPECT_EQ(backend->availableModels().at(1).subtitle, u"Most capable for complex work"_qs);
    // The entry without levels offers none, whatever the catalog lists.
    EXPECT_TRUE(backend->supportedEffortLevels(u"claude-sonnet-4-6[1m]"_qs).isEmpty());
    EXPECT_FALSE(backend->defaultEffortLevel(u"claude-sonnet-4-6"_qs));

    cache->store({{u"claude-new-5"_qs, u"New"_qs, QStringList{u"low"_qs, u"turbo"_qs}},
                  {u"claude-new-5"_qs, u"Duplicate"_qs, std::nullopt},
                  {u"claude-haiku-4-5"_qs, u"Haiku"_qs, std::nullopt},
                  {u"claude-older-1"_qs, u"Older"_qs, std::nullopt}});
    const QList<ModelOption> unknown = backend->availableModels();
    EXPECT_EQ(unknown, (QList<ModelOption>{{u"claude-new-5"_qs, u"New"_qs, u"Model New"_qs, false},
                                           {u"claude-older-1"_qs, u"Older"_qs, u"Model Older"_qs, false}}));
    const QList<EffortLevel> levels = backend->supportedEffortLevels(u"claude-new-5"_qs);
    ASSERT_EQ(levels.size(), 2);
    EXPECT_EQ(levels.at(1).subtitle, u"turbo"_qs);
    EXPECT_EQ(levels.at(1).cliValue, u"turbo"_qs);
}

TEST(ClaudeClassification, PermissionsQuestionsErrorsAndCompaction)
{
    const auto backend = backendWith(std::nullopt, ClaudeModelCatalogCache::create());
    using Kind = PermissionAction::Kind;
    const auto classify = [&](const QString &tool, AgentJSONValue::Object input = {}) {
        return backend->classifyPermissionRequest({u"r"_qs, u"t"_qs, tool, std::move(input), std::nullopt});
    };
    EXPECT_EQ(classify(u"mcp__kestrune__kestrune_ask_user"_qs).kind, Kind::autoApprove);
    EXPECT_EQ(classify(u"kestrune_ask_user"_qs).kind, Kind::autoApprove);
    EXPECT_EQ(classify(u"EnterPlanMode"_qs).kind, Kind::presentToUser);
    EXPECT_EQ(classify(u"exitplanmode"_qs).kind, Kind::presentToUser);
    const PermissionAction emptyPlan = classify(u"ExitPlanMode"_qs, {{u"plan"_qs, AgentJSONValue::string(QString())}});
    EXPECT_EQ(emptyPlan.kind, Kind::planApproval);
    EXPECT_TRUE(emptyPlan.fallbackToAccumulated);
    EXPECT_FALSE(emptyPlan.planMarkdown);
    EXPECT_FALSE(classify(u"ExitPlanMode"_qs, {{u"plan"_qs, AgentJSONValue::number(1)}}).planMarkdown);
    EXPECT_EQ(classify(u"ExitPlanMode"_qs, {{u"plan"_qs, AgentJSONValue::string(u"# P"_qs)}}).planMarkdown, u"# P"_qs);

    using Question = AgentStreamEvent::StructuredQuestion;
    const auto questions = [](const char *json) {
        return ClaudeBackend::parseStructuredQuestions(AgentJSONValue::fromJsonObject(test::jsonObject(json)));
    };
    EXPECT_EQ(questions(R"({"questions": [{"question": "Q", "multiSelect": true, "options": [{"label": "A"}, {"description": "no label"}]}, {"header": "no question"}]})"),
              (QList<Question>{{u"Q"_qs, std::nullopt, {{u"A"_qs, QString()}}, true}}));
    EXPECT_EQ(questions(R"({"questions": "Q1", "question": "Q2"})"),
              (QList<Question>{{u"Q2"_qs, std::nullopt, {}, false}}));
    EXPECT_EQ(questions("{}"), (QList<Question>{{u"The agent has a question for you."_qs, std::nullopt, {}, false}}));
    EXPECT_TRUE(questions(R"({"questions": []})").isEmpty());

    using Error = AgentStreamEvent::StreamError;
    EXPECT_EQ(backend->classifyError(Error{u"Please run /login: not logged in"_qs, u"rate_limit"_qs}),
              SessionError::Kind::rateLimit);
    EXPECT_EQ(backend->classifyError(Error{u"x"_qs, u"api_overloaded"_qs}), SessionError::Kind::turnError);
    EXPECT_EQ(backend->classifyError(Error{u"boom"_qs}), SessionError::Kind::fatal);

    AgentAttachment attachment;
    EXPECT_TRUE(backend->isCompactionCommand(u"  /COMPACT\n"_qs, {}));
    EXPECT_TRUE(backend->isCompactionCommand(u"/Compact"_qs, {}));
    EXPECT_FALSE(backend->isCompactionCommand(u"/compact now"_qs, {}));
    EXPECT_FALSE(backend->isCompactionCommand(u"/compact"_qs, {attachment}));
    EXPECT_EQ(backend->hiddenToolNames(),
              (QSet<QString>{u"EnterPlanMode"_qs, u"ExitPlanMode"_qs, u"AskUserQuestion"_qs}));
}

TEST(ClaudeModelProbe, ReadsTheModelsOfItsOwnAnswer)
{
    const auto parsed = [](const char *models) {
        return ClaudeCLIModelProbe::parse(test::jsonObject(
            QByteArray(QByteArray(R"({"type":"control_response","response":{"subtype":"success","request_id":"probe-1","response":{"models":)")
                       + models + "}}}").constData()));
    };
    EXPECT_EQ(parsed(R"([{"value":"default","resolvedModel":"claude-opus-4-7"},
                         {"value":"opus","resolvedModel":"claude-opus-4-7-20260101","displayName":"Opus alias"},
                         {"value":"claude-sonnet-4-6[1m]","displayName":"Sonnet"},
                         {"value":"claude-opus-4-7","displayName":"Opus","supportsEffort":true,"supportedEffortLevels":["low","medium","turbo"]},
                         {"value":"gpt-5"},{"value":"Claude-Upper"},{"displayName":"no value"}])"),
              (QList<ClaudeCLIModelInfo>{{u"claude-opus-4-7"_qs, u"Opus"_qs, QStringList{u"low"_qs, u"medium"_qs}},
                                         {u"claude-sonnet-4-6"_qs, u"Sonnet"_qs, std::nullopt}}));
    EXPECT_EQ(parsed(R"([{"value":"claude-x","supportedEffortLevels":["low"]}])"),
              (QList<ClaudeCLIModelInfo>{{u"claude-x"_qs, u"claude-x"_qs, std::nullopt}}));
    EXPECT_FALSE(parsed(R"([{"value":"default"}])"));
    EXPECT_FALSE(ClaudeCLIModelProbe::parse(test::jsonObject(R"({"response":{"subtype":"error"}})")));
}

class ClaudeModelProbeRun : public testing::Test
{
protected:
    ~ClaudeModelProbeRun() override
    {
        qunsetenv("FAKE_CLAUDE_MODE");
        qunsetenv("FAKE_CLAUDE_MODELS");
    }
};

TEST_F(ClaudeModelProbeRun, AsksTheToolAndEndsIt)
{
    qputenv("FAKE_CLAUDE_MODELS", R"([{"value":"claude-haiku-4-5-20251001","displayName":"Haiku"}])");
    ClaudeCLIModelProbe probe(test::fakeClaudePath(), 20);
    EXPECT_EQ(probe.loadModels(),
              (QList<ClaudeCLIModelInfo>{{u"claude-haiku-4-5"_qs, u"Haiku"_qs, std::nullopt}}));

    qputenv("FAKE_CLAUDE_MODE", "probe-silent");
    ClaudeCLIModelProbe silent(test::fakeClaudePath(), 0.3);
    EXPECT_FALSE(silent.loadModels()); // and its child was killed before the call returned
    EXPECT_FALSE(ClaudeCLIModelProbe(u"/nonexistent/claude"_qs, 1).loadModels());
}

// A probe that answers when the test lets it.
class GatedProbe : public ClaudeModelProbing
{
public:
    std::optional<QList<ClaudeCLIModelInfo>> loadModels() override
    {
        ++calls;
        gate.acquire();
        return answer;
    }
    std::atomic<int> calls = 0;
    QSemaphore gate;
    std::optional<QList<ClaudeCLIModelInfo>> answer;
};

TEST(ClaudeModelCatalogCache, OneWarmUpAtATimeAndOvertakenAnswersDropped)
{
    const auto cache = ClaudeModelCatalogCache::create();
    int changes = 0;
    QObject::connect(cache.get(), &ClaudeModelCatalogCache::catalogDidChange, [&] { ++changes; });
    const QList<ClaudeCLIModelInfo> models{{u"claude-a"_qs, u"A"_qs, std::nullopt}};

    const auto probe = std::make_shared<GatedProbe>();
    probe->answer = models;
    QFuture<void> first = cache->warm(probe);
    EXPECT_TRUE(cache->isWarmupInFlight());
    EXPECT_TRUE(cache->warm(probe).isFinished()); // a second caller does not wait
    probe->gate.release();
    first.waitForFinished();
    EXPECT_EQ(probe->calls, 1);
    EXPECT_EQ(cache->cachedModels(), models);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(cache->warm(probe).isFinished()); // fresh: nothing to do

    cache->clear();
    QFuture<void> overtaken = cache->warm(probe);
    cache->clear();
    probe->answer = QList<ClaudeCLIModelInfo>{};
    probe->gate.release();
    overtaken.waitForFinished();
    EXPECT_EQ(cache->cachedModels(), models); // kept, still stale
    EXPECT_EQ(changes, 1);
    probe->answer = std::nullopt;
    probe->gate.release();
    cache->warm(probe).waitForFinished();
    EXPECT_EQ(probe->calls, 3);
    EXPECT_FALSE(cache->isWarmupInFlight());

    cache->store(models);
    EXPECT_EQ(changes, 2); // announced even when unchanged
}

} // namespace
