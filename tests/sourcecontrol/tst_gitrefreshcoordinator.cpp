#include "gitlogcapture.h"
#include "recordinggitservice.h"
#include "support/testsupport.h"

#include "sourcecontrol/gitrefreshcoordinator.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

QCoro::Task<GitResult<void>> waitForGate(QFuture<void> gate, QStringList *events, QString name)
{
    events->append(name + u" start"_s);
    co_await gate;
    events->append(name + u" end"_s);
    co_return GitResult<void>();
}

QCoro::Task<GitResult<void>> succeed()
{
    co_return GitResult<void>();
}

QCoro::Task<GitResult<void>> failWith(GitError error)
{
    co_return std::unexpected(GitServiceError(std::move(error)));
}

class GitRefreshCoordinatorTest : public ::testing::Test, protected RecordingServiceFixture
{
protected:
    GitChangeRefreshing git() const { return GitChangeRefreshing::of(service); }

    GitRefreshCoordinator coordinator;
};

TEST_F(GitRefreshCoordinatorTest, IdenticalRefreshesJoinOneReading)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    GitLogCapture log;
    auto first = coordinator.refresh(repository, false, false, git());
    // The same folder written with a current-directory segment is the same refresh.
    auto second = coordinator.refresh(repository + u"/."_s, false, false, git());
    const GitRefreshResult a = QCoro::waitFor(std::move(first));
    const GitRefreshResult b = QCoro::waitFor(std::move(second));

    EXPECT_EQ(executor->count(u"status"_s), 1);
    ASSERT_TRUE(a.snapshot && b.snapshot);
    EXPECT_EQ(*a.snapshot, *b.snapshot);
    EXPECT_EQ(log.linesStartingWith(u"gitRefresh join"_s).size(), 1);
    EXPECT_EQ(log.linesStartingWith(u"gitRefresh begin"_s).size(), 1);
    // Once ended, the same request reads again.
    QCoro::waitFor(coordinator.refresh(repository, false, false, git()));
    EXPECT_EQ(executor->count(u"status"_s), 2);
}

TEST_F(GitRefreshCoordinatorTest, RefreshStormOfTwoWorktreesReadsEachOnce)
{
    const QString first = repositories.makeRepository(u"first"_s);
    const QString second = repositories.makeRepository(u"second"_s);
    std::vector<QCoro::Task<GitRefreshResult>> storm;
    for (int i = 0; i < 20; ++i)
        storm.push_back(coordinator.refresh(i % 2 ? first : second, false, false, git()));
    for (QCoro::Task<GitRefreshResult> &refresh : storm)
        EXPECT_TRUE(QCoro::waitFor(std::move(refresh)).snapshot);
    EXPECT_EQ(executor->count(u"status"_s), 2);
}

TEST_F(GitRefreshCoordinatorTest, DifferentFlagsAreSeparateRefreshesOneAfterAnother)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    GitLogCapture log;
    auto plain = coordinator.refresh(repository, false, false, git());
    auto required = coordinator.refresh(repository, false, true, git());
    QCoro::waitFor(std::move(plain));
    QCoro::waitFor(std::move(required));

    EXPECT_EQ(executor->count(u"status"_s), 2);
    QStringList order;
    for (const QString &line : log.lines())
        if (line.startsWith(u"gitRefresh begin"_s) || line.startsWith(u"gitRefresh end"_s))
            order.append(line.section(u' ', 1, 1));
    EXPECT_EQ(order, (QStringList{u"begin"_s, u"end"_s, u"begin"_s, u"end"_s}));
    EXPECT_TRUE(log.linesStartingWith(u"gitRefresh join"_s).isEmpty());
}

TEST_F(GitRefreshCoordinatorTest, UnitsRunStrictlyInOrder)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    QStringList events;
    QPromise<void> gate;
    gate.start();
    auto operation = coordinator.runRemoteOperation(
        u"push"_s, [&](std::stop_token) { return waitForGate(gate.future(), &events, u"push"_s); });
    auto refresh = coordinator.refresh(repository, false, false, git());
    processEventsFor(50);
    EXPECT_EQ(events, QStringList{u"push start"_s});
    EXPECT_TRUE(executor->commands.isEmpty()); // the refresh waits for the operation

    gate.finish();
    EXPECT_TRUE(QCoro::waitFor(std::move(operation)));
    EXPECT_TRUE(QCoro::waitFor(std::move(refresh)).snapshot);
    EXPECT_EQ(events, (QStringList{u"push start"_s, u"push end"_s}));
    EXPECT_EQ(executor->count(u"status"_s), 1);
}

TEST_F(GitRefreshCoordinatorTest, CancelledRemoteOperationNeverRunsButWaitsItsTurn)
{
    GitLogCapture log;
    QStringList events;
    QPromise<void> gate;
    gate.start();
    auto mutation = coordinator.runMutationOperation(
        u"commit"_s, [&](std::stop_token) { return waitForGate(gate.future(), &events, u"commit"_s); });
    std::stop_source caller;
    caller.request_stop();
    bool ran = false;
    auto cancelled = coordinator.runRemoteOperation(
        u"pull"_s,
        [&](std::stop_token) {
            ran = true;
            return failWith(GitError::pullFailed(u"never"_s));
        },
        caller.get_token());
    processEventsFor(30);
    gate.finish();
    EXPECT_TRUE(QCoro::waitFor(std::move(mutation)));
    const GitResult<void> outcome = QCoro::waitFor(std::move(cancelled));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().isCancellation());
    EXPECT_FALSE(ran);
    EXPECT_EQ(log.linesStartingWith(u"gitMutationOperation"_s),
              (QStringList{u"gitMutationOperation begin label=commit"_s,
                           u"gitMutationOperation end label=commit"_s}));
    EXPECT_TRUE(log.linesStartingWith(u"gitRemoteOperation"_s).isEmpty());
}

TEST_F(GitRefreshCoordinatorTest, FailedOperationReachesItsCallerAndTheChainGoesOn)
{
    GitLogCapture log;
    auto failing = coordinator.runMutationOperation(
        u"commit"_s, [](std::stop_token) { return failWith(GitError::commitFailed(u"hook refused"_s)); });
    bool nextRan = false;
    auto next = coordinator.runRemoteOperation(u"push"_s, [&](std::stop_token) {
        nextRan = true;
        return succeed();
    });
    const GitResult<void> failed = QCoro::waitFor(std::move(failing));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), GitServiceError(GitError::commitFailed(u"hook refused"_s)));
    EXPECT_TRUE(QCoro::waitFor(std::move(next)));
    EXPECT_TRUE(nextRan);
    EXPECT_EQ(log.linesStartingWith(u"gitMutationOperation"_s),
              QStringList{u"gitMutationOperation begin label=commit"_s});
}

TEST_F(GitRefreshCoordinatorTest, FetchOutcomes)
{
    // A GitHub SSH remote whose key is refused: a classified failure, and the reading is made.
    const QString ssh = makeTrackingRepository(u"ssh"_s, u"git@github.com:acme/app.git"_s);
    executor->scriptedFetch = GitCommandResult::fromText(QString(), u"git@github.com: Permission denied (publickey).\n"_s, 128);
    const GitRefreshResult refused = QCoro::waitFor(coordinator.refresh(ssh, true, false, git()));
    ASSERT_TRUE(refused.fetchRemoteFailure);
    EXPECT_EQ(refused.fetchRemoteFailure->kind, GitRemoteFailure::Kind::sshPublicKeyRejected);
    EXPECT_EQ(refused.fetchErrorDescription, refused.fetchRemoteFailure->description());
    EXPECT_TRUE(refused.snapshot);
    executor->scriptedFetch.reset();

    // A plain git failure of a required fetch: no reading at all.
    const QString missing = makeTrackingRepository(u"missing"_s, repositories.path(u"gone.git"_s));
    executor->commands.clear();
    const GitRefreshResult required = QCoro::waitFor(coordinator.refresh(missing, true, true, git()));
    EXPECT_FALSE(required.snapshot);
    EXPECT_TRUE(required.fetchErrorDescription);
    EXPECT_FALSE(required.fetchRemoteFailure);
    EXPECT_EQ(executor->count(u"status"_s), 0);

    // A fetch that succeeds reports nothing, even when required.
    const QString bare = repositories.path(u"bare.git"_s);
    repositories.git(repositories.root(), {u"clone"_s, u"-q"_s, u"--bare"_s, missing, bare});
    repositories.git(missing, {u"remote"_s, u"set-url"_s, u"origin"_s, bare});
    const GitRefreshResult fetched = QCoro::waitFor(coordinator.refresh(missing, true, true, git()));
    EXPECT_TRUE(fetched.snapshot);
    EXPECT_FALSE(fetched.fetchErrorDescription);
    EXPECT_FALSE(fetched.fetchRemoteFailure);
}

TEST_F(GitRefreshCoordinatorTest, ReadingWithoutRemotesAsksOnlyFiveThings)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    repositories.write(repository + u"/new.txt"_s, "x\n");
    const GitRefreshSnapshot snapshot =
        *QCoro::waitFor(coordinator.refresh(repository, false, false, git())).snapshot;
    EXPECT_EQ(snapshot.summary.fileCount(), 1);
    EXPECT_EQ(snapshot.localCommits.size(), 1);
    EXPECT_FALSE(snapshot.aheadBehind.hasUpstream);
    EXPECT_FALSE(snapshot.hasRemotes);
    EXPECT_FALSE(snapshot.remoteWebURL);
    EXPECT_TRUE(snapshot.headBranch.isEmpty() && snapshot.defaultBranch.isEmpty());
    EXPECT_FALSE(snapshot.upstreamCommitSHA || snapshot.headCommitSHA);
    EXPECT_FALSE(snapshot.hasPullRequestChanges);
    EXPECT_EQ(executor->count(u"get-url"_s), 0);
    EXPECT_EQ(executor->count(u"symbolic-ref"_s), 0);
}

TEST_F(GitRefreshCoordinatorTest, BranchComparisonOnlyOffTheDefaultBranch)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://github.com/acme/app.git"_s);
    const GitRefreshSnapshot feature =
        *QCoro::waitFor(coordinator.refresh(repository, false, false, git())).snapshot;
    EXPECT_EQ(feature.headBranch, u"feature"_s);
    EXPECT_EQ(feature.defaultBranch, u"main"_s);
    EXPECT_EQ(feature.remoteWebURL, QUrl(u"https://github.com/acme/app"_s));
    EXPECT_TRUE(feature.upstreamCommitSHA && feature.headCommitSHA);
    EXPECT_TRUE(feature.hasPullRequestChanges);
    EXPECT_EQ(executor->count(u"main..HEAD"_s), 1);

    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"main"_s});
    executor->commands.clear();
    const GitRefreshSnapshot onDefault =
        *QCoro::waitFor(coordinator.refresh(repository, false, false, git())).snapshot;
    EXPECT_FALSE(onDefault.hasPullRequestChanges);
    EXPECT_EQ(executor->count(u"main..HEAD"_s), 0);
}

TEST_F(GitRefreshCoordinatorTest, RemovedFolderStillGivesASnapshot)
{
    const QString gone = repositories.path(u"never-there"_s);
    const GitRefreshResult result = QCoro::waitFor(coordinator.refresh(gone, true, false, git()));
    ASSERT_TRUE(result.snapshot);
    EXPECT_TRUE(result.snapshot->summary.isEmpty());
    EXPECT_FALSE(result.snapshot->hasRemotes);
    EXPECT_TRUE(result.fetchErrorDescription);
}

} // namespace
