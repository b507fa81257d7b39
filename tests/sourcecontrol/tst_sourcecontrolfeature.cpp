#include "recordinggitservice.h"
#include "support/testsupport.h"

#include "sourcecontrol/sourcecontrolfeature.h"

#include <QCoroTask>

#include <numeric>

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class FakePullRequestService final : public GitHubPullRequestService
{
public:
    QCoro::Task<GitPullRequestLifecycleLookupResult>
    pullRequestLifecycle(QUrl remoteWebURL, QString headBranch, QString headSHA) override
    {
        lookups.append(remoteWebURL.toString() + u' ' + headBranch + u' ' + headSHA);
        co_return GitPullRequestLifecycleLookupResult(answer); // a copy: QCoro moves from what it returns
    }
    QCoro::Task<std::expected<QUrl, GitHubPullRequestServiceError>>
    createPullRequest(QUrl, QString, QString, QString, QString, bool) override
    {
        co_return std::unexpected(GitHubPullRequestServiceError{u"unused"_s});
    }
    QCoro::Task<std::expected<PullRequestHealth, GitHubPullRequestServiceError>>
    pullRequestHealth(QUrl, qint64) override
    {
        co_return std::unexpected(GitHubPullRequestServiceError{u"unused"_s});
    }
    QCoro::Task<std::expected<void, GitHubPullRequestServiceError>>
    mergePullRequest(QUrl, qint64, PullRequestMergeMethod) override
    {
        co_return std::unexpected(GitHubPullRequestServiceError{u"unused"_s});
    }
    QCoro::Task<std::expected<void, GitHubPullRequestServiceError>>
    deletePullRequestBranch(QUrl, qint64) override
    {
        co_return std::unexpected(GitHubPullRequestServiceError{u"unused"_s});
    }
    void recordDisplayHealth(QString, PullRequestHealth) override {}

    GitPullRequestLifecycleLookupResult answer = GitPullRequestLifecycleLookupResult::notFound();
    QStringList lookups;
};

// Counts the emissions of each published property's signal.
struct SignalCounts
{
    explicit SignalCounts(SourceControlFeature *feature)
    {
        using F = SourceControlFeature;
        for (void (F::*signal)() :
             {&F::changesByWorktreeChanged, &F::aheadBehindByWorktreeChanged,
              &F::localCommitsByWorktreeChanged, &F::remoteCommitsByWorktreeChanged,
              &F::remoteWebURLByWorktreeChanged, &F::hasRemotesByWorktreeChanged,
              &F::pendingRemoteRecoveryByWorktreeChanged, &F::pullRequestLifecycleByWorktreeChanged,
              &F::branchHasPullRequestChangesByWorktreeChanged,
              &F::pullRequestLifecycleLookupInProgressWorktreeIDsChanged,
              &F::babysitDebugStateByWorktreeChanged}) {
            const int index = counts.size();
            counts.append(0);
            QObject::connect(feature, signal, feature, [this, index] { ++counts[index]; });
        }
    }
    int total() const { return std::accumulate(counts.begin(), counts.end(), 0); }

    QList<int> counts;
};

GitPullRequestLifecycle pullRequest(qint64 number, GitPullRequestDisplayState state,
                                    const QString &url = u"https://github.com/acme/app/pull/12"_s)
{
    return {GitOpenPullRequest::make(number, u"Title"_s, QUrl(url), false, state),
            GitPullRequestBranchAvailability::exists};
}

class SourceControlFeatureTest : public ::testing::Test, protected RecordingServiceFixture
{
protected:
    SourceControlFeatureTest()
    {
        feature.setClock([this] { return now; });
    }

    GitRefreshResult refresh(const QString &worktree, bool fetch = false, bool force = false)
    {
        return QCoro::waitFor(feature.applyGitRefresh(
            {worktree, GitChangeRefreshing::of(service), worktree}, fetch, false, force));
    }
    void commit(const QString &repository)
    {
        repositories.write(repository + u"/more.txt"_s, QByteArray::number(++commits));
        repositories.commitAll(repository, u"More"_s);
    }

    std::shared_ptr<FakePullRequestService> pullRequests = std::make_shared<FakePullRequestService>();
    SourceControlFeature feature{pullRequests, nullptr};
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    int commits = 0;
};

TEST_F(SourceControlFeatureTest, UnchangedRefreshWithinTheIntervalChangesNothing)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://github.com/acme/app.git"_s);
    pullRequests->answer = GitPullRequestLifecycleLookupResult::found(pullRequest(12, GitPullRequestDisplayState::open));
    refresh(repository);
    EXPECT_EQ(pullRequests->lookups.size(), 1);
    EXPECT_EQ(feature.pullRequestLifecycleByWorktree().value(repository).pullRequest.number, 12);
    EXPECT_EQ(feature.remoteWebURLByWorktree().value(repository), QUrl(u"https://github.com/acme/app"_s));
    EXPECT_TRUE(feature.branchHasPullRequestChangesByWorktree().value(repository));
    EXPECT_EQ(feature.trackedWorktreeIDs(), QSet<QString>{repository});

    const SignalCounts signals_(&feature);
    now = now.addSecs(299);
    refresh(repository);
    EXPECT_EQ(pullRequests->lookups.size(), 1);
    EXPECT_EQ(signals_.total(), 0);

    now = now.addSecs(1); // 300 s after the lookup
    refresh(repository);
    EXPECT_EQ(pullRequests->lookups.size(), 2);
}

TEST_F(SourceControlFeatureTest, NotFoundKeepsAnOpenPullRequestOnlyForTheSameCommit)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://github.com/acme/app.git"_s);
    pullRequests->answer = GitPullRequestLifecycleLookupResult::found(pullRequest(12, GitPullRequestDisplayState::open));
    refresh(repository);
    pullRequests->answer = GitPullRequestLifecycleLookupResult::notFound();
    refresh(repository, false, true); // forced, same branch, commit and address
    EXPECT_EQ(pullRequests->lookups.size(), 2);
    EXPECT_TRUE(feature.pullRequestLifecycleByWorktree().contains(repository));

    repositories.git(repository, {u"update-ref"_s, u"refs/remotes/origin/feature"_s, u"HEAD~1"_s});
    refresh(repository); // a new lookup commit
    EXPECT_EQ(pullRequests->lookups.size(), 3);
    EXPECT_FALSE(feature.pullRequestLifecycleByWorktree().contains(repository));
}

TEST_F(SourceControlFeatureTest, AMergedPullRequestIsNotReopenedByALaggingLookup)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://github.com/acme/app.git"_s);
    pullRequests->answer = GitPullRequestLifecycleLookupResult::found(pullRequest(12, GitPullRequestDisplayState::merged));
    refresh(repository);
    pullRequests->answer = GitPullRequestLifecycleLookupResult::found(pullRequest(12, GitPullRequestDisplayState::open));
    refresh(repository, false, true);
    EXPECT_EQ(feature.pullRequestLifecycleByWorktree().value(repository).pullRequest.displayState,
              GitPullRequestDisplayState::merged);
    // Another pull request of the same number elsewhere replaces it.
    pullRequests->answer = GitPullRequestLifecycleLookupResult::found(
        pullRequest(12, GitPullRequestDisplayState::open, u"https://github.com/other/app/pull/12"_s));
    refresh(repository, false, true);
    EXPECT_EQ(feature.pullRequestLifecycleByWorktree().value(repository).pullRequest.displayState,
              GitPullRequestDisplayState::open);
}

TEST_F(SourceControlFeatureTest, CreatedPullRequestStaysUntilALookupConfirmsIt)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://github.com/acme/app.git"_s);
    feature.cacheCreatedPullRequest(repository, QUrl(u"https://github.com/acme/app/pull/42"_s), u"New"_s, true);
    EXPECT_EQ(feature.pullRequestLifecycleByWorktree().value(repository).pullRequest.displayState,
              GitPullRequestDisplayState::draft);
    refresh(repository);
    refresh(repository); // the optimistic mark makes every refresh look up
    EXPECT_EQ(pullRequests->lookups.size(), 2);
    EXPECT_EQ(feature.pullRequestLifecycleByWorktree().value(repository).pullRequest.number, 42);

    pullRequests->answer = GitPullRequestLifecycleLookupResult::found(pullRequest(42, GitPullRequestDisplayState::open));
    refresh(repository);
    EXPECT_FALSE(feature.optimisticPullRequestWorktreeIDs().contains(repository));
    refresh(repository);
    EXPECT_EQ(pullRequests->lookups.size(), 3);

    for (const QString &url : {u"https://github.com/acme/app/pull/"_s, u"https://github.com/acme/app/pull/4x"_s,
                               u"https://github.com/acme/app/pull/%2042"_s}) {
        feature.cacheCreatedPullRequest(u"/other"_s, QUrl(url), u"New"_s, false);
        EXPECT_FALSE(feature.pullRequestLifecycleByWorktree().contains(u"/other"_s)) << url.toStdString();
    }
}

TEST_F(SourceControlFeatureTest, LeavingThePullRequestBranchDropsItsRecords)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://github.com/acme/app.git"_s);
    pullRequests->answer = GitPullRequestLifecycleLookupResult::found(pullRequest(12, GitPullRequestDisplayState::open));
    refresh(repository);
    feature.recordBabysitDebug(repository, 12, std::nullopt, std::nullopt, u"none"_s, u"waiting"_s, std::nullopt);

    repositories.git(repository, {u"checkout"_s, u"-q"_s, u"main"_s});
    refresh(repository);
    EXPECT_EQ(pullRequests->lookups.size(), 1);
    EXPECT_FALSE(feature.pullRequestLifecycleByWorktree().contains(repository));
    EXPECT_FALSE(feature.pullRequestLifecycleLookupCacheByWorktree().contains(repository));
    EXPECT_FALSE(feature.babysitDebugStateByWorktree().contains(repository));
}

TEST_F(SourceControlFeatureTest, OnlyTheGitHubHostIsLookedUp)
{
    for (const QString &origin : {u"https://gitlab.com/acme/app.git"_s, u"https://notgithub.com/acme/app.git"_s}) {
        const QString repository = makeTrackingRepository(QString::number(qHash(origin)), origin);
        refresh(repository, false, true);
        EXPECT_TRUE(feature.remoteWebURLByWorktree().contains(repository));
    }
    EXPECT_TRUE(pullRequests->lookups.isEmpty());
}

TEST_F(SourceControlFeatureTest, UnavailableLookupIsTriedAgain)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://github.com/acme/app.git"_s);
    pullRequests->answer = GitPullRequestLifecycleLookupResult::unavailable();
    const SignalCounts signals_(&feature);
    refresh(repository);
    refresh(repository);
    EXPECT_EQ(pullRequests->lookups.size(), 2);
    EXPECT_EQ(signals_.counts.at(9), 4); // in, out, in, out
    EXPECT_TRUE(feature.pullRequestLifecycleLookupInProgressWorktreeIDs().isEmpty());
}

TEST_F(SourceControlFeatureTest, PendingRecoveryFollowsFetches)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"git@github.com:acme/app.git"_s);
    executor->scriptedFetch = GitCommandResult::fromText(QString(), u"git@github.com: Permission denied (publickey).\n"_s, 128);
    refresh(repository, true);
    ASSERT_TRUE(feature.pendingRemoteRecoveryByWorktree().contains(repository));
    EXPECT_EQ(feature.pendingRemoteRecoveryByWorktree().value(repository).replacementURL,
              u"https://github.com/acme/app.git"_s);

    refresh(repository); // no fetch: kept
    executor->scriptedFetch = GitCommandResult::fromText(QString(), u"fatal: something odd\n"_s, 1);
    refresh(repository, true); // unclassified failure: kept
    EXPECT_TRUE(feature.pendingRemoteRecoveryByWorktree().contains(repository));

    executor->scriptedFetch = GitCommandResult::fromText(QString(), QString(), 0);
    refresh(repository, true); // a clean fetch clears it
    EXPECT_FALSE(feature.pendingRemoteRecoveryByWorktree().contains(repository));
}

TEST_F(SourceControlFeatureTest, AddressFollowsTheRemotes)
{
    const QString repository = makeTrackingRepository(u"repo"_s, u"https://gitlab.com/acme/app.git"_s);
    refresh(repository);
    EXPECT_TRUE(feature.remoteWebURLByWorktree().contains(repository));
    repositories.git(repository, {u"remote"_s, u"remove"_s, u"origin"_s});
    refresh(repository);
    EXPECT_FALSE(feature.remoteWebURLByWorktree().contains(repository));
    EXPECT_FALSE(feature.hasRemotesByWorktree().value(repository));
    repositories.git(repository, {u"remote"_s, u"add"_s, u"origin"_s, u"https://gitlab.com/acme/app.git"_s});
    refresh(repository);
    EXPECT_TRUE(feature.remoteWebURLByWorktree().contains(repository));
}

TEST_F(SourceControlFeatureTest, CancelledCallerGetsTheResultUnapplied)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    std::stop_source caller;
    auto running = feature.applyGitRefresh({repository, GitChangeRefreshing::of(service), repository},
                                           false, false, false, caller.get_token());
    caller.request_stop();
    EXPECT_TRUE(QCoro::waitFor(std::move(running)).snapshot);
    EXPECT_TRUE(feature.trackedWorktreeIDs().isEmpty());
}

TEST_F(SourceControlFeatureTest, ClearingAndCancelling)
{
    const QString repository = repositories.makeRepository(u"repo"_s);
    refresh(repository);
    feature.clearState(repository);
    EXPECT_TRUE(feature.trackedWorktreeIDs().isEmpty());

    const SignalCounts signals_(&feature);
    feature.clearState(u"/nothing"_s);
    EXPECT_EQ(signals_.counts.mid(0, 7), QList<int>(7, 1)); // each of the seven maps once
    EXPECT_EQ(signals_.total(), 7);

    std::stop_source polling, discard;
    feature.taskSlots().changesPollingTask = polling;
    feature.taskSlots().discardTasksByWorktree.insert(repository, discard);
    feature.cancelAllTasks();
    EXPECT_TRUE(polling.stop_requested() && discard.stop_requested());
    EXPECT_TRUE(feature.taskSlots().discardTasksByWorktree.isEmpty());
}

TEST_F(SourceControlFeatureTest, MonitorRecords)
{
    feature.setBabysitPingState(u"/wt"_s, BabysitPingState{u"abc"_s, now, 0, false});
    feature.recordBabysitDebug(u"/wt"_s, 7, std::nullopt, std::nullopt, u"fix"_s, u"asked"_s, u"boom"_s);
    feature.recordBabysitDebug(u"/other"_s, 8, std::nullopt, std::nullopt, u"none"_s, u"idle"_s, std::nullopt);
    const BabysitDebugState tick = feature.babysitDebugStateByWorktree().value(u"/wt"_s);
    EXPECT_EQ(tick.lastPingedHeadSHA, u"abc"_s);
    EXPECT_EQ(tick.lastTickAt, now);
    EXPECT_FALSE(tick.isInProgress);
    EXPECT_FALSE(feature.babysitDebugStateByWorktree().value(u"/other"_s).lastPingedHeadSHA);

    const auto row = PullRequestMonitoringDebugState::make(u"/x"_s, 3, u"T"_s, QUrl(u"https://h/3"_s),
                                                          false, true, std::nullopt, std::nullopt);
    EXPECT_EQ(row.lastAction, u"none"_s);
    EXPECT_EQ(row.lastDispatch, u"pending first monitor tick"_s);
    EXPECT_FALSE(row.lastTickAt || row.health || row.lastError || row.lastPingedHeadSHA);
    auto unbabysat = row;
    unbabysat.isBabysat = false;
    EXPECT_NE(row, unbabysat);
    BabysitPingState later{u"abc"_s, now.addMSecs(1), 0, false};
    EXPECT_NE(later, (BabysitPingState{u"abc"_s, now, 0, false}));

    const SignalCounts signals_(&feature);
    feature.pruneBabysitDebugState({u"/wt"_s});
    EXPECT_EQ(feature.babysitDebugStateByWorktree().keys(), QStringList{u"/wt"_s});
    feature.pruneBabysitDebugState({});
    EXPECT_TRUE(feature.babysitDebugStateByWorktree().isEmpty());
    EXPECT_EQ(signals_.counts.at(10), 2);
}

TEST(GitRefreshRecords, LookupCacheAgeAndMatching)
{
    const QDateTime at(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const GitPullRequestLifecycleLookupCache cache{QUrl(u"https://github.com/a/b"_s), u"Feature"_s, u"abc"_s, at};
    EXPECT_TRUE(cache.isCurrent(at.addMSecs(299900)));
    EXPECT_FALSE(cache.isCurrent(at.addSecs(300)));
    EXPECT_TRUE(cache.matches(QUrl(u"https://github.com/a/b"_s), u"Feature"_s, u"abc"_s));
    EXPECT_FALSE(cache.matches(QUrl(u"https://github.com/a/b"_s), u"feature"_s, u"abc"_s));
    EXPECT_FALSE(GitPullRequestLifecycleLookupResult::notFound().lifecycle());
    EXPECT_FALSE(GitPullRequestLifecycleLookupResult::unavailable().lifecycle());
    EXPECT_NE(GitPullRequestLifecycleLookupResult::notFound(), GitPullRequestLifecycleLookupResult::unavailable());
}

} // namespace
