#include "session/sessiontestsupport.h"

namespace kestrune::test {
namespace {

using Status = AgentSessionStatus;

class SessionConfiguration : public SessionFixture
{
protected:
    int commandsOf(std::size_t index) const
    {
        int count = 0;
        for (const AgentBackendCommand &command : backend->commands())
            count += command.value.index() == index ? 1 : 0;
        return count;
    }
    int updates() const { return commandsOf(5); }      // UpdateConfiguration
    int modeChanges() const { return commandsOf(4); }  // SetPermissionMode
};

TEST_F(SessionConfiguration, FirstConfigurationChangesEveryFieldAndStarts)
{
    AgentBackendConfiguration first = configuration();
    first.mcpServerURL = QStringLiteral("http://127.0.0.1:9/mcp?token=secret");
    backend->holdStarts = true;
    session->configureInBackground(first);
    EXPECT_EQ(session->status(), Status::connecting());
    backend->releaseStarts();
    ASSERT_TRUE(settles([&] { return session->status() == Status::idle(); }));
    EXPECT_EQ(backend->starts(), 1);
    EXPECT_TRUE(session->isConfigured());
    EXPECT_EQ(backend->configurations().first().sessionLog, log);

    const QList<LoggedEvent> requested = loggedEvents(QStringLiteral("configure-requested"));
    ASSERT_EQ(requested.size(), 1);
    EXPECT_EQ(requested.first().fields.value(QStringLiteral("changedFields")),
              QStringLiteral("backend,sessionID,mcpServerURL,mcpBridgeExecutablePath,model,"
                             "effort,permissionMode,systemPromptAppend"));
    EXPECT_EQ(requested.first().fields.value(QStringLiteral("mcpServerURL")),
              QStringLiteral("set"));
    EXPECT_EQ(requested.first().fields.value(QStringLiteral("systemPromptLength")),
              QStringLiteral("0"));
    EXPECT_EQ(requested.first().fields.value(QStringLiteral("permission")),
              QStringLiteral("default"));
    const QList<LoggedEvent> applied = loggedEvents(QStringLiteral("configureInBackground"));
    ASSERT_EQ(applied.size(), 1);
    EXPECT_FALSE(applied.first().fields.contains(QStringLiteral("changedFields")));
}

TEST_F(SessionConfiguration, RunningBackendTakesLiveUpdatesWithoutRestart)
{
    startSession(configuration());

    session->configureInBackground(configuration());
    EXPECT_EQ(loggedEvents(QStringLiteral("configure-noop")).size(), 1);
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(modeChanges(), 0);

    session->configureInBackground(
        configuration().withPermissionMode(QStringLiteral("plan")));
    EXPECT_EQ(loggedEvents(QStringLiteral("configure-live-update")).size(), 1);
    EXPECT_EQ(updates(), 2);
    EXPECT_EQ(modeChanges(), 1);

    session->configureInBackground(configuration().withPermissionMode(std::nullopt));
    EXPECT_EQ(updates(), 3);
    EXPECT_EQ(modeChanges(), 1); // nothing to set

    session->configureInBackground(
        configuration().withSystemPromptAppend(QStringLiteral("Be brief.")));
    EXPECT_EQ(updates(), 4);
    EXPECT_EQ(backend->starts(), 1);
    EXPECT_EQ(session->configuration()->systemPromptAppend, QStringLiteral("Be brief."));
}

TEST_F(SessionConfiguration, RestartRuleForModelAndEndpointChanges)
{
    startSession(configuration());
    session->configureInBackground(configuration().withModel(QStringLiteral("model-b")));
    EXPECT_EQ(updates(), 1); // the backend absorbs a model change
    EXPECT_EQ(backend->starts(), 1);

    backend->restartsForModelChange = true;
    session->configureInBackground(configuration().withModel(QStringLiteral("model-c")));
    ASSERT_TRUE(settles(
        [&] { return backend->starts() == 2 && session->status() == Status::idle(); }));

    AgentBackendConfiguration bridged = configuration().withModel(QStringLiteral("model-c"));
    bridged.mcpBridgeExecutablePath = QStringLiteral("/usr/bin/bridge");
    session->configureInBackground(bridged);
    ASSERT_TRUE(settles(
        [&] { return backend->starts() == 3 && session->status() == Status::idle(); }));
    EXPECT_EQ(updates(), 1);
}

TEST_F(SessionConfiguration, ConfigurationForAnotherProviderSessionIsSkipped)
{
    startSession(configuration());
    session->configureInBackground(configuration().withSessionID(QStringLiteral("other")));
    const QList<LoggedEvent> skipped = loggedEvents(QStringLiteral("session-command-skipped"));
    ASSERT_EQ(skipped.size(), 1);
    EXPECT_EQ(skipped.first().fields.value(QStringLiteral("operation")),
              QStringLiteral("configureInBackground"));
    EXPECT_EQ(skipped.first().fields.value(QStringLiteral("expectedSessionID")),
              QStringLiteral("other"));
    EXPECT_EQ(skipped.first().fields.value(QStringLiteral("currentSessionID")),
              QStringLiteral("nil"));
    EXPECT_EQ(session->configuration()->sessionID, std::nullopt);
    EXPECT_EQ(backend->starts(), 1);
}

TEST_F(SessionConfiguration, ConfigurationWaitsForThePendingInteractionLastOneWins)
{
    startSession(configuration());
    session->setPendingPermission(AgentStreamEvent::PermissionRequest{});
    session->configureInBackground(configuration().withModel(QStringLiteral("m2")));
    session->configureInBackground(configuration().withModel(QStringLiteral("m3")));
    EXPECT_EQ(loggedEvents(QStringLiteral("configure-deferred-for-human-interaction")).size(), 2);
    EXPECT_EQ(session->configuration()->model, QStringLiteral("model-a"));

    session->applyDeferredLifecycleChangesIfPossible(); // still pending
    EXPECT_EQ(session->configuration()->model, QStringLiteral("model-a"));

    session->setPendingPermission(std::nullopt);
    session->applyDeferredLifecycleChangesIfPossible();
    EXPECT_EQ(session->configuration()->model, QStringLiteral("m3"));
}

TEST_F(SessionConfiguration, RestoreWindowHoldsConfigurationAndStartsOnceAtItsEnd)
{
    ASSERT_TRUE(session->beginRestoring());
    EXPECT_FALSE(session->beginRestoring());
    session->configureInBackground(configuration());
    EXPECT_EQ(loggedEvents(QStringLiteral("configure-deferred")).size(), 1);
    EXPECT_EQ(session->configuration()->model, QStringLiteral("model-a"));
    EXPECT_EQ(backend->starts(), 0);

    session->endRestoring();
    ASSERT_TRUE(settles([&] { return backend->isRunning(); }));
    session->endRestoring(); // no window open: nothing
    EXPECT_EQ(backend->starts(), 1);
}

TEST_F(SessionConfiguration, SynchronousConfigureThrowsTheStartError)
{
    backend->startError = AgentError{AgentError::ProcessLaunchFailed{QStringLiteral("no exec")}};
    const auto configured = session->configure(configuration());
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error(), *backend->startError);
    ASSERT_TRUE(session->status().error());
    EXPECT_EQ(session->status().error()->code, SessionError::Code::backendStartFailed);
    EXPECT_EQ(session->status().error()->stage, SessionError::Stage::backendStart);
    EXPECT_EQ(session->backendPhaseName(), QStringLiteral("failed"));
    EXPECT_TRUE(session->isConfigured());
}

TEST_F(SessionConfiguration, TeardownLogsOnlyForAConfiguredSessionAndAlwaysTerminates)
{
    auto quiet = std::make_shared<FakeAgentBackend>();
    auto neverConfigured = std::make_unique<AgentSession>(
        quiet, QUuid::createUuid(), nullptr, tools.get(), nullptr,
        AgentExecutionPolicy::interactive);
    neverConfigured->lifecycleLog = log;
    neverConfigured.reset();
    EXPECT_EQ(quiet->terminations(), 1);
    EXPECT_TRUE(loggedEvents(QStringLiteral("deallocated")).isEmpty());

    startSession(configuration());
    session.reset();
    const QList<LoggedEvent> deallocated = loggedEvents(QStringLiteral("deallocated"));
    ASSERT_EQ(deallocated.size(), 1);
    EXPECT_EQ(deallocated.first().fields.value(QStringLiteral("backendRunning")),
              QStringLiteral("true"));
    EXPECT_FALSE(backend->isRunning());
}

} // namespace
} // namespace kestrune::test
