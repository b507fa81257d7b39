#include "session/sessiontestsupport.h"

namespace kestrune::test {
namespace {

using Status = AgentSessionStatus;
using E = AgentStreamEvent;

struct EventCounter final : AgentStreamObserving
{
    void streamEvent(const AgentStreamEvent &) override { ++count; }
    int count = 0;
};

class SessionEvents : public SessionFixture
{
protected:
    void feedAndSettle(E::Payload payload, const std::function<bool()> &until)
    {
        feed(std::move(payload));
        ASSERT_TRUE(settles(until));
    }
    E::ContentBlockDelta textDelta(const QString &text) const
    {
        return {0, E::StreamDelta{E::StreamDelta::TextDelta{text}}};
    }
};

TEST_F(SessionEvents, WholeTurnBuildsTheAnswerAndChargesItsCost)
{
    startSession(configuration());
    bool completed = false;
    session->onTurnCompleted = [&completed] { completed = true; };
    ASSERT_TRUE(session->sendMessage(QStringLiteral("hello")));
    ASSERT_EQ(session->status(), Status::streaming());

    feed(E::SystemInit{QStringLiteral("s-1"), QStringLiteral("model-a"), {}, {}, {}, {},
                       QStringLiteral("default"), std::nullopt});
    feed(E::MessageStart{QStringLiteral("m1"), 120});
    feed(E::ContentBlockStart{0, E::StreamContentBlock{E::StreamContentBlock::Text{}}});
    feed(textDelta(QStringLiteral("Hi ")));
    feed(textDelta(QStringLiteral("there")));
    feed(E::ContentBlockStop{0});
    E::Result result;
    result.inputTokens = 100;
    result.outputTokens = 7;
    result.costUSD = 0.25;
    feedAndSettle(result, [&] { return session->status() == Status::idle(); });

    EXPECT_EQ(session->sessionInfo().sessionID, QStringLiteral("s-1"));
    EXPECT_EQ(session->configuration()->sessionID, QStringLiteral("s-1"));
    ASSERT_EQ(session->messages().size(), 2);
    const AgentMessage &answer = session->messages().last();
    EXPECT_EQ(answer.role(), AgentMessageRole::assistant);
    EXPECT_EQ(answer.plainText(), QStringLiteral("Hi there"));
    EXPECT_FALSE(answer.isStreaming());
    ASSERT_TRUE(answer.costInfo());
    EXPECT_EQ(answer.costInfo()->costUSD, 0.25);
    EXPECT_EQ(session->totalCost().outputTokens, 7);
    EXPECT_EQ(session->completedTokenUsageTurnCount(), 1);
    EXPECT_EQ(session->initialPromptInputTokens(), 120); // the first message's prompt
    EXPECT_TRUE(completed);
    EXPECT_EQ(session->acceptedTurnOutcome(), AgentTurnOutcome::completed());
    EXPECT_FALSE(session->currentActivity());
    EXPECT_EQ(loggedEvents(QStringLiteral("backend-session-id")).size(), 1);
}

TEST_F(SessionEvents, DeltasWithinTheWindowChangeTheMessagesOnce)
{
    session->contentDeltaFlushInterval = std::chrono::milliseconds(200);
    startSession(configuration());
    ASSERT_TRUE(session->sendMessage(QStringLiteral("hello")));
    feedAndSettle(E::ContentBlockStart{0, E::StreamContentBlock{E::StreamContentBlock::Text{}}},
                  [&] { return session->messages().size() == 2; });
    int changes = 0;
    QObject::connect(session.get(), &AgentSession::messagesChanged,
                     [&changes] { ++changes; });
    feed(textDelta(QStringLiteral("a")));
    feed(textDelta(QStringLiteral("b")));
    feed(textDelta(QString(200000, u'x'))); // a huge delta is just text
    ASSERT_TRUE(settles([&] { return session->messages().last().plainText().size() > 2; }));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(session->messages().last().plainText().startsWith(QStringLiteral("ab")));
}

TEST_F(SessionEvents, ErrorEventsCarryStageAndCode)
{
    startSession(configuration());
    bool recoveryFailed = false;
    session->onUnexpectedExitRecoveryFailed = [&recoveryFailed] { recoveryFailed = true; };
    E::StreamError error;
    error.message = QStringLiteral("could not recover");
    error.code = QStringLiteral("process_recovery_failed");
    error.exitCode = 9;
    feedAndSettle(error, [&] { return session->status().error().has_value(); });
    const SessionError shown = *session->status().error();
    EXPECT_EQ(shown.code, SessionError::Code::recoveryFailed);
    EXPECT_EQ(toRawValue(*shown.code), QStringLiteral("Recovery_Failed"));
    EXPECT_EQ(shown.stage, SessionError::Stage::processExit);
    EXPECT_EQ(shown.exitCode, 9);
    EXPECT_TRUE(recoveryFailed);
    EXPECT_EQ(session->acceptedTurnOutcome(),
              AgentTurnOutcome::failed(AgentTurnFailure::providerFailed));
}

TEST_F(SessionEvents, FailedResultKeepsAShownRateLimit)
{
    startSession(configuration());
    const SessionError rateLimit{QStringLiteral("slow down"), SessionError::Kind::rateLimit,
                                 SessionError::Stage::stream, SessionError::Code::rateLimit,
                                 std::nullopt, 429};
    session->setStatus(Status::failed(rateLimit));
    E::Result failed;
    failed.isError = true;
    failed.resultMessage = QStringLiteral("failed");
    feedAndSettle(failed, [&] { return session->acceptedTurnOutcome().has_value(); });
    EXPECT_EQ(session->status(), Status::failed(rateLimit));

    session->setStatus(Status::idle());
    feedAndSettle(failed, [&] { return session->status().error().has_value(); });
    EXPECT_EQ(session->status().error()->message, QStringLiteral("failed"));
    EXPECT_EQ(session->status().error()->stage, SessionError::Stage::result);
}

TEST_F(SessionEvents, TerminalEventsWaitForTheUsersAnswer)
{
    startSession(configuration());
    ASSERT_TRUE(session->sendMessage(QStringLiteral("hello")));
    session->setPendingUserInput(E::UserInputRequest{});
    E::Result result;
    result.costUSD = 1;
    feed(result);
    E::StreamError error;
    error.message = QStringLiteral("boom");
    feedAndSettle(error, [&] { return session->currentActivity()
                                      == QStringLiteral("Waiting for your answer"); });
    EXPECT_EQ(session->status(), Status::streaming());
    EXPECT_EQ(session->totalCost().costUSD, 0);
    EXPECT_FALSE(session->acceptedTurnOutcome());
}

TEST_F(SessionEvents, BackgroundTasksMergeAndKeepForegroundWork)
{
    startSession(configuration());
    AgentBackgroundTask foregroundBash;
    foregroundBash.id = QStringLiteral("t2");
    foregroundBash.taskType = QStringLiteral("local_bash");
    AgentBackgroundTask background;
    background.id = QStringLiteral("t3");
    background.runsInBackground = true;
    feed(E::BackgroundTaskStarted{foregroundBash});
    feed(E::BackgroundTaskStarted{background});
    AgentBackgroundTask incoming;
    incoming.id = QStringLiteral("t1");
    feedAndSettle(E::BackgroundTasksChanged{{incoming}},
                  [&] { return session->backgroundTasks().size() == 2
                               && session->backgroundTasks().first().id == u"t1"; });
    EXPECT_TRUE(session->backgroundTasks().first().runsInBackground);
    EXPECT_EQ(session->backgroundTasks().last().id, QStringLiteral("t2"));

    feedAndSettle(E::BackgroundTaskProgress{QStringLiteral("t1"), {QStringLiteral("L"), 2, 5}},
                  [&] { return session->backgroundTasks().first().progress.has_value(); });
    feedAndSettle(E::BackgroundTaskProgress{QStringLiteral("t1"), {std::nullopt, 0, 0}},
                  [&] { return true; });
    feedAndSettle(E::BackgroundTaskFinished{QStringLiteral("t2")},
                  [&] { return session->backgroundTasks().size() == 1; });
    const auto progress = session->backgroundTasks().first().progress;
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->currentLabel, QStringLiteral("L"));
    EXPECT_EQ(progress->total, 5);
}

TEST_F(SessionEvents, ToolServersAreLoggedWithSanitisedNames)
{
    startSession(configuration());
    feedAndSettle(E::SystemInit{QStringLiteral("s"), std::nullopt, {},
                                {QStringLiteral("my tools"), QStringLiteral("kestrune")},
                                {{QStringLiteral("my tools"), QStringLiteral("connected")}},
                                {}, std::nullopt, std::nullopt},
                  [&] { return session->latestSystemInit().has_value(); });
    const QList<LoggedEvent> servers = loggedEvents(QStringLiteral("mcp-servers"));
    ASSERT_EQ(servers.size(), 1);
    EXPECT_EQ(servers.first().fields.value(QStringLiteral("servers")),
              QStringLiteral("my_tools,kestrune"));
    EXPECT_EQ(servers.first().fields.value(QStringLiteral("statuses")),
              QStringLiteral("my_tools:connected"));
}

TEST_F(SessionEvents, PlanModeCollectsTheStreamedPlanForABareApprovalRequest)
{
    startSession(configuration());
    ASSERT_TRUE(session->sendMessage(QStringLiteral("plan it")));
    feed(E::PlanModeEntered{});
    feed(E::ContentBlockStart{0, E::StreamContentBlock{E::StreamContentBlock::Text{}}});
    feed(textDelta(QStringLiteral("1. Read\n")));
    feed(textDelta(QStringLiteral("2. Write")));
    feed(E::ContentBlockStop{0});
    feedAndSettle(E::PlanApprovalContent{}, [&] { return session->pendingPlanApproval()
                                                         .has_value(); });
    EXPECT_EQ(session->pendingPlanApproval()->markdown, QStringLiteral("1. Read\n2. Write"));
    EXPECT_EQ(session->currentActivity(), QStringLiteral("Plan ready for review"));

    // Leaving plan mode with the plan still awaiting approval keeps telling so.
    feedAndSettle(E::PlanModeExited{}, [&] { return !session->isInPlanMode(); });
    EXPECT_EQ(session->currentActivity(), QStringLiteral("Plan ready for review"));
}

TEST_F(SessionEvents, SlashCommandListedLaterNamesTheRunningTurn)
{
    startSession(configuration());
    ASSERT_TRUE(session->sendMessage(QStringLiteral("/compact")));
    EXPECT_FALSE(session->providerActivityStatus()); // not listed yet
    feedAndSettle(E::SystemInit{QStringLiteral("s"), std::nullopt, {}, {}, {},
                                {QStringLiteral("compact")}, std::nullopt, std::nullopt},
                  [&] { return session->latestSystemInit().has_value(); });
    EXPECT_EQ(session->providerActivityStatus(), QStringLiteral("Running /compact\u2026"));

    // A command the agent lists already is named at once.
    ASSERT_TRUE(session->sendMessage(QStringLiteral("/Compact")));
    EXPECT_EQ(session->providerActivityStatus(), QStringLiteral("Running /Compact\u2026"));
}

TEST_F(SessionEvents, ProviderNoticesEndOnlyInteractiveTurns)
{
    using Category = E::StreamError::Category;
    const struct
    {
        AgentExecutionPolicy policy;
        Category category;
        bool controlRequest;
        std::optional<AgentTurnOutcome> outcome; // none: the turn goes on
    } cases[] = {
        {AgentExecutionPolicy::interactive, Category::general, true, std::nullopt},
        {AgentExecutionPolicy::interactive, Category::advisory, false,
         AgentTurnOutcome::failed(AgentTurnFailure::providerFailed)},
        {AgentExecutionPolicy::unattended, Category::advisory, false, std::nullopt},
        {AgentExecutionPolicy::unattended, Category::transientRetry, true, std::nullopt},
        {AgentExecutionPolicy::unattended, Category::general, true,
         AgentTurnOutcome::failed(AgentTurnFailure::userInputRequired)},
        {AgentExecutionPolicy::unattended, Category::permissionFailure, false,
         AgentTurnOutcome::failed(AgentTurnFailure::permissionDenied)},
    };
    for (const auto &entry : cases) {
        const auto seen = std::make_shared<EventCounter>();
        session = std::make_unique<AgentSession>(backend, QUuid::createUuid(), nullptr,
                                                 tools.get(), seen, entry.policy);
        startSession(configuration());
        ASSERT_TRUE(session->sendMessage(QStringLiteral("go")));
        E::StreamError notice;
        notice.message = QStringLiteral("**Retrying** soon");
        notice.category = entry.category;
        if (entry.controlRequest)
            notice.controlRequestID = QStringLiteral("c-1");
        feedAndSettle(notice, [&] { return seen->count == 1; });
        EXPECT_EQ(session->acceptedTurnOutcome(), entry.outcome);
        if (!entry.outcome) {
            EXPECT_EQ(session->status(), AgentSessionStatus::streaming());
            EXPECT_EQ(session->providerActivityStatus(), QStringLiteral("Retrying soon"));
        }
    }
}

} // namespace
} // namespace kestrune::test
