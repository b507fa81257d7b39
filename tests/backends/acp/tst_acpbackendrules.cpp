// The backend's pure rules: launch settings, error texts, prompt preparation and the queue.
#include "backends/acp/acpbackend.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

QJsonObject parsed(const std::optional<QString> &text)
{
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject{};
}

TEST(ACPBackendRules, OpenCodeConfigurationDocument)
{
    const std::optional<QString> bare = ACPBackend::openCodeConfigContent(std::nullopt, std::nullopt, u"ask"_qs);
    EXPECT_EQ(*bare, uR"({"experimental":{"mcp_timeout":2147483647},)"
                     uR"("permission":{"bash":"ask","edit":"ask","external_directory":"ask","webfetch":"ask"}})"_qs);

    const auto withEffort = ACPBackend::openCodeConfigContent(u"openrouter/anthropic/claude"_qs, u"high"_qs,
                                                              std::nullopt);
    EXPECT_TRUE(withEffort->contains(uR"("model":"openrouter\/anthropic\/claude")"_qs)); // "/" escaped
    EXPECT_EQ(parsed(withEffort).value(QStringLiteral("provider")).toObject().keys(),
              QStringList{QStringLiteral("openrouter")});
    EXPECT_FALSE(parsed(withEffort).contains(QStringLiteral("permission")));
    const QStringList unsplit{u"gpt-5"_qs, u"/x"_qs, u"x/"_qs};
    for (const QString &model : unsplit) {
        SCOPED_TRACE(model.toStdString());
        const QJsonObject document = parsed(ACPBackend::openCodeConfigContent(model, u"high"_qs, std::nullopt));
        EXPECT_EQ(document.value(QStringLiteral("model")).toString(), model);
        EXPECT_FALSE(document.contains(QStringLiteral("provider")));
    }

    const QList<std::pair<QString, int>> rules{{u"bypassPermissions"_qs, 7}, {u"fullAccess"_qs, 7},
                                               {u"acceptEdits"_qs, 4}, {u"plan"_qs, 6}, {u""_qs, 4}};
    for (const auto &[mode, count] : rules)
        EXPECT_EQ(ACPBackend::openCodePermissions(mode).size(), count) << mode.toStdString();
    EXPECT_EQ(ACPBackend::openCodePermissions(u"plan"_qs).value(QStringLiteral("bash")), u"deny"_qs);
    EXPECT_EQ(ACPBackend::openCodePermissions(u"acceptEdits"_qs).value(QStringLiteral("edit")), u"allow"_qs);

    AgentBackendConfiguration empty;
    const auto settings = ACPBackend::openCodeProviderSettings(empty);
    EXPECT_EQ(settings.value(QStringLiteral("model")), u"");
    EXPECT_EQ(settings.value(QStringLiteral("permissionMode")), u"ask");
    EXPECT_EQ(settings.value(QStringLiteral("configContent")), *bare);
}

TEST(ACPBackendRules, OtherProvidersSettingsAndToolServerEntries)
{
    EXPECT_EQ(ACPBackend::grokApprovalFlag(u"fullAccess"_qs), u"--always-approve");
    EXPECT_EQ(ACPBackend::grokApprovalFlag(u"acceptEdits"_qs), u"");
    EXPECT_EQ(ACPBackend::cursorBackendModelIDFallback(u"gpt-5"_qs, u"high"_qs), u"gpt-5-high");
    EXPECT_EQ(ACPBackend::cursorBackendModelIDFallback(u"auto"_qs, u"high"_qs), u"auto");
    EXPECT_EQ(ACPBackend::cursorBackendModelIDFallback(u"gpt-5"_qs, u""_qs), u"gpt-5");

    ACPMCPDescriptor stdio{ACPMCPDescriptor::ExternalStdio{
        u"kestrune"_qs, u"/bin/bridge"_qs, {u"--x"_qs}, {{u"B"_qs, u"2"_qs}, {u"A"_qs, u"1"_qs}}}};
    EXPECT_EQ(QJsonDocument(ACPBackend::mcpServerConfig(stdio)).toJson(QJsonDocument::Compact),
              R"([{"args":["--x"],"command":"/bin/bridge","env":[{"name":"A","value":"1"},{"name":"B","value":"2"}],"name":"kestrune"}])");
    ACPMCPDescriptor http{ACPMCPDescriptor::BuiltInHTTP{u"k"_qs, u"http://127.0.0.1:1/mcp"_qs, true}};
    EXPECT_EQ(QJsonDocument(ACPBackend::mcpServerConfig(http)).toJson(QJsonDocument::Compact),
              R"([{"headers":[],"name":"k","type":"http","url":"http://127.0.0.1:1/mcp"}])");
    EXPECT_TRUE(ACPBackend::mcpServerConfig({}).isEmpty());

    ACPProviderDefinition located = ACPProviderDefinition::cursor();
    EXPECT_EQ(ACPBackend::primaryBinaryName(located), u"cursor-agent");
    located.binary->kind = ACPProviderDefinition::BinaryDiscovery::Kind::commonLocations;
    EXPECT_EQ(ACPBackend::primaryBinaryName(located), u"opencode");

    const QList<std::pair<QString, double>> timeouts{
        {u" 45 "_qs, 45}, {u"0"_qs, 600}, {u"-3"_qs, 600}, {u"soon"_qs, 600}, {u""_qs, 600}};
    for (const auto &[value, seconds] : timeouts) {
        QProcessEnvironment environment;
        if (!value.isEmpty())
            environment.insert(QStringLiteral("KESTRUNE_ACP_TURN_INACTIVITY_TIMEOUT"), value);
        EXPECT_EQ(ACPBackend::turnInactivityTimeoutFromEnvironment(environment), seconds);
    }
}

TEST(ACPBackendRules, ErrorTextsCodesAndKinds)
{
    EXPECT_TRUE(ACPBackend::isMethodNotFound(AgentError{AgentError::ProcessLaunchFailed{u"METHOD NOT FOUND"_qs}}));
    EXPECT_TRUE(ACPBackend::isMethodNotFound(AgentError{AgentError::ProcessLaunchFailed{u"x method_not_found"_qs}}));
    EXPECT_FALSE(ACPBackend::isMethodNotFound(AgentError{AgentError::SessionNotStarted{}}));

    const auto backend = ACPBackend::create(ACPProviderDefinition::grok(), ACPBackend::Collaborators{});
    using Kind = SessionError::Kind;
    const QList<std::tuple<QString, std::optional<QString>, Kind>> kinds{
        {u"Rate limit hit"_qs, u"auth_required"_qs, Kind::signInRequired},
        {u"You hit a RATE LIMIT"_qs, std::nullopt, Kind::rateLimit},
        {u"boom"_qs, u"rate_limit"_qs, Kind::rateLimit},
        {u"boom"_qs, std::nullopt, Kind::fatal},
    };
    for (const auto &[message, code, kind] : kinds) {
        AgentStreamEvent::StreamError error;
        error.message = message;
        error.code = code;
        EXPECT_EQ(backend->classifyError(error), kind) << message.toStdString();
    }
    EXPECT_EQ(ACPBackend::promptErrorCode(QJsonObject{{u"code"_qs, u"busy"_qs}}, u"x"_qs), u"busy"_qs);
    EXPECT_FALSE(ACPBackend::promptErrorCode(QJsonObject{}, u"x"_qs).has_value());
}

TEST(ACPBackendRules, CompactionAndOrderedPrompts)
{
    const auto backend = ACPBackend::create(ACPProviderDefinition::openCode(), ACPBackend::Collaborators{});
    const QStringList compaction{u"/compact"_qs, u"  /Compact please\n"_qs};
    const QStringList other{u"/compactify"_qs, u"please /compact"_qs, u""_qs};
    for (const QString &text : compaction)
        EXPECT_TRUE(backend->isCompactionCommand(text, {})) << text.toStdString();
    for (const QString &text : other)
        EXPECT_FALSE(backend->isCompactionCommand(text, {})) << text.toStdString();
    EXPECT_FALSE(backend->isCompactionCommand(u"/compact"_qs, {AgentAttachment{}}));

    struct Ordered
    {
        QString text;
        bool ordered;
        QString first;
        QString then;
    };
    const QString defaultFirst = QStringLiteral("Complete the first requested step");
    const QString defaultThen = QStringLiteral("Complete the remaining requested work");
    const QList<Ordered> prompts{
        {u"First fix the build. Then run the tests!"_qs, true, u"fix the build"_qs, u"run the tests"_qs},
        {u"Do these in order: lint, format"_qs, true, defaultFirst, defaultThen},
        {u"first, update docs; then ship"_qs, true, defaultFirst, defaultThen},
        {u"Firstly the secondary"_qs, true, defaultFirst, defaultThen},
        {u"fix the build"_qs, false, {}, {}},
    };
    for (const Ordered &p : prompts) {
        SCOPED_TRACE(p.text.toStdString());
        const std::optional<QJsonArray> tasks = ACPBackend::openCodeBootstrapTasks(p.text);
        ASSERT_EQ(tasks.has_value(), p.ordered);
        if (!tasks)
            continue;
        EXPECT_EQ(tasks->at(0).toObject().value(QStringLiteral("title")).toString(), p.first);
        EXPECT_EQ(tasks->at(1).toObject().value(QStringLiteral("title")).toString(), p.then);
    }

    AgentAttachment gone;
    gone.mimeType = QStringLiteral("image/png");
    gone.storedURL = QStringLiteral("/nonexistent/shot.png");
    const auto prepared = ACPBackend::prepareMessage(u"see"_qs, {gone});
    EXPECT_TRUE(prepared.images.isEmpty());
    EXPECT_EQ(prepared.message, u"see"); // an unreadable image is left out, the text kept
}

TEST(ACPBackendRules, QueueDrain)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), n = QUuid::createUuid();
    ACPPromptSteeringCoordinator coordinator;
    coordinator.queuedPrompts = {{u"a"_qs, {AgentAttachment{}}, a}, {u""_qs, {}, std::nullopt}, {u"b"_qs, {}, b}};
    coordinator.immediatePrompts = {{u"next"_qs, {}, n}};

    ACPPromptDrain drain = coordinator.drainAfterActivePromptCompleted(ACPTurnOutcome::cancelled);
    EXPECT_EQ(drain.prompt->text, u"next");
    EXPECT_EQ(drain.remainingQueuedCount, 3);
    EXPECT_EQ(drain.releasedMessageIDs, QList<QUuid>{n});

    drain = coordinator.drainAfterActivePromptCompleted(ACPTurnOutcome::completed);
    EXPECT_EQ(drain.prompt->text, u"a\n\nb");
    EXPECT_EQ(drain.prompt->messageID, a);
    EXPECT_EQ(drain.prompt->attachments.size(), 1);
    EXPECT_EQ(drain.releasedMessageIDs, (QList<QUuid>{a, b}));
    EXPECT_EQ(coordinator.drainAfterActivePromptCompleted(ACPTurnOutcome::completed), ACPPromptDrain::unchanged());

    coordinator.queuedPrompts = {{u"x"_qs, {}, std::nullopt}};
    drain = coordinator.drainAfterActivePromptCompleted(ACPTurnOutcome::failed);
    EXPECT_FALSE(drain.prompt.has_value());
    EXPECT_TRUE(drain.didChangeQueue);
    EXPECT_TRUE(coordinator.queuedPrompts.isEmpty());

    coordinator.activeRequestIDs = {4, 5};
    EXPECT_TRUE(coordinator.isCancelledSteeringReplacement(4, u"cancelled"_qs, u"cancelled"_qs));
    EXPECT_FALSE(coordinator.isCancelledSteeringReplacement(5, u"cancelled"_qs, u"cancelled"_qs));
    EXPECT_FALSE(coordinator.isCancelledSteeringReplacement(4, u"end_turn"_qs, u"cancelled"_qs));
}

TEST(ACPBackendRules, CursorTaskBridgeAndEnvelopes)
{
    const auto tasks = ACPBackend::cursorTaskBridgeTasks(
        uR"(kestrune mcp call kestrune_update_tasks --json '{"tasks":[{"content":"a}b","status":"done"}]}' && echo)"_qs);
    ASSERT_TRUE(tasks);
    EXPECT_EQ(tasks->at(0).toObject().value(QStringLiteral("content")).toString(), u"a}b");
    EXPECT_FALSE(ACPBackend::cursorTaskBridgeTasks(u"kestrune mcp call kestrune_update_tasks --json {"_qs));
    EXPECT_FALSE(ACPBackend::cursorTaskBridgeTasks(uR"(echo --json {"tasks":[]})"_qs));
    EXPECT_EQ(ACPBackend::normalizedCursorTodoStatus(u"TODO_STATUS_COMPLETED"_qs), u"completed");
    EXPECT_EQ(ACPBackend::normalizedCursorTodoStatus(u"Active"_qs), u"in_progress");
    EXPECT_EQ(ACPBackend::normalizedCursorTodoStatus(std::nullopt), u"pending");
    EXPECT_TRUE(ACPBackend::isCursorTimestampEnvelope(u" <timestamp>now</timestamp>\n"_qs));
    EXPECT_FALSE(ACPBackend::isCursorTimestampEnvelope(u"<timestamp>a</timestamp><timestamp>b</timestamp>"_qs));
    EXPECT_TRUE(ACPBackend::isCursorInternalStreamError(u"Error: RetriableError: WritableIterable is closed"_qs));
    EXPECT_FALSE(ACPBackend::isCursorInternalStreamError(u"Error: RetriableError: other"_qs));
}

} // namespace
