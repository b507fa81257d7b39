#pragma once

#include "core/worktree.h"
#include "git/branchdiffstat.h"
#include "git/branchmergeresult.h"
#include "git/gitbranchref.h"
#include "git/gitchangesummary.h"
#include "git/gitserviceerror.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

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

// The remote synchronisation capability; this part holds the probes of HEAD and origin, the
// fetch, pull and push work adds the rest.
class GitRemoteSyncing
{
public:
    virtual ~GitRemoteSyncing() = default;
    virtual QCoro::Task<std::optional<QString>> upstreamCommitSHA(QString worktree,
                                                                  std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> headCommitSHA(QString worktree,
                                                              std::stop_token cancellation = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> remoteOriginURL(QString worktree,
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
