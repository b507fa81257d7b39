#include "session/sessiontestsupport.h"

namespace kestrune::test {
namespace {

using Status = AgentSessionStatus;

QCoro::Task<AgentSignInState> answerSignedOut(QString)
{
    co_return AgentSignInState::signedOut;
}

QCoro::Task<void> awaitStart(AgentSession *session, AgentBackendConfiguration configuration,
                             std::shared_ptr<std::optional<std::expected<void, AgentError>>> out)
{
    // A named task: GCC 12 may destroy temporaries of a co_await expression twice.
    QCoro::Task<std::expected<void, AgentError>> start =
        session->configureAwaitingStart(std::move(configuration));
    *out = co_await std::move(start);
}

class SessionStart : public SessionFixture
{};

TEST_F(SessionStart, OvertakenStartIsTerminatedAndWaitersResumeOnceAfterTheNewerStart)
{
    backend->holdStarts = true;
    auto outcome = std::make_shared<std::optional<std::expected<void, AgentError>>>();
    awaitStart(session.get(), configuration(), outcome);
    // A changed configuration while the first start is still under way restarts.
    session->configureInBackground(configuration().withModel(QStringLiteral("model-b")));
    const int terminationsBefore = backend->terminations();
    backend->releaseStarts(2);

    ASSERT_TRUE(settles([&] { return outcome->has_value(); }));
    EXPECT_TRUE(**outcome);
    EXPECT_EQ(backend->starts(), 2);
    EXPECT_GT(backend->terminations(), terminationsBefore); // the stale start's process
    EXPECT_EQ(backend->configurations().last().model, QStringLiteral("model-b"));
    EXPECT_TRUE(backend->isRunning());
    EXPECT_EQ(session->status(), Status::idle());
    EXPECT_EQ(session->backendPhaseName(), QStringLiteral("running"));
}

TEST_F(SessionStart, FailedStartReportsTheErrorAndEveryQueuedSend)
{
    backend->startError = AgentError{AgentError::ProcessLaunchFailed{QStringLiteral("denied")}};
    backend->holdStarts = true;
    QList<QUuid> failed;
    QObject::connect(session.get(), &AgentSession::messageDispatchFailed,
                     [&failed](QUuid id) { failed.append(id); });
    auto outcome = std::make_shared<std::optional<std::expected<void, AgentError>>>();
    awaitStart(session.get(), configuration(), outcome);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    ASSERT_TRUE(
        session->sendMessage(QStringLiteral("one"), std::nullopt, {}, std::nullopt, first));
    ASSERT_TRUE(
        session->sendMessage(QStringLiteral("two"), std::nullopt, {}, std::nullopt, second));
    backend->releaseStarts();

    ASSERT_TRUE(settles([&] { return outcome->has_value(); }));
    ASSERT_FALSE(**outcome);
    EXPECT_EQ((**outcome).error(), *backend->startError);
    EXPECT_EQ(backend->starts(), 1);
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.at(0), first);
    EXPECT_EQ(failed.at(1), second);
    const std::optional<SessionError> error = session->status().error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, backend->startError->errorDescription());
    EXPECT_EQ(error->kind, SessionError::Kind::fatal);
    EXPECT_EQ(error->stage, SessionError::Stage::backendStart);
    EXPECT_EQ(error->code, SessionError::Code::backendStartFailed);
    EXPECT_EQ(session->backendPhaseName(), QStringLiteral("failed"));
}

TEST_F(SessionStart, SignedOutAgentAfterAStartShowsTheSignInError)
{
    auto signedOut = std::make_unique<AgentSession>(
        backend, QUuid::createUuid(), answerSignedOut, tools.get(), nullptr,
        AgentExecutionPolicy::interactive);
    signedOut->configureInBackground(configuration());
    ASSERT_TRUE(settles([&] { return signedOut->status().error().has_value(); }));
    const SessionError error = *signedOut->status().error();
    EXPECT_EQ(error.message,
              QStringLiteral("Fake Agent is not signed in. Sign in to its CLI to continue."));
    EXPECT_EQ(error.kind, SessionError::Kind::signInRequired);
    EXPECT_EQ(error.stage, SessionError::Stage::backendStart);
    EXPECT_EQ(error.code, SessionError::Code::authentication);
}

TEST_F(SessionStart, StreamEndTellsAnIntentionalStopFromAnExit)
{
    startSession(configuration());
    backend->stream()->finish();
    ASSERT_TRUE(settles([&] { return session->backendPhaseName() == u"failed"; }));
    QList<LoggedEvent> ended = loggedEvents(QStringLiteral("event-stream-ended"));
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended.first().fields.value(QStringLiteral("intentional")), QStringLiteral("false"));
}

TEST_F(SessionStart, ReplacementRenewsTheRuntimeAndTheNextConfigurationStartsTheNewBackend)
{
    startSession(configuration());
    const QUuid generation = session->runtimeGeneration();
    auto next = std::make_shared<FakeAgentBackend>(QStringLiteral("Next Agent"));
    session->replaceBackend(next, QStringLiteral("another session"));
    EXPECT_EQ(session->backend(), backend); // meant for another provider session

    session->replaceBackend(next, std::nullopt);
    EXPECT_EQ(session->backend(), next);
    EXPECT_NE(session->runtimeGeneration(), generation);
    EXPECT_FALSE(backend->isRunning());
    EXPECT_EQ(session->backendPhaseName(), QStringLiteral("dormant"));
    EXPECT_FALSE(session->isConfigured());
    const QList<LoggedEvent> replaced = loggedEvents(QStringLiteral("backend-replaced"));
    ASSERT_EQ(replaced.size(), 1);
    EXPECT_EQ(replaced.first().fields.value(QStringLiteral("from")), QStringLiteral("Fake Agent"));
    EXPECT_TRUE(loggedEvents(QStringLiteral("event-stream-ended")).isEmpty());

    session->configureInBackground(configuration());
    ASSERT_TRUE(settles([&] { return session->status() == Status::idle(); }));
    EXPECT_TRUE(next->isRunning());
}

TEST_F(SessionStart, RestartWithoutConfigurationDoesNothing)
{
    auto next = std::make_shared<FakeAgentBackend>(QStringLiteral("Next Agent"));
    EXPECT_FALSE(session->restartBackend(QStringLiteral("cli-updated"), next));
    EXPECT_EQ(session->backend(), backend);

    startSession(configuration());
    EXPECT_TRUE(session->restartBackend(QStringLiteral("cli-updated")));
    ASSERT_TRUE(settles(
        [&] { return backend->starts() == 2 && session->status() == Status::idle(); }));
    const QList<LoggedEvent> restart = loggedEvents(QStringLiteral("restart-requested"));
    ASSERT_EQ(restart.size(), 1);
    EXPECT_EQ(restart.first().fields.value(QStringLiteral("reason")),
              QStringLiteral("cli-updated"));
}

} // namespace
} // namespace kestrune::test
