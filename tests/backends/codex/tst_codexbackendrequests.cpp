#include "codextestsupport.h"

#include "backends/codex/codexappservertransport.h"
#include "backends/codex/codexbackendrequests.h"
#include "support/testsupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;

namespace {

CodexAppServerError invalid(const QString &reason)
{
    return CodexAppServerError::invalidStreamData(reason);
}

} // namespace

TEST(CodexBackendRequests, OnlyTheOwnToolServersRootFormElicitationIsTrusted)
{
    const QJsonObject trusted = test::jsonObject(
        R"({"threadId":"root","serverName":"kestrune","mode":"form",
            "_meta":{"codex_approval_kind":"mcp_tool_call"}})");
    EXPECT_TRUE(CodexBackendRequests::isTrustedKestruneMCPToolApproval(trusted, u"root"_qs, true));

    const auto changed = [&](const QString &key, const QJsonValue &value) {
        QJsonObject params = trusted;
        if (value.isUndefined())
            params.remove(key);
        else
            params.insert(key, value);
        return params;
    };
    const struct
    {
        const char *name;
        QJsonObject params;
        std::optional<QString> root;
        bool hasServer;
    } refused[] = {
        {"subagent thread", changed(u"threadId"_qs, u"child"_qs), u"root"_qs, true},
        {"other server", changed(u"serverName"_qs, u"kestrunex"_qs), u"root"_qs, true},
        {"url mode", changed(u"mode"_qs, u"url"_qs), u"root"_qs, true},
        {"no meta", changed(u"_meta"_qs, QJsonValue::Undefined), u"root"_qs, true},
        {"other kind", changed(u"_meta"_qs, QJsonObject{{u"codex_approval_kind"_qs, u"x"_qs}}),
         u"root"_qs, true},
        {"no root yet", trusted, std::nullopt, true},
        {"chat without the tool server", trusted, u"root"_qs, false},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            CodexBackendRequests::isTrustedKestruneMCPToolApproval(c.params, c.root, c.hasServer));
    }
}

TEST(CodexBackendRequests, SteeringRejectionsAreReadFromTheErrorText)
{
    const QString uuid = u"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"_qs;
    EXPECT_EQ(CodexBackendRequests::activeTurnID(
                  invalid(u"expected active turn id `x` but found `"_qs + uuid + u'`')),
              uuid);
    EXPECT_EQ(CodexBackendRequests::activeTurnID(invalid(u"but found `"_qs + uuid + u'`')),
              std::nullopt);
    EXPECT_EQ(CodexBackendRequests::activeTurnID(invalid(u"expected active turn id x but found y"_qs)),
              std::nullopt);

    EXPECT_TRUE(CodexBackendRequests::isNoActiveTurnRejection(invalid(u"NO ACTIVE TURN to steer"_qs)));
    EXPECT_FALSE(CodexBackendRequests::isNoActiveTurnRejection(
        AgentError{AgentError::ProcessLaunchFailed{u"no active turn"_qs}}));
    EXPECT_FALSE(CodexBackendRequests::isNoActiveTurnRejection(CodexAppServerError::Cancelled{}));
}

TEST(CodexBackendRequests, TurnErrorsCarryTheirDescriptionAndSessionCode)
{
    const auto event = CodexBackendRequests::turnError(invalid(u"boom"_qs));
    EXPECT_EQ(event.message, invalid(u"boom"_qs).errorDescription());
    EXPECT_EQ(event.code, u"turn_error"_qs);
    EXPECT_EQ(event.category, AgentStreamEvent::StreamError::Category::general);
    EXPECT_EQ(event.sessionErrorCode,
              SessionError::failure(AgentError{AgentError::InvalidStreamData{u"boom"_qs}},
                                    SessionError::Code::other)
                  .code);
    EXPECT_FALSE(event.exitCode.has_value());
    EXPECT_EQ(CodexBackendRequests::turnError(CodexAppServerError::Cancelled{}).sessionErrorCode,
              SessionError::Code::other);
}

TEST(CodexBackendRequests, DynamicToolResultsGoBackAsInputText)
{
    const test::FakeAppServer fake(QJsonDocument::fromJson(R"([
        {"write": {"id": 9, "method": "item/tool/call", "params": {"tool": "lookup"}}},
        {"readAny": true},
        {"write": {"id": 10, "method": "item/tool/call", "params": {"tool": "lookup"}}},
        {"readAny": true}
    ])").array());
    const auto transport = CodexAppServerTransport::create(fake.environment());
    const auto handlers = std::make_shared<test::HandlerRecorder>();
    ASSERT_TRUE(transport->start(fake.launch(), handlers->handlers()));
    ASSERT_TRUE(handlers->waitForMessages(1));
    CodexBackendRequests::respondDynamicTool(transport.get(), *handlers->messages().at(0).token,
                                             {true, u"found it"_qs});
    ASSERT_TRUE(handlers->waitForMessages(2));
    CodexBackendRequests::respondDynamicTool(transport.get(), *handlers->messages().at(1).token,
                                             {false, u"no luck"_qs});
    ASSERT_TRUE(fake.waitForReadMessages(2));
    EXPECT_EQ(fake.readMessages().at(0).value(u"result"_qs).toObject(),
              test::jsonObject(R"({"success":true,"contentItems":[{"type":"inputText","text":"found it"}]})"));
    EXPECT_EQ(fake.readMessages().at(1).value(u"result"_qs).toObject(),
              test::jsonObject(R"({"success":false,"contentItems":[{"type":"inputText","text":"no luck"}]})"));
    transport->terminate();
    // Without a transport nothing is sent and nothing fails.
    CodexBackendRequests::respondDynamicTool(nullptr, u"x"_qs, {true, u"t"_qs});
}
