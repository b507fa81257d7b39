#include "acpeventdescription.h"
#include "acptestsupport.h"

#include "backends/acp/acpeventmapper.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QDir>
#include <QJsonDocument>

using namespace kestrune;

namespace {

struct Scenario
{
    QJsonObject document;
    QStringList expected;
};

Scenario scenario(const QString &name)
{
    const QJsonObject document
        = QJsonDocument::fromJson(test::readFile(test::fixturePath(name))).object();
    QStringList expected;
    for (const QJsonValue &line : document.value(u"expected"_qs).toArray())
        expected.append(line.toString());
    return {document, expected};
}

// Plays a fixture's steps through a fresh mapper, as the ACP backend would.
QStringList play(const QJsonObject &document)
{
    ACPEventMapper mapper;
    const QJsonObject session = document.value(u"session"_qs).toObject();
    if (session.contains(u"sessionID"_qs))
        mapper.knownSessionID = session.value(u"sessionID"_qs).toString();
    if (session.contains(u"model"_qs))
        mapper.knownModel = session.value(u"model"_qs).toString();
    QList<AgentStreamEvent> events;
    for (const QJsonValue &value : document.value(u"steps"_qs).toArray()) {
        const QJsonObject step = value.toObject();
        if (step.contains(u"update"_qs)) {
            events += mapper.map(step.value(u"update"_qs).toObject());
        } else if (step.contains(u"prompt"_qs)) {
            mapper.hasPendingTurnEnd = true;
        } else if (step.contains(u"finish"_qs)) {
            const QJsonObject finish = step.value(u"finish"_qs).toObject();
            const QJsonValue reason = finish.value(u"stopReason"_qs);
            const QJsonValue result = finish.value(u"result"_qs);
            events += mapper.finishTurnFromPromptResponse(
                reason.isString() ? std::optional(reason.toString()) : std::nullopt,
                result.isObject() ? std::optional(result.toObject()) : std::nullopt);
        } else if (step.contains(u"terminated"_qs)) {
            events += mapper.finishTurnAfterTermination();
        }
    }
    return test::describe(events);
}

} // namespace

TEST(ACPEventMapper, MapsTheUpdateFixturesToTheirEvents)
{
    for (const char *name :
         {"text-and-thought-chunks.json", "terminal-tool-call.json", "deferred-shell-call.json",
          "subagent-and-names.json", "usage-and-commands.json", "turn-end.json"}) {
        const Scenario s = scenario(QString::fromUtf8(name));
        ASSERT_FALSE(s.expected.isEmpty()) << name;
        EXPECT_EQ(play(s.document), s.expected) << name;
    }
}

TEST(ACPEventMapper, AnswersTheOwnersQueries)
{
    ACPEventMapper mapper;
    EXPECT_TRUE(ACPEventMapper::shouldEmitTurnActivity(
        test::jsonObject(R"({"sessionUpdate":"tool_call"})")));
    EXPECT_FALSE(
        ACPEventMapper::shouldEmitTurnActivity(test::jsonObject(R"({"sessionUpdate":"plan"})")));
    EXPECT_FALSE(ACPEventMapper::shouldEmitTurnActivity({}));

    mapper.map(test::jsonObject(R"({"sessionUpdate":"tool_call","toolCallId":"q",
        "title":"mcp__kestrune__kestrune_ask_user","rawInput":{"a":1}})"));
    mapper.map(test::jsonObject(R"({"sessionUpdate":"tool_call_update","toolCallId":"q",
        "rawInput":{"b":2}})"));
    EXPECT_TRUE(mapper.hasOpenToolCalls());
    EXPECT_TRUE(mapper.hasOpenBlockingKestruneToolCall());
    EXPECT_EQ(mapper.rawInput(u"q"_qs), test::jsonObject(R"({"a":1,"b":2})"));
    EXPECT_EQ(mapper.rawInput(u"other"_qs), std::nullopt);

    mapper.map(test::jsonObject(R"({"sessionUpdate":"tool_call_update","toolCallId":"q",
        "status":"completed"})"));
    EXPECT_FALSE(mapper.hasOpenToolCalls());
    EXPECT_FALSE(mapper.hasOpenBlockingKestruneToolCall());
}

TEST(ACPEventMapper, EndsTurnsWithTheirStopReasonsAndProviderErrors)
{
    struct Case
    {
        std::optional<QString> stopReason;
        const char *result;
        std::optional<QString> message;
        bool interrupted;
    };
    const QList<Case> cases{
        {u"end_turn"_qs, "{}", std::nullopt, false},
        {u"Canceled"_qs, "{}", u"Turn was cancelled before completion."_qs, true},
        {u"refusal"_qs, "{}", u"OpenCode refused to continue."_qs, false},
        {u"max_tokens"_qs, R"({"error":"  "})",
         u"OpenCode stopped after reaching the token limit."_qs, false},
        {u"max_turn_requests"_qs, "{}",
         u"OpenCode stopped after reaching the turn request limit."_qs, false},
        {u"end_turn"_qs, R"({"error":{"data":{"message":" "},"detail":"  quota hit \n"}})",
         u"quota hit"_qs, false},
        {std::nullopt, R"({"error":{"data":{"message":"from data"},"message":"outer"}})",
         u"from data"_qs, false},
        {std::nullopt, R"({"error":{"error_description":"desc","message":7}})", u"desc"_qs, false},
        {std::nullopt, R"({"error":"  plain\n"})", u"plain"_qs, false},
    };
    for (const Case &c : cases) {
        ACPEventMapper mapper;
        const QList<AgentStreamEvent> events
            = mapper.finishTurnFromPromptResponse(c.stopReason, test::jsonObject(c.result));
        ASSERT_EQ(events.size(), 2) << c.result;
        const auto *result = events.back().get<AgentStreamEvent::Result>();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->resultMessage, c.message) << c.result;
        EXPECT_EQ(result->isError, c.message.has_value());
        EXPECT_EQ(result->isInterrupted, c.interrupted);
        EXPECT_EQ(result->inputTokens, std::nullopt);
    }
    EXPECT_EQ(ACPEventMapper::resultMessage(u"CANCELLED"_qs), std::nullopt); // exact, lower case

    ACPEventMapper idle;
    EXPECT_TRUE(idle.finishTurnAfterTermination().isEmpty());
}

TEST(ACPEventMapper, ClassifiesToolCalls)
{
    using M = ACPEventMapper;
    EXPECT_EQ(M::kestruneToolName(u"please call kestrune_plan now"_qs), u"kestrune_plan"_qs);
    EXPECT_EQ(M::kestruneToolName(u"kestrune_loop_list and kestrune_worktree_create"_qs),
              u"kestrune_worktree_create"_qs);
    EXPECT_EQ(M::kestruneToolName(u"nothing here"_qs), std::nullopt);
    EXPECT_EQ(M::kestruneToolName(std::nullopt), std::nullopt);

    const auto code = [](const char *script) {
        return std::optional(QJsonObject{{u"code"_qs, QString::fromUtf8(script)}});
    };
    EXPECT_EQ(M::codeModeKestruneToolName(
                  code("tools.kestrune.kestrune_plan(); tools['kestrune']['kestrune_plan']()")),
              u"kestrune_plan"_qs);
    EXPECT_EQ(M::codeModeKestruneToolName(
                  code("tools.kestrune.kestrune_plan(); tools.kestrune.kestrune_notify()")),
              std::nullopt);
    EXPECT_EQ(M::codeModeKestruneToolName(code("tools.github.kestrune_plan()")), std::nullopt);
    EXPECT_EQ(M::codeModeKestruneToolName(code("tools.kestrune.unknown_tool()")), std::nullopt);

    const QJsonObject filled{{u"x"_qs, 1}};
    EXPECT_TRUE(M::isUnnameableMCPToolCall(u"MCP: server"_qs, QJsonObject()));
    EXPECT_TRUE(M::isUnnameableMCPToolCall(u"execute"_qs, std::nullopt));
    EXPECT_FALSE(M::isUnnameableMCPToolCall(u"mcp: server"_qs, filled));
    EXPECT_FALSE(M::isUnnameableMCPToolCall(u"mcp: kestrune_notify"_qs, std::nullopt));
    EXPECT_FALSE(M::isUnnameableMCPToolCall(std::nullopt, std::nullopt));

    const QJsonObject described{{u"description"_qs, u"List"_qs}};
    EXPECT_TRUE(M::awaitsShellCommand(u"EXECUTE"_qs, described));
    EXPECT_FALSE(M::awaitsShellCommand(u"execute"_qs, QJsonObject{{u"command"_qs, QJsonValue()}}));
    EXPECT_FALSE(M::awaitsShellCommand(u"execute"_qs, QJsonObject()));
    EXPECT_FALSE(M::awaitsShellCommand(u"edit"_qs, described));

    const QJsonObject titled = test::jsonObject(R"({"title":"subagent"})");
    EXPECT_FALSE(M::isSubagentCall(titled, std::nullopt, false));
    EXPECT_TRUE(M::isSubagentCall(titled, std::nullopt, true));
    EXPECT_TRUE(M::isSubagentCall(test::jsonObject(R"({"name":"subagent"})"), std::nullopt, true));
    EXPECT_TRUE(M::isSubagentCall({}, QJsonObject{{u"_toolName"_qs, u"task"_qs}}, false));
    EXPECT_FALSE(M::isSubagentCall(test::jsonObject(R"({"rawInput":{"_toolName":"bash"}})"),
                                   QJsonObject{{u"_toolName"_qs, u"task"_qs}}, false));

    EXPECT_EQ(M::permissionToolIdentity(u"Terminal"_qs), u"Bash"_qs);
    EXPECT_EQ(M::permissionToolIdentity(u"edit"_qs), u"Edit"_qs);
    EXPECT_EQ(M::permissionToolIdentity(u"SEARCH"_qs), u"Read"_qs);
    EXPECT_EQ(M::permissionToolIdentity(u"fetch"_qs), std::nullopt);
    EXPECT_EQ(M::permissionToolIdentity(std::nullopt), std::nullopt);

    EXPECT_EQ(
        M::toolDisplayName(std::nullopt, std::nullopt,
                           QJsonObject{{u"toolName"_qs, u"mcp__kestrune__kestrune_notify"_qs}}),
        u"mcp__kestrune__kestrune_notify"_qs);
    EXPECT_EQ(M::toolDisplayName(std::nullopt, u""_qs, std::nullopt), u"Tool"_qs);
    EXPECT_EQ(M::toolDisplayName(std::nullopt, u"read FILE"_qs, std::nullopt), u"Read File"_qs);
}

TEST(ACPEventMapper, ExtractsResultText)
{
    using M = ACPEventMapper;
    EXPECT_EQ(M::extractRawOutput(test::jsonObject(R"({"stdout":"\n","stderr":"word\n"})")),
              u"word"_qs);
    EXPECT_EQ(M::extractRawOutput(test::jsonObject(R"({"stdout":" a \n","stderr":"b"})")),
              u" a \nb"_qs);
    EXPECT_EQ(M::extractRawOutput(test::jsonObject(R"({"exitCode":-3})")),
              u"Exited with code -3"_qs);
    EXPECT_EQ(M::extractRawOutput(test::jsonObject(R"({"exitCode":0})")), QString());
    EXPECT_EQ(M::extractRawOutput(QJsonValue(u"\r\n text \n"_qs)), u" text "_qs);
    EXPECT_EQ(M::extractRawOutput(QJsonValue(3)), QString());
    EXPECT_EQ(M::extractToolContent(QJsonValue(u"plain"_qs)), u"plain"_qs);
    EXPECT_EQ(M::extractToolResultText(test::jsonObject(R"({"content":[{"type":"image"}]})")),
              QString());
}

TEST(ACPEventMapper, FollowsATurnOfTheFakeAgentOverTheTransport)
{
    const auto transport = ACPStdioTransport::create();
    const auto recorder = std::make_shared<test::TransportRecorder>();
    ASSERT_TRUE(transport->start(
        test::fakeAgentPath(), QDir::tempPath(), {},
        test::childEnvironment(
            {{u"FAKE_ACP_UPDATES"_qs, test::fixturePath(u"fake-agent-turn.jsonl"_qs)},
             {u"FAKE_ACP_PROMPT_RESULT"_qs,
              u"{\"stopReason\":\"end_turn\","
              "\"usage\":{\"inputTokens\":40,\"outputTokens\":9}}"_qs}}),
        recorder->eventHandler(), recorder->terminationHandler()));
    const auto request = [&](int id, const char *method) {
        return transport->send(QJsonObject{{u"jsonrpc"_qs, u"2.0"_qs},
                                           {u"id"_qs, id},
                                           {u"method"_qs, QString::fromUtf8(method)},
                                           {u"params"_qs, QJsonObject()}});
    };
    ASSERT_TRUE(request(1, "initialize"));
    ASSERT_TRUE(request(2, "session/new"));
    const std::optional<QJsonObject> session = recorder->waitForID(2);
    ASSERT_TRUE(session);

    ACPEventMapper mapper;
    mapper.knownSessionID = session->value(u"result"_qs)[u"sessionId"_qs].toString();
    mapper.hasPendingTurnEnd = true;
    ASSERT_TRUE(request(3, "session/prompt"));
    const std::optional<QJsonObject> response = recorder->waitForID(3);
    ASSERT_TRUE(response);

    // The backend's loop: updates in arrival order, then the prompt's response.
    QList<AgentStreamEvent> events;
    for (const QJsonObject &message : recorder->events()) {
        if (message.value(u"method"_qs) == u"session/update"_qs)
            events += mapper.map(message.value(u"params"_qs)[u"update"_qs].toObject());
    }
    const QJsonObject result = response->value(u"result"_qs).toObject();
    events
        += mapper.finishTurnFromPromptResponse(result.value(u"stopReason"_qs).toString(), result);

    EXPECT_EQ(
        test::describe(events),
        (QStringList{u"start 0 thinking"_qs, u"delta 0 thinking Let me look."_qs, u"stop 0"_qs,
                     u"start 1 tool call-1 Read README.md {\"path\":\"README.md\"}"_qs,
                     u"stop 1"_qs, u"start 2 result call-1 ok # Kestrune"_qs, u"stop 2"_qs,
                     u"start 3 text"_qs, u"delta 3 text It is a workspace."_qs,
                     u"context 5000/100000"_qs, u"stop 3"_qs, u"messageStop"_qs,
                     u"result error=false interrupted=false message=- in=40 out=9 "
                     "cacheRead=0 cacheWrite=0 cost=0.01 session=fake-session"_qs}));
    transport->terminate();
    EXPECT_TRUE(recorder->waitForTermination());
}
