#pragma once

#include "git/gitaheadbehind.h"
#include "git/gitchangesummary.h"
#include "git/gitlocalcommit.h"
#include "git/gitopenpullrequest.h"
#include "git/gitremoterecoverytarget.h"
#include "git/gitservicing.h"
#include "git/remote/gitremotefailure.h"
#include "sourcecontrol/githubpullrequestservice.h"
#include "sourcecontrol/gitpullrequestlifecyclelookup.h"
#include "sourcecontrol/gitrefreshcoordinator.h"
#include "sourcecontrol/gitrefreshsnapshot.h"
#include "sourcecontrol/gitworktreetarget.h"
#include "sourcecontrol/pullrequestmonitoringrecords.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

// The git state of every worktree the workspace windows show, keyed by worktree identifier:
// changes, ahead and behind counts, commits, the remote's web address, a pending remote-URL
// recovery and the branch's pull request with its monitoring. Refreshes go through the one
// refresh coordinator; applying one writes, and signals, only what changed, and looks the
// branch's pull request up at most every 300 s while branch, commit and address stay the same.
//
// Lives on the GUI thread; every member is called there.
class SourceControlFeature final : public QObject
{
    Q_OBJECT

public:
    // Tasks the owner starts and keeps here, so one call stops them all.
    struct TaskSlots
    {
        std::optional<std::stop_source> changesPollingTask;
        QHash<QString, std::stop_source> discardTasksByWorktree;
        QHash<QString, QUuid> discardRequestIDsByWorktree;
        std::optional<std::stop_source> babysitMonitorTask;
        QHash<QString, std::stop_source> openWorktreeRefreshTasks;
        std::optional<std::stop_source> pullRequestDiscoveryTask;
        std::optional<std::stop_source> pendingScheduledFetchTask;
    };

    // Without a coordinator the feature makes its own.
    SourceControlFeature(std::shared_ptr<GitHubPullRequestService> pullRequests,
                         std::shared_ptr<GitRemoteURLReplacing> remoteURLReplacer,
                         std::shared_ptr<GitRefreshCoordinator> refreshCoordinator = nullptr,
                         QObject *parent = nullptr);
    ~SourceControlFeature() override;

    // Refreshes the worktree through the coordinator and applies the result, unless
    // `cancellation` was stopped meanwhile. Never fails.
    QCoro::Task<GitRefreshResult> applyGitRefresh(GitWorktreeTarget target, bool fetch,
                                                  bool requireFetch,
                                                  bool forcePullRequestLifecycleLookup,
                                                  std::stop_token cancellation = {});
    void recordRemoteFailure(const GitRemoteFailure &failure, const QString &worktreeID);
    void clearRemoteRecovery(const QString &worktreeID);
    // The worktrees that hold refresh state.
    QSet<QString> trackedWorktreeIDs() const;
    // Drops the refresh state and pending recovery; signals each of those maps even when it
    // held nothing.
    void clearState(const QString &worktreeID);
    void cancelAllTasks();

    // A pull request created through the feature, shown until a lookup confirms it; nothing
    // happens when the URL does not end in a number.
    void cacheCreatedPullRequest(const QString &worktreeID, const QUrl &url, const QString &title,
                                 bool draft);
    // A monitor tick's outcome, stamped now, with the ping state's head commit.
    void recordBabysitDebug(const QString &worktreeID, qint64 prNumber,
                            const std::optional<QUrl> &remoteWebURL,
                            const std::optional<PullRequestHealth> &health,
                            const QString &lastAction, const QString &lastDispatch,
                            const std::optional<QString> &error);
    // Keeps the monitor records of the given worktrees only; signals even when nothing went.
    void pruneBabysitDebugState(const QSet<QString> &keeping);

    const QHash<QString, GitChangeSummary> &changesByWorktree() const { return m_changes; }
    const QHash<QString, GitAheadBehind> &aheadBehindByWorktree() const { return m_aheadBehind; }
    const QHash<QString, QList<GitLocalCommit>> &localCommitsByWorktree() const { return m_localCommits; }
    const QHash<QString, QList<GitLocalCommit>> &remoteCommitsByWorktree() const { return m_remoteCommits; }
    const QHash<QString, QUrl> &remoteWebURLByWorktree() const { return m_remoteWebURLs; }
    const QHash<QString, bool> &hasRemotesByWorktree() const { return m_hasRemotes; }
    const QHash<QString, GitRemoteRecoveryTarget> &pendingRemoteRecoveryByWorktree() const
    {
        return m_pendingRecoveries;
    }
    const QHash<QString, GitPullRequestLifecycle> &pullRequestLifecycleByWorktree() const
    {
        return m_pullRequestLifecycles;
    }
    const QHash<QString, bool> &branchHasPullRequestChangesByWorktree() const
    {
        return m_branchHasPullRequestChanges;
    }
    const QSet<QString> &pullRequestLifecycleLookupInProgressWorktreeIDs() const
    {
        return m_lookupsInProgress;
    }
    const QSet<QString> &openingPullRequestWorktreeIDs() const { return m_openingPullRequests; }
    void setOpeningPullRequestWorktreeIDs(const QSet<QString> &ids);
    const QSet<QString> &babysitPausedWorktreeIDs() const { return m_babysitPaused; }
    void setBabysitPausedWorktreeIDs(const QSet<QString> &ids);
    const QHash<QString, BabysitDebugState> &babysitDebugStateByWorktree() const
    {
        return m_babysitDebugStates;
    }

    const QSet<QString> &optimisticPullRequestWorktreeIDs() const { return m_optimistic; }
    const QHash<QString, GitPullRequestLifecycleLookupCache> &pullRequestLifecycleLookupCacheByWorktree() const
    {
        return m_lookupCache;
    }
    // Written by the owner's monitor.
    const QHash<QString, BabysitPingState> &babysitPingStateByWorktree() const { return m_pingStates; }
    void setBabysitPingState(const QString &worktreeID, const std::optional<BabysitPingState> &state);

    const std::shared_ptr<GitHubPullRequestService> &pullRequests() const { return m_pullRequests; }
    void setPullRequests(std::shared_ptr<GitHubPullRequestService> service);
    const std::shared_ptr<GitRefreshCoordinator> &refreshCoordinator() const { return m_coordinator; }
    TaskSlots &taskSlots() { return m_taskSlots; }

    // The clock of lookup ages and monitor ticks; tests set their own.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

Q_SIGNALS:
    void changesByWorktreeChanged();
    void aheadBehindByWorktreeChanged();
    void localCommitsByWorktreeChanged();
    void remoteCommitsByWorktreeChanged();
    void remoteWebURLByWorktreeChanged();
    void hasRemotesByWorktreeChanged();
    void pendingRemoteRecoveryByWorktreeChanged();
    void pullRequestLifecycleByWorktreeChanged();
    void branchHasPullRequestChangesByWorktreeChanged();
    void pullRequestLifecycleLookupInProgressWorktreeIDsChanged();
    void openingPullRequestWorktreeIDsChanged();
    void babysitPausedWorktreeIDsChanged();
    void babysitDebugStateByWorktreeChanged();

private:
    QCoro::Task<void> applySnapshot(GitRefreshSnapshot snapshot, QString worktreeID,
                                    bool forcePullRequestLifecycleLookup);
    void applyPlainState(const GitRefreshSnapshot &snapshot, const QString &worktreeID);
    void applyMissingLifecycle(const QString &worktreeID, bool isPullRequestBranch, bool staleCache);
    void applyLookedUpLifecycle(const QString &worktreeID, const GitPullRequestLifecycle &lifecycle);
    void setPullRequestLifecycleLookupInProgress(bool inProgress, const QString &worktreeID);

    std::shared_ptr<GitHubPullRequestService> m_pullRequests;
    const std::shared_ptr<GitRemoteURLReplacing> m_remoteURLReplacer; // for remote-URL recovery
    const std::shared_ptr<GitRefreshCoordinator> m_coordinator;
    std::function<QDateTime()> m_now;

    QHash<QString, GitChangeSummary> m_changes;
    QHash<QString, GitAheadBehind> m_aheadBehind;
    QHash<QString, QList<GitLocalCommit>> m_localCommits;
    QHash<QString, QList<GitLocalCommit>> m_remoteCommits;
    QHash<QString, QUrl> m_remoteWebURLs;
    QHash<QString, bool> m_hasRemotes;
    QHash<QString, GitRemoteRecoveryTarget> m_pendingRecoveries;
    QHash<QString, GitPullRequestLifecycle> m_pullRequestLifecycles;
    QHash<QString, bool> m_branchHasPullRequestChanges;
    QSet<QString> m_lookupsInProgress;
    QSet<QString> m_openingPullRequests;
    QSet<QString> m_babysitPaused;
    QHash<QString, BabysitDebugState> m_babysitDebugStates;

    QSet<QString> m_optimistic;
    QHash<QString, GitPullRequestLifecycleLookupCache> m_lookupCache;
    QHash<QString, BabysitPingState> m_pingStates;
    TaskSlots m_taskSlots;
};

} // namespace kestrune
