#pragma once

#include "core/worktree.h"
#include "git/branchdiffstat.h"
#include "git/branchmergeresult.h"
#include "git/gitaheadbehind.h"
#include "git/gitbranchref.h"
#include "git/gitchangesummary.h"
#include "git/gitlocalcommit.h"
#include "git/gitopenpullrequest.h"
#include "git/gitpullrequesttrackingcontext.h"
#include "git/gitremoterecoverytarget.h"
#include "git/gitserviceerror.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <stop_token>

// The capabilities the git service offers, so a caller depends on no more than it uses. Folders
// are absolute paths. Operations returning GitResult report failure as an error; the others
// always answer and express failure through their value (empty, none, false). A stop token
// stops the git child of the running step.
namespace kestrune {

class GitWorktreeLifecycle
{
public:
    virtual ~GitWorktreeLifecycle() = default;
    // A new branch `featureName` from `baseBranch` in the sibling folder "<repo>.worktrees".
    virtual QCoro::Task<GitResult<GitText>> createWorktree(QString repository, QString featureName,
                                                           QString baseBranch,
                                                           std::stop_token cancellation = {}) = 0;
    // In `base`/featureName when a base folder is given; attaches an existing branch when asked.
    virtual QCoro::Task<GitResult<GitText>>
    createWorktree(QString repository, QString featureName, QString baseBranch,
                   std::optional<QString> base, bool checkoutExistingBranch,
                   std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<GitText>>
    createWorktreeAtPath(QString repository, QString branch, QString baseBranch,
                         QString worktreePath, bool attachToExistingBranch,
                         std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<QList<Worktree>>> listWorktrees(QString repository,
                                                                  std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> mainWorktreeRoot(QString repository,
                                                                 std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<void>> removeWorktree(QString repository, Worktree worktree,
                                                        bool deleteBranch,
                                                        std::stop_token cancellation = {}) = 0;
    virtual QString calculateWorktreePath(const QString &repository, const QString &featureName) const = 0;
    virtual QString calculateWorktreePath(const QString &repository, const QString &featureName,
                                          const std::optional<QString> &base) const = 0;
};

class GitBranchInspecting
{
public:
    virtual ~GitBranchInspecting() = default;
    virtual QCoro::Task<GitResult<QStringList>> listBranches(QString repository,
                                                             std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<QStringList> remoteBranchNames(QString repository,
                                                       std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<QList<GitBranchRef>> branchesByRecency(QString repository,
                                                               std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<QString> headBranchName(QString worktree, std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> remoteDefaultBranchName(QString worktree,
                                                                        std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<QString> defaultBranchName(QString worktree, std::stop_token cancellation = {}) = 0;
};

// Exchanging a worktree's commits with its remotes and reading how it stands against them.
// Fetch, pull and push fail with a GitError, a GitRemoteFailure or the executor's error.
class GitRemoteSyncing
{
public:
    virtual ~GitRemoteSyncing() = default;
    // Every remote that takes part in a fetch of all remotes; the first failure is reported
    // after the others were tried.
    virtual QCoro::Task<GitResult<void>> fetchRemote(QString worktree,
                                                     std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<void>> pullChanges(QString worktree, bool fastForwardOnly,
                                                     std::stop_token cancellation = {}) = 0;
    // Pushes to the upstream, or publishes the branch with an upstream when it has none.
    virtual QCoro::Task<GitResult<void>> pushChanges(QString worktree,
                                                     std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitAheadBehind> aheadBehind(QString worktree,
                                                    std::stop_token cancellation = {}) = 0;
    // The newest 30 commits of HEAD, newest first.
    virtual QCoro::Task<QList<GitLocalCommit>> localCommits(QString worktree,
                                                            std::stop_token cancellation = {}) = 0;
    // The newest 30 commits of the upstream that HEAD lacks, newest first.
    virtual QCoro::Task<QList<GitLocalCommit>> remoteCommits(QString worktree,
                                                             std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> upstreamCommitSHA(QString worktree,
                                                                  std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> headCommitSHA(QString worktree,
                                                              std::stop_token cancellation = {}) = 0;
    // The web address of the upstream remote's repository, without credentials.
    virtual QCoro::Task<std::optional<QUrl>> remoteWebURL(QString worktree,
                                                          std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> remoteOriginURL(QString worktree,
                                                                std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<QStringList> listRemotes(QString worktree,
                                                 std::stop_token cancellation = {}) = 0;

    // The worktree with its remote's web address; none when there is no such address.
    QCoro::Task<std::optional<GitPullRequestTrackingContext>>
    pullRequestTrackingContext(QString worktree, std::stop_token cancellation = {});
};

class GitRepositoryInitializing
{
public:
    virtual ~GitRepositoryInitializing() = default;
    virtual QCoro::Task<GitResult<void>> initRepository(QString directory,
                                                        std::stop_token cancellation = {}) = 0;
};

class GitRemotePublishing
{
public:
    virtual ~GitRemotePublishing() = default;
    virtual QCoro::Task<GitResult<void>> addRemote(QString name, QString url, QString repository,
                                                   std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<void>>
    pushSettingUpstream(QString remote, QString branch, QString worktree,
                        std::stop_token cancellation = {}) = 0;
};

// A clone owns its destination: it must not exist, and it is removed again when the clone
// does not complete.
class GitCloning
{
public:
    virtual ~GitCloning() = default;
    virtual QCoro::Task<GitResult<void>> cloneRepository(QString remoteURL, QString destination,
                                                         std::stop_token cancellation = {}) = 0;
    // Depth 1, of `reference` when one is given.
    virtual QCoro::Task<GitResult<void>> cloneShallow(QString remoteURL,
                                                      std::optional<QString> reference,
                                                      QString destination,
                                                      std::stop_token cancellation = {}) = 0;
};

class GitRemoteProbing
{
public:
    virtual ~GitRemoteProbing() = default;
    // The branch or tag names of a remote; none when it could not be asked.
    virtual QCoro::Task<std::optional<QStringList>>
    listRemoteRefs(QString remoteURL, GitRemoteRefKind kind,
                   std::stop_token cancellation = {}) = 0;
};

// Switches the one remote URL of a recovery target, only while the repository still matches it.
class GitRemoteURLReplacing
{
public:
    virtual ~GitRemoteURLReplacing() = default;
    virtual QCoro::Task<GitResult<void>> replaceRemoteURL(GitRemoteRecoveryTarget target,
                                                          QString repository,
                                                          std::stop_token cancellation = {}) = 0;
};

class GitWorkingTreeCommitting
{
public:
    virtual ~GitWorkingTreeCommitting() = default;
    virtual QCoro::Task<GitResult<GitChangeSummary>> diffSummary(QString worktree,
                                                                 std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<void>> stageAndCommit(QString title, QString message,
                                                        QString worktree,
                                                        std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<GitText>> diffDescription(QString worktree,
                                                            std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<GitText>> branchDiffDescription(QString base, QString worktree,
                                                                  std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<bool> branchHasChanges(QString base, QString worktree,
                                               std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<bool>> verifyWorkingTreeIsClean(QString worktree,
                                                                  std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<bool>> verifyHasUnpushedCommits(QString worktree,
                                                                  std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<GitResult<bool>> verifyIsMergedIntoBaseBranch(QString base, QString worktree,
                                                                      std::stop_token cancellation = {}) = 0;
};

class GitFileListing
{
public:
    virtual ~GitFileListing() = default;
    virtual QCoro::Task<QStringList> listFiles(QString worktree, std::stop_token cancellation = {}) = 0;
};

class GitBranchMerging
{
public:
    virtual ~GitBranchMerging() = default;
    virtual QCoro::Task<BranchMergeResult> mergeBranch(QString branch, QString target, QString worktree,
                                                       std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<bool> hasUnmergedCommits(QString branch, QString against, QString worktree,
                                                 std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<BranchDiffstat> branchDiffstat(QString branch, QString against, QString worktree,
                                                       std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<bool> fastForwardBranch(QString branch, QString target, QString worktree,
                                                std::stop_token cancellation = {}) = 0;
};

} // namespace kestrune
