#include "session/sessiontestsupport.h"

namespace kestrune::test {
namespace {

using Status = AgentSessionStatus;

class SessionSend : public SessionFixture
{};

TEST_F(SessionSend, RefusalsBeforeAnyMessageIsAppended)
{
    const auto unconfigured = session->sendMessage(QStringLiteral("hi"));
    ASSERT_FALSE(unconfigured);
    EXPECT_EQ(unconfigured.error().errorDescription(),
              QStringLiteral("Agent session has not been started"));

    startSession(configuration());
    session->setPendingUserInput(AgentStreamEvent::UserInputRequest{});
    const auto pending = session->sendMessage(QStringLiteral("hi"));
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error().errorDescription(),
              QStringLiteral("Answer the pending question before sending another message"));

    session->setPendingUserInput(std::nullopt);
    session->authorizeConversationSend = [](QUuid) -> std::expected<void, AgentError> {
        return std::unexpected(
            AgentError{AgentError::UnsupportedContinuation{QStringLiteral("x")}});
    };
    EXPECT_FALSE(session->sendMessage(QStringLiteral("hi")));
    EXPECT_TRUE(session->messages().isEmpty());
    EXPECT_EQ(session->userMessageCount(), 0);
}

TEST_F(SessionSend, SendsToADormantBackendAreHeldUntilOneStartCompletes)
{
    backend->holdStarts = true;
    session->configureInBackground(configuration());
    session->setFirstUserMessageContext(QStringLiteral("  Project context  "));
    QList<QUuid> dispatched;
    QObject::connect(session.get(), &AgentSession::messageDispatched,
                     [&dispatched](QUuid id) { dispatched.append(id); });

    ASSERT_TRUE(session->sendMessage(QStringLiteral("first"), QStringLiteral("shown first")));
    ASSERT_TRUE(session->sendMessage(QStringLiteral("second")));
    EXPECT_EQ(session->status(), Status::streaming());
    EXPECT_EQ(session->currentActivity(), QStringLiteral("Thinking..."));
    ASSERT_EQ(session->messages().size(), 2);
    const AgentMessage &first = session->messages().first();
    EXPECT_EQ(first.plainText(), QStringLiteral("shown first"));
    ASSERT_TRUE(first.providerText());
    EXPECT_TRUE(first.providerText()->contains(QStringLiteral("Project context")));
    EXPECT_TRUE(first.providerText()->contains(QStringLiteral("first")));
    EXPECT_FALSE(session->messages().last().providerText()); // context consumed once
    ASSERT_TRUE(session->latestUserTurnStart());
    EXPECT_EQ(session->latestUserTurnStart()->sendPath,
              AgentUserTurnStart::SendPath::startBackend);
    EXPECT_TRUE(backend->sentTexts().isEmpty());

    backend->releaseStarts();
    ASSERT_TRUE(settles([&] { return dispatched.count() == 2; }));
    EXPECT_EQ(backend->starts(), 1);
    EXPECT_EQ(backend->sentTexts(),
              (QStringList{*first.providerText(), QStringLiteral("second")}));
    EXPECT_EQ(session->status(), Status::streaming()); // the turn runs on
}

TEST_F(SessionSend, TurnOnARunningBackendRecordsAndDispatches)
{
    startSession(configuration());
    QList<QUuid> seen;
    session->onUserMessageDispatched = [&seen](const AgentMessage &m) { seen.append(m.id()); };
    QList<QUuid> dispatched;
    QObject::connect(session.get(), &AgentSession::messageDispatched,
                     [&dispatched](QUuid id) { dispatched.append(id); });
    const QUuid id = QUuid::createUuid();

    ASSERT_TRUE(session->sendMessage(QStringLiteral("fix it"), std::nullopt, {},
                                     AgentMessageOrigin::fixIssues({}), id));
    EXPECT_EQ(backend->sentTexts(), QStringList{QStringLiteral("fix it")});
    ASSERT_EQ(dispatched.count(), 1);
    EXPECT_EQ(seen, QList<QUuid>{id});
    EXPECT_EQ(session->userMessageCount(), 1);
    ASSERT_TRUE(session->latestUserTurnStart());
    EXPECT_EQ(*session->latestUserTurnStart(),
              (AgentUserTurnStart{1, true, AgentUserTurnStart::Source::fixAction,
                                  AgentUserTurnStart::SendPath::existingBackend}));
    EXPECT_EQ(session->latestUserMessageCommit(),
              (AgentUserMessageCommit{AgentUserTurnStart::Source::fixAction, 0, false}));
    EXPECT_FALSE(session->messages().first().providerText());
}

TEST_F(SessionSend, InternalMessageStartsATurnWithoutCountingOrRecords)
{
    startSession(configuration());
    bool called = false;
    session->onUserMessageDispatched = [&called](const AgentMessage &) { called = true; };
    ASSERT_TRUE(session->sendMessage(QStringLiteral("stop tasks"), std::nullopt, {},
                                     AgentMessageOrigin::internalPlumbing()));
    EXPECT_EQ(session->status(), Status::streaming());
    EXPECT_EQ(session->userMessageCount(), 0);
    EXPECT_FALSE(session->latestUserTurnStart());
    EXPECT_FALSE(session->latestUserMessageCommit());
    EXPECT_FALSE(called);
    EXPECT_EQ(backend->sentTexts().size(), 1);
}

TEST_F(SessionSend, FailedWriteShowsAMessageSendErrorAndKeepsTheMessage)
{
    startSession(configuration());
    backend->sendError = AgentError{AgentError::StdinWriteFailed{QStringLiteral("pipe")}};
    QList<QUuid> failed;
    QObject::connect(session.get(), &AgentSession::messageDispatchFailed,
                     [&failed](QUuid id) { failed.append(id); });
    ASSERT_TRUE(session->sendMessage(QStringLiteral("hello")));
    EXPECT_EQ(failed.count(), 1);
    ASSERT_TRUE(session->status().error());
    EXPECT_EQ(session->status().error()->stage, SessionError::Stage::messageSend);
    EXPECT_EQ(session->status().error()->code, SessionError::Code::stdinWriteFailed);
    EXPECT_EQ(session->messages().size(), 1);
}

TEST_F(SessionSend, FirstMessageContextTrimsJoinsAndRemoves)
{
    session->appendFirstUserMessageContext(QStringLiteral("  "));
    session->appendFirstUserMessageContext(QStringLiteral(" a "));
    session->appendFirstUserMessageContext(QStringLiteral("b"));
    session->removeFirstUserMessageContext(QStringLiteral("a"));
    session->setConversationHandoffContext(QString());
    startSession(configuration());
    ASSERT_TRUE(session->sendMessage(QStringLiteral("go")));
    const QString sent = backend->sentTexts().value(0);
    EXPECT_TRUE(sent.contains(QStringLiteral("b")));
    EXPECT_TRUE(sent.contains(QStringLiteral("go")));
    EXPECT_NE(sent, QStringLiteral("go"));
}

} // namespace
} // namespace kestrune::test
