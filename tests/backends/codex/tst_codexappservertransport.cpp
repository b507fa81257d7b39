#include "codextestsupport.h"

#include "agent/runtime/sessionlifecyclelog.h"
#include "backends/codex/codexappservertransport.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QJsonDocument>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace std::chrono_literals;
using test::FakeAppServer;
using test::HandlerRecorder;

static QJsonObject object(const char *json)
{
    return test::jsonObject(json);
}

static QJsonArray steps(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

static QString errorText(const CodexRPCResult &result)
{
    return result ? QString() : result.error().errorDescription();
}

static QString transcript(const CodexAppServerTransport &transport)
{
    const std::optional<QString> path = transport.debugLogPath();
    return path ? QString::fromUtf8(test::readFile(*path)) : QString();
}

struct Started
{
    std::shared_ptr<CodexAppServerTransport> transport;
    std::shared_ptr<HandlerRecorder> handlers;
};

static Started start(const FakeAppServer &fake, const QStringList &shown = {})
{
    Started started{CodexAppServerTransport::create(fake.environment(shown)),
                    std::make_shared<HandlerRecorder>()};
    EXPECT_TRUE(started.transport->start(fake.launch(), started.handlers->handlers()));
    return started;
}

TEST(CodexAppServerTransport, MatchesResponsesAndDeliversNotificationsAndServerRequests)
{
    const FakeAppServer fake(steps(R"([
        {"read": "initialize"},
        {"writeText": "{\"id\":\"split\",\"result\":"}, {"sleepMs": 100},
        {"writeText": "{\"ok\":true}}\n"},
        {"replyRaw": {"result": {"userAgent": "fake"}}},
        {"writeText": "{\"method\":\"note\",\"params\":{\"n\":1}}\n{\"method\":\"ask\",\"id\":7,\"params\":{\"q\":2}}\n"},
        {"readAny": true},
        {"read": "array"}, {"reply": [1, 2]},
        {"read": "empty"}, {"replyRaw": {}},
        {"read": "both"}, {"replyRaw": {"result": {"x": 1}, "error": {"message": "boom"}}},
        {"read": "unknownError"}, {"replyRaw": {"error": {"code": 5}}},
        {"writeHex": "7b226d6574686f64223a22ff227d0a"},
        {"writeText": "[1,2]\nnot json\n{\"id\":\"nobody\",\"result\":{}}\n   \n"},
        {"writeText": "{\"method\":\"last\"}"},
        {"exit": 0}
    ])"));
    const auto [transport, handlers] = start(fake);
    handlers->answerRequestsWith(object(R"({"decision":"accept"})"), transport);

    const CodexRPCResult initialized = transport->request(u"initialize"_qs, {});
    ASSERT_TRUE(initialized) << errorText(initialized).toStdString();
    EXPECT_EQ(*initialized, object(R"({"userAgent":"fake"})"));
    ASSERT_TRUE(handlers->waitForMessages(2));
    ASSERT_TRUE(fake.waitForReadMessages(2));
    // The numeric id reaches the handler as a token and goes back as the number.
    const QList<HandlerRecorder::Message> messages = handlers->messages();
    EXPECT_EQ(messages.at(0).token, std::nullopt);
    EXPECT_EQ(messages.at(0).method, u"note"_qs);
    EXPECT_EQ(messages.at(0).params, object(R"({"n":1})"));
    EXPECT_EQ(messages.at(1).token, u"__codex_rpc_number__:7"_qs);
    EXPECT_EQ(messages.at(1).method, u"ask"_qs);
    const QJsonObject answer = fake.readMessages().at(1);
    EXPECT_TRUE(answer.value(u"id"_qs).isDouble());
    EXPECT_EQ(answer.value(u"id"_qs).toInt(), 7);
    EXPECT_EQ(answer.value(u"result"_qs).toObject(), object(R"({"decision":"accept"})"));
    EXPECT_EQ(answer.value(u"jsonrpc"_qs).toString(), u"2.0"_qs);

    const QJsonObject request = fake.readMessages().at(0);
    EXPECT_EQ(request.value(u"jsonrpc"_qs).toString(), u"2.0"_qs);
    EXPECT_TRUE(QUuid::fromString(request.value(u"id"_qs).toString()).isNull() == false);
    EXPECT_EQ(request.value(u"id"_qs).toString(), request.value(u"id"_qs).toString().toUpper());

    EXPECT_EQ(transport->request(u"array"_qs, {}).value_or(QJsonObject()),
              object(R"({"value":[1,2]})"));
    const CodexRPCResult empty = transport->request(u"empty"_qs, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(errorText(transport->request(u"both"_qs, {})), u"Invalid stream data: boom"_qs);
    EXPECT_EQ(errorText(transport->request(u"unknownError"_qs, {})),
              u"Invalid stream data: Unknown Codex error"_qs);

    // Invalid UTF-8, non-objects, malformed lines and unknown ids are dropped; the last
    // message, without its line feed, arrives in the drain before the exit is reported.
    ASSERT_TRUE(handlers->waitForTermination());
    EXPECT_EQ(handlers->status(), 0);
    QStringList methods;
    for (const HandlerRecorder::Message &message : handlers->messages())
        methods << message.method;
    EXPECT_EQ(methods, (QStringList{u"note"_qs, u"ask"_qs, u"last"_qs}));
    const QString text = transcript(*transport);
    EXPECT_TRUE(text.contains(u"[WARN] Dropped invalid UTF-8 line"_qs));
    EXPECT_TRUE(text.contains(u"[STDOUT-drain] {\"method\":\"last\"}"_qs));
    EXPECT_TRUE(text.contains(u"[STDIN] {"_qs));
    EXPECT_FALSE(transport->isRunning());
    EXPECT_EQ(errorText(transport->request(u"late"_qs, {})),
              u"Failed to write to agent stdin: Codex app-server stdin unavailable"_qs);
}

TEST(CodexAppServerTransport, TimesOutAndIgnoresTheLateResponse)
{
    const FakeAppServer fake(steps(R"([
        {"read": "slow"}, {"sleepMs": 400}, {"reply": {"late": true}},
        {"read": "ping"}, {"reply": {"pong": true}}
    ])"));
    const auto [transport, handlers] = start(fake);
    transport->setRequestTimeout(100ms);
    EXPECT_EQ(errorText(transport->request(u"slow"_qs, {})),
              u"Invalid stream data: Timed out waiting for slow"_qs);
    transport->setRequestTimeout(20s);
    EXPECT_EQ(transport->request(u"ping"_qs, {}).value_or(QJsonObject()),
              object(R"({"pong":true})"));
    transport->terminate();
}

TEST(CodexAppServerTransport, ReleasesWaitingRequestsWhenTheChildEndsOrIsTerminated)
{
    {
        const FakeAppServer fake(steps(R"([{"read": "wait"}, {"exit": 3}])"));
        const auto [transport, handlers] = start(fake);
        EXPECT_EQ(errorText(transport->request(u"wait"_qs, {})),
                  u"Invalid stream data: Codex app-server exited with code 3 before responding"_qs);
        ASSERT_TRUE(handlers->waitForTermination());
        EXPECT_EQ(handlers->status(), 3);
    }
    {
        // A child that ignores SIGTERM, with a grandchild: the whole tree goes, and the
        // intentional end is not reported as a termination.
        const FakeAppServer fake(
            steps(R"([{"ignoreTerm": true}, {"spawnSleeper": true}, {"read": "wait"}])"));
        const auto [transport, handlers] = start(fake);
        QFuture<CodexRPCResult> waiting = QtConcurrent::run(
            [transport] { return transport->request(u"wait"_qs, {}); });
        ASSERT_TRUE(fake.waitForReadMessages(1));
        qint64 sleeper = 0;
        for (const QJsonObject &record : fake.records())
            sleeper = record.value(u"sleeper"_qs).toInteger(sleeper);
        ASSERT_GT(sleeper, 0);
        transport->terminate();
        waiting.waitForFinished();
        EXPECT_EQ(errorText(waiting.result()),
                  u"Invalid stream data: Codex app-server request cancelled"_qs);
        EXPECT_TRUE(test::eventually([&] { return !transport->isRunning(); }, 20s));
        EXPECT_TRUE(test::eventually(
            [&] { return transport->waitForTermination().isFinished(); }, 20s));
        EXPECT_EQ(transport->terminationFailure(), std::nullopt);
        // The kill is sent before the barrier opens; the kernel finishes it a moment later.
        EXPECT_TRUE(test::eventually([&] { return test::processGone(qint32(sleeper)); }, 10s));
        transport->terminate(); // a second stop is harmless
        test::processEventsFor(100);
        EXPECT_EQ(handlers->status(), std::nullopt);
    }
}

TEST(CodexAppServerTransport, StopsWhenAnInboundMessageExceedsTheLimit)
{
    // Eleven bytes against a limit of ten, in one chunk and across two.
    const QList<const char *> scenarios{
        R"([{"read": "big"}, {"writeLineOfSize": 10}, {"sleepMs": 30000}])",
        R"([{"read": "big"}, {"writeText": "xxxxxx"}, {"sleepMs": 200},
            {"writeText": "xxxxx"}, {"sleepMs": 30000}])",
    };
    for (const char *scenario : scenarios) {
        const FakeAppServer fake(steps(scenario));
        const auto [transport, handlers] = start(fake);
        transport->setMaximumInboundMessageBytes(10);
        const CodexRPCResult result = transport->request(u"big"_qs, {});
        ASSERT_FALSE(result) << scenario;
        const auto *failure = result.error().get<AgentConversationImportError>();
        ASSERT_NE(failure, nullptr) << scenario;
        EXPECT_EQ(failure->kind, AgentConversationImportError::Kind::tooLarge);
        EXPECT_EQ(failure->limitBytes, 10);
        EXPECT_TRUE(test::eventually([&] { return !transport->isRunning(); }, 20s)) << scenario;
        test::processEventsFor(100);
        EXPECT_EQ(handlers->status(), std::nullopt) << scenario;
    }
}

TEST(CodexAppServerTransport, KeepsTheToolServerTokenOffTheCommandLine)
{
    CodexAppServerLaunch bare;
    bare.binaryPath = u"/x/codex"_qs;
    EXPECT_EQ(CodexAppServerTransport::arguments(bare),
              (QStringList{u"app-server"_qs, u"--listen"_qs, u"stdio://"_qs}));

    const FakeAppServer fake({});
    CodexAppServerLaunch launch = fake.launch();
    launch.mcpServerURL = u"http://127.0.0.1:4711/mcp/s3cret-t0ken"_qs;
    launch.rawAgentReasoning = true;
    launch.nativeSubagentsDisabled = true;
    launch.projectID = u"project-1"_qs;
    const auto transport = CodexAppServerTransport::create(fake.environment(
        {u"KESTRUNE_MCP_TOKEN"_qs, u"KESTRUNE_PROJECT_ID"_qs, u"TERM"_qs}));
    const auto handlers = std::make_shared<HandlerRecorder>();
    ASSERT_TRUE(transport->start(launch, handlers->handlers()));
    ASSERT_TRUE(test::eventually([&] { return !fake.records().isEmpty(); }, 20s));
    transport->terminate();

    QStringList arguments;
    for (const QJsonValue &argument : fake.arguments())
        arguments << argument.toString();
    const QStringList expected{
        u"app-server"_qs, u"--listen"_qs, u"stdio://"_qs,
        u"-c"_qs, u"show_raw_agent_reasoning=true"_qs,
        u"-c"_qs, u"features.multi_agent=false"_qs,
        u"-c"_qs, u"mcp_servers.kestrune.url=\"http://127.0.0.1:4711/mcp\""_qs,
        u"-c"_qs, u"mcp_servers.kestrune.bearer_token_env_var=\"KESTRUNE_MCP_TOKEN\""_qs,
        u"-c"_qs, u"mcp_servers.kestrune.tool_timeout_sec=2147483647"_qs,
        u"-c"_qs, u"mcp_servers.kestrune.supports_parallel_tool_calls=false"_qs,
        u"-c"_qs, u"mcp_servers.kestrune.default_tools_approval_mode=\"approve\""_qs,
        u"-c"_qs,
        u"mcp_servers.kestrune.enabled_tools=[\"kestrune_ask_user\",\"kestrune_crowd_board\","
        "\"kestrune_handoff_context\",\"kestrune_loop_control\",\"kestrune_loop_create\","
        "\"kestrune_loop_delete\",\"kestrune_loop_edit\",\"kestrune_loop_list\","
        "\"kestrune_notify\",\"kestrune_plan\",\"kestrune_update_tasks\","
        "\"kestrune_worktree_create\",\"kestrune_worktree_delete\","
        "\"kestrune_worktree_list\"]"_qs,
        u"-c"_qs, u"mcp_servers.kestrune.omit_tools_from=[\"deferred\",\"code_mode\"]"_qs};
    EXPECT_EQ(arguments, expected);
    EXPECT_FALSE(arguments.join(u' ').contains(u"s3cret"_qs));
    EXPECT_EQ(fake.shownEnvironment(),
              object(R"({"KESTRUNE_MCP_TOKEN":"s3cret-t0ken","KESTRUNE_PROJECT_ID":"project-1",
                         "TERM":"dumb"})"));
}

TEST(CodexAppServerTransport, RecordsTheLifecycleAndHidesPayloadsWhenAsked)
{
    QTemporaryDir root;
    const auto log = std::make_shared<SessionLifecycleLog>(
        u"worktree"_qs, u"chat"_qs, u"codex"_qs, QUuid::createUuid(), root.path(),
        SessionTranscriptWriter::RetentionPolicy{});
    const auto lifecycle = [&] {
        return QString::fromUtf8(test::readFile(log->folderURL() + u"/lifecycle.log"_qs));
    };

    const auto unstarted = CodexAppServerTransport::create();
    unstarted->setSessionLog(log);
    EXPECT_EQ(errorText(unstarted->request(u"x"_qs, {})),
              u"Failed to write to agent stdin: Codex app-server stdin unavailable"_qs);
    CodexAppServerLaunch missing;
    missing.binaryPath = root.filePath(u"no-such-codex"_qs);
    missing.workingDirectory = root.path();
    const auto launched = unstarted->start(missing, {});
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().errorDescription(),
              u"Failed to launch agent process: No such file or directory"_qs);

    const FakeAppServer fake(steps(R"([{"read": "hello"}, {"reply": {"secret": "payload"}}])"));
    const auto transport = CodexAppServerTransport::create(fake.environment());
    transport->setSessionLog(log);
    transport->setCapturesPayloads(false);
    const auto handlers = std::make_shared<HandlerRecorder>();
    ASSERT_TRUE(transport->start(fake.launch(), handlers->handlers()));
    EXPECT_EQ(transport->debugLogPath(), log->detailsLogURL());
    ASSERT_TRUE(transport->request(u"hello"_qs, {}));
    transport->terminate();
    ASSERT_TRUE(test::eventually([&] { return !transport->isRunning(); }, 20s));

    const QString text = transcript(*transport);
    EXPECT_TRUE(text.contains(u"[RPC transport event]"_qs));
    EXPECT_FALSE(text.contains(u"payload"_qs));
    EXPECT_FALSE(text.contains(u"hello"_qs));
    EXPECT_TRUE(test::eventually([&] {
        SessionLifecycleLog::waitForQueuedLines();
        const QString lines = lifecycle();
        return lines.contains(u"process-launch-failed"_qs) && lines.contains(u"process-started"_qs)
            && lines.contains(u"terminate-requested"_qs) && lines.contains(u"intentional=true"_qs);
    }, 20s)) << lifecycle().toStdString();
}
