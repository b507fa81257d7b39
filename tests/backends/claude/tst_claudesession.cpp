#include "claudetestsupport.h"

#include "agent/runtime/alwaysallowedtoolstore.h"
#include "session/agentsession.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

using namespace kestrune;

namespace {

// Runs the event loop until `condition` holds or ten seconds pass.
bool settles(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

class ClaudeSessionTest : public test::ClaudeBackendFixture
{
protected:
    ClaudeSessionTest() { makeSession(AgentExecutionPolicy::interactive); }

    void makeSession(AgentExecutionPolicy policy)
    {
        qputenv("FAKE_CLAUDE_MODE", "chat");
        session = std::make_unique<AgentSession>(backend, QUuid::createUuid(), nullptr,
                                                 tools.get(), nullptr, policy);
    }
    std::optional<SessionError> failure() const { return session->status().error(); }
    ~ClaudeSessionTest() override { session.reset(); }

    bool idle() const { return session->status() == AgentSessionStatus::idle(); }

    std::unique_ptr<AlwaysAllowedToolStore> tools = AlwaysAllowedToolStore::inMemory();
    std::unique_ptr<AgentSession> session;
};

TEST_F(ClaudeSessionTest, AChatRunsThroughTheSession)
{
    AgentBackendConfiguration configuration = this->configuration();
    configuration.permissionMode = u"default"_qs;
    session->configureInBackground(configuration);
    ASSERT_TRUE(settles([&] { return backend->isRunning() && idle(); }))
        << session->backendPhaseName().toStdString() << " running " << backend->isRunning()
        << " runs " << recorded(u"runs"_qs).join(u',').toStdString() << " failure "
        << (failure() ? failure()->message.toStdString() : "none");

    ASSERT_TRUE(session->sendMessage(u"hello"_qs));
    ASSERT_TRUE(settles([&] { return idle() && session->messages().size() == 2; }));
    EXPECT_EQ(session->messages().last().plainText(), u"Reply 1"_qs);
    EXPECT_DOUBLE_EQ(session->totalCost().costUSD, 0.1);
    EXPECT_EQ(session->sessionInfo().sessionID, u"fake-session"_qs);

    // The tool asks before it writes; the answer carries the input the user approved.
    ASSERT_TRUE(session->sendMessage(u"now use-tool"_qs));
    ASSERT_TRUE(test::eventually([&] { return recorded(u"stdin"_qs).size() == 2; }));
    ASSERT_TRUE(backend->send({AgentBackendCommand::RespondToPermission{
        u"perm-2"_qs, true,
        {{u"file_path"_qs, AgentJSONValue::string(u"notes.txt"_qs)},
         {u"content"_qs, AgentJSONValue::string(u"approved"_qs)}},
        std::nullopt}}));
    ASSERT_TRUE(settles([&] { return idle() && session->totalCost().costUSD > 0.15; }));
    EXPECT_NEAR(session->totalCost().costUSD, 0.2, 1e-12); // two turns of 0.10 each
    EXPECT_TRUE(recorded(u"stdin"_qs).at(2).contains(
        u"\"updatedInput\":{\"content\":\"approved\",\"file_path\":\"notes.txt\"}"_qs));

    session->updatePermissionMode(u"plan"_qs);
    ASSERT_TRUE(settles([&] {
        return recorded(u"stdin"_qs).size() == 4
            && recorded(u"stdin"_qs).last().contains(u"\"request_id\":\"set-permission-mode-"_qs);
    }));
    EXPECT_EQ(runArguments().size(), 1); // one child for the whole chat
}

TEST_F(ClaudeSessionTest, ACrashThatCannotBeRepairedFailsTheTurn)
{
    makeSession(AgentExecutionPolicy::unattended); // no restarts in unattended runs
    qputenv("FAKE_CLAUDE_MODE", "crash");
    qputenv("FAKE_CLAUDE_CRASHES", "9");
    bool reported = false;
    session->onUnexpectedExitRecoveryFailed = [&reported] { reported = true; };
    AgentBackendConfiguration configuration = this->configuration();
    configuration.executionPolicy = AgentExecutionPolicy::unattended;
    session->configureInBackground(configuration);
    ASSERT_TRUE(settles([&] { return backend->isRunning() && idle(); }));
    ASSERT_TRUE(session->sendMessage(u"hello"_qs));
    ASSERT_TRUE(settles([&] { return failure().has_value(); }));
    EXPECT_EQ(failure()->message, u"Claude process exited unexpectedly and could not be restarted."_qs);
    EXPECT_EQ(failure()->code, SessionError::Code::recoveryFailed);
    EXPECT_EQ(failure()->stage, SessionError::Stage::processExit);
    EXPECT_EQ(failure()->exitCode, 1);
    EXPECT_TRUE(reported);
}

} // namespace
