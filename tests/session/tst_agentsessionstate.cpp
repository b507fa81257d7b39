#include "session/sessiontestsupport.h"

namespace kestrune::test {
namespace {

using Status = AgentSessionStatus;

class SessionState : public SessionFixture
{};

TEST_F(SessionState, FreshSessionIsIdleAndWaitsOnNobody)
{
    EXPECT_EQ(session->status(), Status::idle());
    EXPECT_EQ(session->workState(), AgentWorkState::idle);
    EXPECT_EQ(session->sidebarIndicatorStatus(), Status::idle());
    EXPECT_FALSE(session->isWaitingOnUser());
    EXPECT_FALSE(session->isAwaitingUserAttention());
    EXPECT_FALSE(session->hasPendingUserInputInteraction());
    EXPECT_FALSE(session->hasOpenBackend());
    EXPECT_FALSE(session->isConfigured());
    EXPECT_EQ(session->backendPhaseName(), QStringLiteral("dormant"));
}

TEST_F(SessionState, BackgroundWorkDecidesIndicatorsOfAnIdleOpenBackend)
{
    startSession(configuration());
    ASSERT_TRUE(session->hasOpenBackend());

    session->setBackgroundProcessState({2, false});
    EXPECT_EQ(session->sidebarIndicatorStatus(), Status::streaming());
    EXPECT_EQ(session->workState(), AgentWorkState::working);

    session->setBackgroundProcessState({2, true});
    EXPECT_EQ(session->sidebarIndicatorStatus(), Status::idle());
    EXPECT_EQ(session->workState(), AgentWorkState::stalled);

    const SessionError error{QStringLiteral("boom"), SessionError::Kind::fatal,
                             SessionError::Stage::stream, SessionError::Code::other,
                             std::nullopt, std::nullopt};
    session->setBackgroundProcessState({});
    session->setBackgroundTasks({AgentBackgroundTask{}});
    session->setStatus(Status::failed(error));
    EXPECT_EQ(session->workState(), AgentWorkState::working);
    EXPECT_EQ(session->sidebarIndicatorStatus(), Status::failed(error));
}

TEST_F(SessionState, BackgroundTasksOfAClosedBackendLeaveTheWorkIdle)
{
    session->setBackgroundTasks({AgentBackgroundTask{}});
    EXPECT_EQ(session->sidebarIndicatorStatus(), Status::streaming());
    EXPECT_EQ(session->workState(), AgentWorkState::idle);
}

TEST_F(SessionState, PlanShownAsReadyStateNeitherAsksForAttentionNorStreams)
{
    session->presentsPlanApprovalAsReadyState = true;
    session->setStatus(Status::streaming());
    session->setPendingPlanApproval(AgentStreamEvent::PlanApprovalContent{QStringLiteral("# P")});
    EXPECT_TRUE(session->planPublishedInCurrentTurn());
    EXPECT_TRUE(session->isWaitingOnUser());
    EXPECT_FALSE(session->isAwaitingUserAttention());
    EXPECT_EQ(session->sidebarIndicatorStatus(), Status::idle());
    EXPECT_FALSE(session->isActivelyWorking());

    // A permission request next to it decides.
    session->setPendingPermission(AgentStreamEvent::PermissionRequest{});
    EXPECT_TRUE(session->isAwaitingUserAttention());

    // Clearing the approval keeps the published flag.
    session->setPendingPlanApproval(std::nullopt);
    EXPECT_TRUE(session->planPublishedInCurrentTurn());
}

TEST_F(SessionState, ChangeReactionsOfOwnerSettings)
{
    session->setUIPermissionLevel(QStringLiteral("acceptEdits"));
    session->setUIPermissionLevel(std::nullopt);
    EXPECT_EQ(session->lastPermissionMode(), QStringLiteral("acceptEdits"));

    int activity = 0;
    QObject::connect(session.get(), &AgentSession::providerActivityStatusChanged,
                     [&activity] { ++activity; });
    session->setProviderActivityStatus(QStringLiteral("Compiling"));
    session->setProviderActivityStatus(QStringLiteral("Compiling"));
    session->setProviderActivityStatus(std::nullopt);
    session->setProviderActivityStatus(std::nullopt);
    EXPECT_EQ(activity, 2);
}

TEST_F(SessionState, AlwaysAllowedToolsFollowTheirOwnStoreOnly)
{
    tools->add(QStringLiteral("Read"));
    EXPECT_EQ(session->alwaysAllowedTools(), QSet<QString>{QStringLiteral("Read")});

    const auto other = AlwaysAllowedToolStore::inMemory();
    other->add(QStringLiteral("Write"));
    EXPECT_EQ(session->alwaysAllowedTools(), QSet<QString>{QStringLiteral("Read")});
}

TEST(SessionRecords, TurnSourceComesFromTheOrigin)
{
    using Source = AgentUserTurnStart::Source;
    EXPECT_EQ(AgentUserTurnStart::sourceOf(std::nullopt), Source::composer);
    EXPECT_EQ(AgentUserTurnStart::sourceOf(AgentMessageOrigin::fixIssues({})), Source::fixAction);
    EXPECT_EQ(AgentUserTurnStart::sourceOf(AgentMessageOrigin::reviewComments({})),
              Source::reviewAction);
    EXPECT_EQ(AgentUserTurnStart::sourceOf(AgentMessageOrigin::questionAnswer({})),
              Source::questionAnswer);
    EXPECT_EQ(AgentUserTurnStart::sourceOf(AgentMessageOrigin::crowd({})), Source::composer);
}

TEST(SessionRecords, StartSignatureListsChangedFieldsInFieldOrder)
{
    using Field = AgentBackendStartSignature::Field;
    const AgentBackendStartSignature base{QStringLiteral("Claude"), QStringLiteral("s1"),
                                          std::nullopt, std::nullopt, QStringLiteral("m"),
                                          std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(base.changedFields(std::nullopt).size(), 8);
    EXPECT_TRUE(base.changedFields(base).isEmpty());

    AgentBackendStartSignature changed = base;
    changed.systemPromptAppend = QString(); // absent against present, even when empty
    changed.sessionID.reset();
    EXPECT_EQ(changed.changedFields(base),
              (QList<Field>{Field::sessionID, Field::systemPromptAppend}));

    EXPECT_EQ(fromRawValue<Field>(QStringLiteral("mcpBridgeExecutablePath")),
              Field::mcpBridgeExecutablePath);
    EXPECT_FALSE(fromRawValue<Field>(QStringLiteral("permission")));
}

TEST(SessionRecords, PhaseTransitionRule)
{
    using Case = AgentBackendPhase::Case;
    const AgentBackendPhase dormant = AgentBackendPhase::of(Case::dormant);
    const AgentBackendPhase starting = AgentBackendPhase::starting(3);
    const AgentBackendPhase running = AgentBackendPhase::of(Case::running);
    EXPECT_TRUE(dormant.canMove(Case::starting));
    EXPECT_TRUE(dormant.canMove(Case::restoring));
    EXPECT_FALSE(dormant.canMove(Case::running));
    EXPECT_FALSE(dormant.canMove(Case::stopping));
    EXPECT_TRUE(starting.canMove(Case::stopping));
    EXPECT_FALSE(starting.canMove(Case::dormant));
    EXPECT_TRUE(running.canMove(Case::failed));
    EXPECT_FALSE(running.canMove(Case::restoring));
    EXPECT_EQ(starting.name(), QStringLiteral("starting"));
}

} // namespace
} // namespace kestrune::test
