#include "core/babysitdecider.h"
#include "core/babysitrenudgepolicy.h"
#include "core/pullrequestreadinessclassifier.h"
#include "core/worktreestatusresolver.h"
#include "support/testsupport.h"

using namespace kestrune;

namespace kestrune {
static void PrintTo(const WorktreeDisplayStatus &status, std::ostream *os)
{
    *os << int(status.kind) << ' ' << status.displayLabel().toStdString();
}
static void PrintTo(const BabysitAction &action, std::ostream *os)
{
    *os << int(action.kind) << ' ' << action.reason.toStdString();
}
} // namespace kestrune

using Mergeable = PullRequestMergeableState;
using Checks = PullRequestChecksState;

static PullRequestHealth health(Mergeable mergeable, Checks checks, bool merged = false, bool closed = false)
{
    return {7, merged, closed, mergeable, checks, {QStringLiteral("lint")}, QStringLiteral("abc123")};
}

TEST(PullRequestRules, ReadinessAndMonitorAction)
{
    struct Case
    {
        PullRequestHealth health;
        PullRequestReadiness readiness;
        BabysitAction action;
    };
    const Case cases[] = {
        {health(Mergeable::clean, Checks::failing, true), PullRequestReadiness::completed, BabysitAction::stop()},
        {health(Mergeable::clean, Checks::passing, false, true), PullRequestReadiness::completed, BabysitAction::stop()},
        {health(Mergeable::unknown, Checks::failing), PullRequestReadiness::fixable,
         BabysitAction::fix(QStringLiteral("failing checks"))},
        {health(Mergeable::dirty, Checks::failing), PullRequestReadiness::fixable,
         BabysitAction::fix(QStringLiteral("failing checks"))},
        {health(Mergeable::dirty, Checks::pending), PullRequestReadiness::fixable,
         BabysitAction::fix(QStringLiteral("merge conflict"))},
        {health(Mergeable::unknown, Checks::passing), PullRequestReadiness::inProgress, BabysitAction::none()},
        {health(Mergeable::blocked, Checks::pending), PullRequestReadiness::inProgress, BabysitAction::none()},
        {health(Mergeable::blocked, Checks::passing), PullRequestReadiness::blocked, BabysitAction::none()},
        {health(Mergeable::clean, Checks::pending), PullRequestReadiness::inProgress, BabysitAction::none()},
        {health(Mergeable::clean, Checks::notStarted), PullRequestReadiness::inProgress, BabysitAction::none()},
        {health(Mergeable::clean, Checks::passing), PullRequestReadiness::healthy, BabysitAction::merge()},
        {health(Mergeable::behind, Checks::passing), PullRequestReadiness::fixable,
         BabysitAction::fix(QStringLiteral("behind base branch"))},
        {health(Mergeable::unstable, Checks::passing), PullRequestReadiness::fixable,
         BabysitAction::fix(QStringLiteral("unstable merge state"))},
        {health(Mergeable::behind, Checks::pending), PullRequestReadiness::inProgress, BabysitAction::none()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(toRawValue(c.health.mergeableState) + u' ' + toRawValue(c.health.checksState)).toStdString());
        EXPECT_EQ(PullRequestReadinessClassifier::classify(c.health), c.readiness);
        EXPECT_EQ(BabysitDecider::decide(c.health), c.action);
    }
}

TEST(PullRequestRules, RenudgePolicy)
{
    struct Case
    {
        bool sameSHA;
        std::optional<double> sinceLastPing;
        int count;
        bool eligible;
        BabysitRenudgeDecision decision;
    };
    const Case cases[] = {
        {false, std::nullopt, 3, false, BabysitRenudgeDecision::ping},
        {true, 1000.0, 3, true, BabysitRenudgeDecision::giveUp},
        {true, 1000.0, 4, true, BabysitRenudgeDecision::giveUp},
        {true, 299.0, 2, true, BabysitRenudgeDecision::wait},
        {true, 300.0, 2, true, BabysitRenudgeDecision::ping},
        {true, 300.0, 2, false, BabysitRenudgeDecision::wait},
        {true, std::nullopt, 0, true, BabysitRenudgeDecision::wait},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BabysitRenudgePolicy::decide(c.sameSHA, c.sinceLastPing, c.count, c.eligible, 300, 3),
                  c.decision)
            << c.sameSHA << ' ' << c.sinceLastPing.value_or(-1) << ' ' << c.count << ' ' << c.eligible;
    }
}

TEST(PullRequestRules, RawValuesAreExact)
{
    EXPECT_EQ(fromRawValue<PullRequestChecksState>(u"notStarted"), Checks::notStarted);
    EXPECT_EQ(fromRawValue<PullRequestMergeMethod>(u"rebase"), PullRequestMergeMethod::rebase);
    for (const char16_t *word : {u"Clean", u"CLEAN", u" clean", u"", u"mergeable", u"not_started"})
        EXPECT_EQ(fromRawValue<PullRequestMergeableState>(word), std::nullopt);
    EXPECT_EQ(fromRawValue<PullRequestChecksState>(u"not_started"), std::nullopt);
}

TEST(WorktreeStatus, ResolvesFromLifecycleHealthAndBranch)
{
    using Lifecycle = WorktreePullRequestDisplayState;
    using Status = WorktreeDisplayStatus;
    const WorktreeLocalStatus local{0, false, false, QStringLiteral("agent/fix-login"), QStringLiteral("agent/")};
    struct Case
    {
        std::optional<Lifecycle> lifecycle;
        std::optional<PullRequestHealth> health;
        std::optional<Status> status;
        const char16_t *label;
    };
    const Case cases[] = {
        // The lifecycle's number is shown, never the health's (7).
        {Lifecycle::draft(12), health(Mergeable::dirty, Checks::failing), Status::draft(12), u"#12"},
        {Lifecycle::merged(12), health(Mergeable::clean, Checks::failing), Status::merged(12), u"#12 · Merged"},
        {Lifecycle::closed(12), std::nullopt, Status::closed(12), u"#12 · Closed"},
        {Lifecycle::open(12), std::nullopt, Status::inProgress(12), u"#12 · Running"},
        {Lifecycle::open(12), health(Mergeable::dirty, Checks::passing), Status::failing(12), u"#12 · Failed"},
        {Lifecycle::open(12), health(Mergeable::clean, Checks::failing), Status::failing(12), u"#12 · Failed"},
        {Lifecycle::open(7), health(Mergeable::behind, Checks::passing), Status::passing(7), u"#7 · Ready"},
        {Lifecycle::open(7), health(Mergeable::blocked, Checks::passing), Status::passing(7), u"#7 · Ready"},
        {Lifecycle::open(7), health(Mergeable::unstable, Checks::passing), Status::inProgress(7), u"#7 · Running"},
        {Lifecycle::open(7), health(Mergeable::unknown, Checks::passing), Status::inProgress(7), u"#7 · Running"},
        {Lifecycle::open(7), health(Mergeable::clean, Checks::pending), Status::inProgress(7), u"#7 · Running"},
        {Lifecycle::open(1234567), std::nullopt, Status::inProgress(1234567), u"#1234567 · Running"},
        {std::nullopt, health(Mergeable::clean, Checks::passing), Status::branch(QStringLiteral("fix-login")),
         u"fix-login"},
    };
    for (const Case &c : cases) {
        const std::optional<Status> status = WorktreeStatusResolver::resolve(c.lifecycle, c.health, local);
        EXPECT_EQ(status, c.status);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->displayLabel(), QString::fromUtf16(c.label));
        EXPECT_EQ(status->isLocalSummary(), status->kind == Status::Kind::branch);
    }
    WorktreeLocalStatus unnamed = local;
    unnamed.branchName = QString();
    EXPECT_EQ(WorktreeStatusResolver::resolve(std::nullopt, std::nullopt, unnamed), std::nullopt);
    unnamed.branchName.reset();
    EXPECT_EQ(WorktreeStatusResolver::resolve(std::nullopt, std::nullopt, unnamed), std::nullopt);
}

TEST(WorktreeStatus, DisplayBranchNameDropsTheSessionPrefix)
{
    struct Case
    {
        std::optional<QString> branch;
        QString prefix;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {QStringLiteral("agent/login"), QStringLiteral("agent/"), QStringLiteral("login")},
        {QStringLiteral("agent/"), QStringLiteral("agent/"), QStringLiteral("agent/")},
        {QStringLiteral("feature/login"), QStringLiteral("agent/"), QStringLiteral("feature/login")},
        {QStringLiteral("agent/login"), QString(), QStringLiteral("agent/login")},
        {QString(), QStringLiteral("agent/"), std::nullopt},
        {std::nullopt, QString(), std::nullopt},
        // Counted in user-perceived characters: the flag is one character, as is "e" + accent.
        {QStringLiteral("🇫🇷/tâche"), QStringLiteral("🇫🇷/"), QStringLiteral("tâche")},
        {QStringLiteral("e\u0301/x"), QStringLiteral("e"), QStringLiteral("e\u0301/x")},
    };
    for (const Case &c : cases) {
        const WorktreeLocalStatus status{0, false, true, c.branch, c.prefix};
        EXPECT_EQ(status.displayBranchName(), c.shown) << c.branch.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(WorktreeStatus, LocalChangesAndEquality)
{
    const WorktreeLocalStatus clean{0, false, false, QStringLiteral("main"), {}};
    EXPECT_FALSE(clean.hasLocalChanges());
    EXPECT_TRUE((WorktreeLocalStatus{1, false, false, std::nullopt, {}}).hasLocalChanges());
    EXPECT_TRUE((WorktreeLocalStatus{0, true, false, std::nullopt, {}}).hasLocalChanges());
    WorktreeLocalStatus main = clean;
    main.isMainWorktree = true;
    EXPECT_NE(main, clean);
}
