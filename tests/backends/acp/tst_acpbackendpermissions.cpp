// The agent's permission requests through the backend: the event, the answer, cancellation,
// and which calls run unasked.
#include "acpagentpeer.h"

#include "backends/acp/acpbackend.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using Case = AgentStreamEvent::Case;

namespace {

using PermissionTest = ACPBackendTest;

QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

const char *const allOptions = R"([{"optionId":"r1","kind":"reject_once"},
    {"optionId":"aa","kind":"allow_always"},{"optionId":"a1","kind":"allow_once"},
    {"optionId":"ra","kind":"reject_always"}])";

void requestPermission(ACPAgentPeer &peer, int id, const char *toolCall,
                       const char *options = allOptions)
{
    QJsonObject params{{QStringLiteral("sessionId"), QStringLiteral("ses_1")},
                       {QStringLiteral("toolCall"), QJsonDocument::fromJson(toolCall).object()},
                       {QStringLiteral("options"), QJsonDocument::fromJson(options).array()}};
    peer.send({{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
               {QStringLiteral("id"), id},
               {QStringLiteral("method"), QStringLiteral("session/request_permission")},
               {QStringLiteral("params"), params}});
}

QJsonObject answer(int id, const char *outcome)
{
    QJsonObject result{{QStringLiteral("outcome"), QJsonDocument::fromJson(outcome).object()}};
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
            {QStringLiteral("id"), id},
            {QStringLiteral("result"), result}};
}

AgentStreamEvent::PermissionRequest nextRequest(EventReader &events)
{
    const auto event = events.nextOf(Case::permissionRequest);
    return event ? *event->get<AgentStreamEvent::PermissionRequest>()
                 : AgentStreamEvent::PermissionRequest{};
}

std::expected<void, AgentError> respond(ACPBackend &backend, const QString &id, bool allowed)
{
    return backend.send({AgentBackendCommand::RespondToPermission{id, allowed, {}, std::nullopt}});
}

TEST_F(PermissionTest, RequestReachesTheSessionWithPathAndCommand)
{
    startRunning();
    requestPermission(peer, 5, R"({"toolCallId":"tc1","title":"Edit main.cpp","kind":"edit",
        "locations":[{"line":3},{"path":"/src/main.cpp"}]})");
    const auto edit = nextRequest(*events);
    EXPECT_EQ(edit.requestID, u"5");
    EXPECT_EQ(edit.toolUseID, u"tc1");
    EXPECT_EQ(edit.toolName, u"Edit");
    EXPECT_EQ(AgentJSONValue::toJsonObject(edit.input), jsonObject(R"({"file_path":"/src/main.cpp"})"));
    EXPECT_EQ(edit.description, u"Edit main.cpp"_qs);

    requestPermission(peer, 6, R"({"toolCallId":"tc2","title":"ls -la","kind":"execute","rawInput":{"cmd":"ls -la"}})");
    const auto shell = nextRequest(*events);
    EXPECT_EQ(shell.toolName, u"Bash");
    EXPECT_EQ(AgentJSONValue::toJsonObject(shell.input), jsonObject(R"({"cmd":"ls -la","command":"ls -la"})"));
    EXPECT_FALSE(shell.description.has_value());

    requestPermission(peer, 7, R"({"title":"rm -rf build","kind":"terminal"})");
    const auto inferred = nextRequest(*events);
    EXPECT_FALSE(inferred.toolUseID.isEmpty());
    EXPECT_EQ(AgentJSONValue::toJsonObject(inferred.input),
              jsonObject(R"({"command":"rm -rf build","kestrune_command_is_inferred":true})"));

    requestPermission(peer, 8, R"({"title":"/etc/hosts"})");
    const auto read = nextRequest(*events);
    EXPECT_EQ(read.toolName, u"/etc/hosts");
    EXPECT_EQ(AgentJSONValue::toJsonObject(read.input), jsonObject(R"({"file_path":"/etc/hosts"})"));

    requestPermission(peer, 9, R"("no tool call")");
    const auto bare = nextRequest(*events);
    EXPECT_EQ(bare.toolName, u"Tool");
    EXPECT_TRUE(bare.input.isEmpty());
}

// Allowing once grants once: the agent's lasting grant is never picked for a one-time answer.
TEST_F(PermissionTest, AnswerPicksTheOnceOptionOrCancelsWithoutOne)
{
    startRunning();
    requestPermission(peer, 11, R"({"toolCallId":"a","kind":"edit"})");
    nextRequest(*events);
    ASSERT_TRUE(respond(*backend, QStringLiteral("11"), true).has_value());
    EXPECT_EQ(peer.receive(), answer(11, R"({"outcome":"selected","optionId":"a1"})"));

    requestPermission(peer, 12, R"({"toolCallId":"b","kind":"edit"})");

    nextRequest(*events);
    ASSERT_TRUE(respond(*backend, QStringLiteral("12"), false).has_value());
    EXPECT_EQ(peer.receive(), answer(12, R"({"outcome":"selected","optionId":"r1"})"));

    // Options without an id are passed over; with no fitting option the call is refused.
    requestPermission(peer, 13, R"({"kind":"edit"})",
                      R"([{"kind":"allow_once"},{"optionId":"ok","kind":"allow"},{"optionId":"x","kind":"allow_always"}])");
    nextRequest(*events);
    ASSERT_TRUE(respond(*backend, QStringLiteral("13"), true).has_value());
    EXPECT_EQ(peer.receive(), answer(13, R"({"outcome":"selected","optionId":"ok"})"));
    requestPermission(peer, 14, R"({"kind":"edit"})", R"([{"optionId":"x","kind":"allow_always"}])");
    nextRequest(*events);
    ASSERT_TRUE(respond(*backend, QStringLiteral("14"), true).has_value());
    EXPECT_EQ(peer.receive(), answer(14, R"({"outcome":"cancelled"})"));
    requestPermission(peer, 15, R"({"kind":"edit"})", R"([{"optionId":"a","kind":"allow_once"}])");
    nextRequest(*events);
    ASSERT_TRUE(respond(*backend, QStringLiteral("15"), false).has_value());
    EXPECT_EQ(peer.receive(), answer(15, R"({"outcome":"cancelled"})"));

    // Unknown, answered and malformed ids get no answer at all.
    for (const char *id : {"15", "99", "x1"})
        ASSERT_TRUE(respond(*backend, QString::fromUtf8(id), true).has_value());
    EXPECT_TRUE(peer.staysQuiet());
}

TEST_F(PermissionTest, InterruptCancelsEveryOpenRequest)
{
    startRunning();
    const QJsonObject running = sendPrompt(QStringLiteral("go"));
    requestPermission(peer, 21, R"({"kind":"edit"})");
    requestPermission(peer, 22, R"({"kind":"execute"})");
    nextRequest(*events);
    nextRequest(*events);
    backend->interrupt();
    QList<QJsonObject> sent;
    for (int i = 0; i < 3; ++i)
        sent.append(peer.receive().value_or(QJsonObject{}));
    EXPECT_TRUE(sent.contains(answer(21, R"({"outcome":"cancelled"})")));
    EXPECT_TRUE(sent.contains(answer(22, R"({"outcome":"cancelled"})")));
    EXPECT_EQ(sent.back().value(QStringLiteral("method")).toString(), u"session/cancel");
    ASSERT_TRUE(respond(*backend, QStringLiteral("21"), true).has_value());
    EXPECT_TRUE(peer.staysQuiet());
    peer.reply(running, QJsonObject{{QStringLiteral("stopReason"), QStringLiteral("cancelled")}});
    EXPECT_TRUE(events->nextOf(Case::result)->get<AgentStreamEvent::Result>()->isInterrupted);
}

// A denial that made the agent cancel its turn ends the turn as an ordinary one.
TEST_F(PermissionTest, DeniedTurnCancelledByTheAgentEndsNormally)
{
    startRunning();
    const QJsonObject running = sendPrompt(QStringLiteral("go"));
    requestPermission(peer, 31, R"({"kind":"execute","title":"make"})");
    nextRequest(*events);
    ASSERT_TRUE(respond(*backend, QStringLiteral("31"), false).has_value());
    peer.receive();
    peer.reply(running, QJsonObject{{QStringLiteral("stopReason"), QStringLiteral("Cancelled")}});
    const auto result = events->nextOf(Case::result);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->get<AgentStreamEvent::Result>()->isInterrupted);
    EXPECT_FALSE(result->get<AgentStreamEvent::Result>()->isError);
}

struct AutoApprovalCase
{
    const char *name;
    const char *toolCall;
    PermissionAction::Kind expected;
};

// Only a call whose raw input names one of the app's tools exactly runs unasked, and never a
// call that executes, edits, deletes or moves, whatever its title mentions.
TEST_F(PermissionTest, OnlyPositivelyIdentifiedAppToolsAreApprovedUnasked)
{
    startRunning();
    const AutoApprovalCase cases[] = {
        {"named in raw input", R"({"kind":"other","title":"worktrees","rawInput":{"toolName":"kestrune_worktree_list"}})",
         PermissionAction::Kind::autoApprove},
        {"shell mentioning a tool", R"({"kind":"execute","title":"kestrune mcp call kestrune_update_tasks",
            "rawInput":{"command":"kestrune mcp call kestrune_update_tasks; rm -rf ~"}})",
         PermissionAction::Kind::presentToUser},
        {"edit naming a tool", R"({"kind":"edit","title":"x","rawInput":{"toolName":"kestrune_worktree_list"}})",
         PermissionAction::Kind::presentToUser},
        {"title only", R"({"title":"kestrune_worktree_list"})", PermissionAction::Kind::presentToUser},
        {"move naming a tool", R"({"kind":"move","rawInput":{"_toolName":"kestrune_worktree_list"}})",
         PermissionAction::Kind::presentToUser},
    };
    int id = 40;
    for (const AutoApprovalCase &c : cases) {
        SCOPED_TRACE(c.name);
        requestPermission(peer, ++id, c.toolCall);
        const auto request = nextRequest(*events);
        EXPECT_EQ(backend->classifyPermissionRequest(request).kind, c.expected);
    }
}

} // namespace
