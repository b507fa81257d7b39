// The backend's start: launch, handshake, session set-up and their failures, against the relay
// agent played by the test.
#include "acpagentpeer.h"

#include "backends/acp/acpbackend.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using Case = AgentStreamEvent::Case;

namespace {

using HandshakeTest = ACPBackendTest;

QJsonObject paramsOf(const QJsonObject &message)
{
    return message.value(QStringLiteral("params")).toObject();
}

QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

TEST_F(HandshakeTest, StartSpeaksInitializeAndSessionNewAndStreamsSystemInit)
{
    // The working folder is reached through a link: the agent gets the real path.
    const QString real = folder.filePath(QStringLiteral("real"));
    const QString link = folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, link));
    makeBackend(ACPProviderDefinition::openCode());
    AgentBackendConfiguration configuration = this->configuration();
    configuration.workingDirectory = link;
    configuration.model = QStringLiteral("openrouter/anthropic/claude");
    configuration.effort = QStringLiteral("high");
    configuration.mcpServerURL = QStringLiteral("http://127.0.0.1:4711/mcp/secret");
    configuration.mcpBridgeExecutablePath = QStringLiteral("/opt/kestrune/bridge");
    auto started = startAsync(configuration);

    const std::optional<QJsonObject> hello = peer.accept();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->value(QStringLiteral("args")).toArray(), QJsonArray{QStringLiteral("acp")});
    EXPECT_EQ(hello->value(QStringLiteral("cwd")).toString(), real);
    const QJsonObject config
        = QJsonDocument::fromJson(hello->value(QStringLiteral("config")).toString().toUtf8()).object();
    EXPECT_EQ(config.value(QStringLiteral("model")).toString(), u"openrouter/anthropic/claude");
    EXPECT_EQ(config.value(QStringLiteral("provider")).toObject(),
              jsonObject(R"({"openrouter":{"models":{"anthropic/claude":{"options":{"reasoningEffort":"high"}}}}})"));
    EXPECT_EQ(config.value(QStringLiteral("permission")).toObject().value(QStringLiteral("bash")), u"ask"_qs);

    const QJsonObject initialize = peer.expect(QStringLiteral("initialize"));
    EXPECT_EQ(initialize.value(QStringLiteral("id")).toInt(), 1);
    EXPECT_EQ(paramsOf(initialize), jsonObject(R"({"protocolVersion":1,
        "clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false,
                              "_meta":{"opencode/child-session-updates":true}},
        "clientInfo":{"name":"Kestrune","version":"1.0"}})"));
    peer.reply(initialize, QJsonObject{{QStringLiteral("protocolVersion"), 1}});

    const QJsonObject sessionNew = peer.expect(QStringLiteral("session/new"));
    EXPECT_EQ(sessionNew.value(QStringLiteral("id")).toInt(), 2);
    EXPECT_EQ(paramsOf(sessionNew).value(QStringLiteral("cwd")).toString(), real);
    EXPECT_EQ(paramsOf(sessionNew).value(QStringLiteral("mcpServers")).toArray(),
              jsonObject(R"({"servers":[{"name":"kestrune","command":"/opt/kestrune/bridge",
                  "args":["--mcp-stdio-bridge"],
                  "env":[{"name":"KESTRUNE_MCP_URL","value":"http://127.0.0.1:4711/mcp/secret"}]}]})")
                  .value(QStringLiteral("servers")).toArray());
    peer.reply(sessionNew, QJsonObject{{QStringLiteral("sessionId"), QStringLiteral("ses_42")}});

    auto stream = started.get();
    ASSERT_TRUE(stream.has_value());
    EventReader events(*stream);
    const auto init = events.next();
    ASSERT_TRUE(init && init->get<AgentStreamEvent::SystemInit>());
    EXPECT_EQ(init->get<AgentStreamEvent::SystemInit>()->sessionID, u"ses_42"_qs);
    EXPECT_EQ(init->get<AgentStreamEvent::SystemInit>()->model, configuration.model);
    EXPECT_TRUE(backend->isRunning());
    EXPECT_FALSE(backend->didFallBackToNewSessionOnLastStart());

    // A restart ends the old stream; the new run numbers its requests from 1 again.
    auto restarted = startAsync(configuration);
    ASSERT_TRUE(peer.accept());
    EXPECT_EQ(peer.expect(QStringLiteral("initialize")).value(QStringLiteral("id")).toInt(), 1);
    backend->terminate();
    EXPECT_TRUE(events.rest().isEmpty());
    EXPECT_TRUE(stream.value()->hasEnded());
    ASSERT_TRUE(restarted.get().has_value());
}

struct FailureCase
{
    const char *name;
    const char *initializeAnswer; // a whole answer without "id"
    const char *sessionAnswer;    // none: not reached
    QString message;
};

TEST_F(HandshakeTest, FailedHandshakeStreamsTheErrorAndAFailedResult)
{
    const FailureCase cases[] = {
        {"agent error", R"({"result":{}})", R"({"error":{"code":-32000,"message":"no credentials"}})",
         QStringLiteral("OpenCode startup failed: Failed to launch agent process: no credentials")},
        {"error without message", R"({"error":{"code":-32603}})", nullptr,
         QStringLiteral("OpenCode startup failed: Failed to launch agent process: OpenCode error")},
        {"no session id", R"({"result":"not an object"})", R"({"result":{"session":"x"}})",
         QStringLiteral("OpenCode startup failed: Failed to launch agent process: "
                        "session/new did not return a sessionId")},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeBackend(ACPProviderDefinition::openCode());
        auto started = startAsync(configuration());
        ASSERT_TRUE(peer.accept());
        QJsonObject answer = jsonObject(c.initializeAnswer);
        answer.insert(QStringLiteral("id"), peer.expect(QStringLiteral("initialize")).value(QStringLiteral("id")));
        peer.send(answer);
        if (c.sessionAnswer) {
            answer = jsonObject(c.sessionAnswer);
            answer.insert(QStringLiteral("id"), peer.expect(QStringLiteral("session/new")).value(QStringLiteral("id")));
            peer.send(answer);
        }
        auto stream = started.get();
        ASSERT_TRUE(stream.has_value());
        const QList<AgentStreamEvent> events = EventReader(*stream).rest();
        ASSERT_EQ(events.size(), 2);
        const auto *error = events[0].get<AgentStreamEvent::StreamError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->code, u"opencode_handshake"_qs);
        const auto *result = events[1].get<AgentStreamEvent::Result>();
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->isError);
        EXPECT_FALSE(backend->isRunning());
        EXPECT_FALSE(backend->supportsSilentSessionResume());
    }
}

// A handshake that answers after start() gave up must not open a session in a later run.
TEST_F(HandshakeTest, TimedOutHandshakeReportsTheTimeoutAndNeverLeaksIntoTheNextRun)
{
    makeBackend(ACPProviderDefinition::openCode(), 1);
    auto started = startAsync(configuration());
    ASSERT_TRUE(peer.accept());
    const QJsonObject slow = peer.expect(QStringLiteral("initialize"));
    auto stream = started.get();
    ASSERT_TRUE(stream.has_value());
    const QList<AgentStreamEvent> failed = EventReader(*stream).rest();
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0].get<AgentStreamEvent::StreamError>()->message,
              u"OpenCode startup timed out after 1s"_qs);
    EXPECT_TRUE(failed[1].get<AgentStreamEvent::Result>()->isError);

    ACPAgentPeer second;
    second.exportPort();
    auto restarted = startAsync(configuration());
    ASSERT_TRUE(second.accept());
    peer.reply(slow, QJsonObject{}); // far too late, into a process that was stopped
    second.answerHandshake(QStringLiteral("ses_new"));
    auto fresh = restarted.get();
    ASSERT_TRUE(fresh.has_value());
    EventReader events(*fresh);
    const auto init = events.next();
    ASSERT_TRUE(init && init->get<AgentStreamEvent::SystemInit>());
    EXPECT_EQ(init->get<AgentStreamEvent::SystemInit>()->sessionID, u"ses_new"_qs);
    EXPECT_TRUE(second.staysQuiet());
    EXPECT_TRUE(events.drain().isEmpty());
}

TEST_F(HandshakeTest, ResumeFallsBackToANewSessionOnlyWhenTheMethodIsUnknown)
{
    makeBackend(ACPProviderDefinition::openCode());
    AgentBackendConfiguration configuration = this->configuration();
    configuration.sessionID = QStringLiteral("ses_old");
    auto started = startAsync(configuration);
    ASSERT_TRUE(peer.accept());
    peer.reply(peer.expect(QStringLiteral("initialize")), QJsonObject{});
    const QJsonObject resume = peer.expect(QStringLiteral("session/resume"));
    EXPECT_EQ(paramsOf(resume).value(QStringLiteral("sessionId")).toString(), u"ses_old");
    peer.replyError(resume, jsonObject(R"({"code":-32601,"message":"Method not found"})"));
    peer.reply(peer.expect(QStringLiteral("session/new")), jsonObject(R"({"sessionId":"ses_2"})"));
    ASSERT_TRUE(started.get().has_value());
    EXPECT_TRUE(backend->didFallBackToNewSessionOnLastStart());
    EXPECT_TRUE(backend->supportsSilentSessionResume());

    // Another refusal fails the start; a UUID-shaped id is never an OpenCode session.
    configuration.sessionID = QStringLiteral("ses_other");
    started = startAsync(configuration);
    ASSERT_TRUE(peer.accept());
    peer.reply(peer.expect(QStringLiteral("initialize")), QJsonObject{});
    peer.replyError(peer.expect(QStringLiteral("session/resume")),
                    jsonObject(R"({"code":-32000,"message":"session is gone"})"));
    auto refused = started.get();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(EventReader(*refused).nextOf(Case::error)->get<AgentStreamEvent::StreamError>()->message,
              u"OpenCode startup failed: Failed to launch agent process: session is gone"_qs);

    configuration.sessionID = QStringLiteral("0E2F4A6B-1C3D-4E5F-8A9B-0C1D2E3F4A5B");
    started = startAsync(configuration);
    ASSERT_TRUE(peer.accept());
    peer.answerHandshake(QStringLiteral("ses_3"));
    ASSERT_TRUE(started.get().has_value());
    EXPECT_FALSE(backend->didFallBackToNewSessionOnLastStart());
}

struct PreserveCase
{
    const char *name;
    const char *capabilities;
    const char *method; // none: nothing is sent
    const char *answer;
    QString error;      // empty: the session is restored
};

TEST_F(HandshakeTest, PreservedThreadIsRestoredExactlyOrTheStartFails)
{
    const QString prefix = QStringLiteral(
        "OpenCode startup failed: This conversation cannot be continued with its original identity: ");
    const PreserveCase cases[] = {
        {"load only", R"({"loadSession":true})", "session/load", R"({"result":{}})", {}},
        {"resume with any value", R"({"sessionCapabilities":{"resume":{}}})", "session/resume",
         R"({"result":{"sessionId":"ses_old"}})", {}},
        {"nothing advertised", R"({})", nullptr, nullptr,
         prefix + u"This provider version does not advertise exact session restoration."},
        {"other session", R"({"loadSession":true})", "session/load", R"({"result":{"sessionId":"ses_x"}})",
         prefix + u"The provider returned a different native session ID."},
        {"invalid answer", R"({"loadSession":true})", "session/load", R"({"result":null})",
         prefix + u"The provider returned an invalid session restoration response."},
        {"refused", R"({"loadSession":true})", "session/load",
         R"({"error":{"code":-32601,"message":"method_not_found"}})",
         prefix + u"The provider rejected its advertised session restoration capability."},
    };
    for (const PreserveCase &c : cases) {
        SCOPED_TRACE(c.name);
        makeBackend(ACPProviderDefinition::openCode());
        AgentBackendConfiguration configuration = this->configuration();
        configuration.sessionID = QStringLiteral("ses_old");
        configuration.continuationPolicy = AgentSessionContinuationPolicy::preserveOriginalThread;
        auto started = startAsync(configuration);
        ASSERT_TRUE(peer.accept());
        peer.reply(peer.expect(QStringLiteral("initialize")),
                   QJsonObject{{QStringLiteral("agentCapabilities"), jsonObject(c.capabilities)}});
        if (c.method) {
            const QJsonObject request = peer.expect(QString::fromUtf8(c.method));
            EXPECT_EQ(paramsOf(request).value(QStringLiteral("sessionId")).toString(), u"ses_old");
            QJsonObject answer = jsonObject(c.answer);
            answer.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
            peer.send(answer);
        }
        auto stream = started.get();
        ASSERT_TRUE(stream.has_value());
        const auto first = EventReader(*stream).next();
        ASSERT_TRUE(first);
        if (c.error.isEmpty()) {
            EXPECT_EQ(first->get<AgentStreamEvent::SystemInit>()->sessionID, u"ses_old"_qs);
            EXPECT_TRUE(backend->supportsSilentSessionResume());
        } else {
            EXPECT_EQ(first->get<AgentStreamEvent::StreamError>()->message, c.error);
            EXPECT_TRUE(peer.staysQuiet());
        }
        backend->terminate();
    }
}

TEST_F(HandshakeTest, AuthenticatesWhenTheProviderNamesAMethod)
{
    ACPProviderDefinition cursor = ACPProviderDefinition::cursor();
    makeBackend(cursor);
    AgentBackendConfiguration configuration = this->configuration();
    configuration.mcpServerURL = QStringLiteral("http://127.0.0.1:4711/mcp/t");
    configuration.mcpBridgeExecutablePath = QStringLiteral("/opt/kestrune/bridge");
    auto started = startAsync(configuration);
    const auto hello = peer.accept();
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->value(QStringLiteral("args")).toArray().contains(QStringLiteral("auto")));
    const QJsonObject initialize = peer.expect(QStringLiteral("initialize"));
    EXPECT_FALSE(paramsOf(initialize).value(QStringLiteral("clientCapabilities")).toObject().contains(
        QStringLiteral("_meta")));
    peer.reply(initialize, QJsonObject{});
    const QJsonObject authenticate = peer.expect(QStringLiteral("authenticate"));
    EXPECT_EQ(paramsOf(authenticate), jsonObject(R"({"methodId":"cursor_login"})"));
    peer.reply(authenticate, QJsonValue());
    peer.reply(peer.expect(QStringLiteral("session/new")), jsonObject(R"({"sessionId":"c1"})"));
    ASSERT_TRUE(started.get().has_value());
    // Cursor's sessions are not reused.
    EXPECT_FALSE(backend->supportsSilentSessionResume());
}

TEST_F(HandshakeTest, StartFailsWithoutAnExecutableOrWhenTheLaunchFails)
{
    ACPProviderDefinition missing = ACPProviderDefinition::openCode();
    missing.binary = ACPProviderDefinition::BinaryDiscovery::pathLookup({QStringLiteral("kestrune-no-such-agent")});
    const auto unresolved = ACPBackend::create(missing, ACPBackend::Collaborators{})->start(configuration());
    ASSERT_FALSE(unresolved.has_value());
    EXPECT_EQ(unresolved.error().errorDescription(), u"Agent binary not found.");

    ACPBackend::Collaborators collaborators;
    collaborators.binaryPath = folder.filePath(QStringLiteral("no-such-agent"));
    const auto broken = ACPBackend::create(ACPProviderDefinition::openCode(), collaborators);
    const auto launched = broken->start(configuration());
    ASSERT_FALSE(launched.has_value());
    EXPECT_FALSE(broken->isRunning());
    EXPECT_FALSE(broken->debugLogPath().has_value());
}

// An agent that dies before answering is reported as a failed start, not as a silent end.
TEST_F(HandshakeTest, AgentExitDuringTheHandshakeIsAFailedStart)
{
    makeBackend(ACPProviderDefinition::openCode());
    auto started = startAsync(configuration());
    ASSERT_TRUE(peer.accept());
    peer.expect(QStringLiteral("initialize"));
    peer.disconnect();
    auto stream = started.get();
    ASSERT_TRUE(stream.has_value());
    const QList<AgentStreamEvent> events = EventReader(*stream).rest();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].get<AgentStreamEvent::StreamError>()->message,
              u"OpenCode startup failed: Failed to launch agent process: "
              u"OpenCode process exited unexpectedly (code 3)"_qs);
    EXPECT_TRUE(events[1].get<AgentStreamEvent::Result>()->isError);
    EXPECT_FALSE(backend->isRunning());
}

TEST_F(HandshakeTest, TerminateDuringTheHandshakeEndsTheStartAndTheStream)
{
    makeBackend(ACPProviderDefinition::openCode());
    auto started = startAsync(configuration());
    ASSERT_TRUE(peer.accept());
    peer.expect(QStringLiteral("initialize"));
    backend->terminate();
    auto stream = started.get();
    ASSERT_TRUE(stream.has_value());
    const QList<AgentStreamEvent> events = EventReader(*stream).rest();
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const AgentStreamEvent &e) {
        return e.eventCase() == Case::systemInit;
    }));
    EXPECT_FALSE(backend->isRunning());
    backend->terminate(); // a second terminate finds nothing to stop
}

} // namespace
