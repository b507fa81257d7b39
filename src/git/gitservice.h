#pragma once

#include "git/gitcommandexecuting.h"
#include "git/gitcommitidentityproviding.h"
#include "git/gitcommitidentityfield.h"
#include "git/gitcredentialcontext.h"
#include "git/gitenvironmentoverrides.h"
#include "git/gitserviceerror.h"
#include "git/gitservicing.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

// The one object through which the rest of the system asks for typed git work on a repository
// or worktree. It runs nothing itself: every operation hands an argument vector to its executor
// and turns the result into a value or a GitServiceError. Callers hold it through the
// capability interfaces it implements.
//
// Immutable after construction and shared between concurrent coroutines; it must outlive the
// operations it started. Operations are coroutines taking their arguments by value and a stop
// token, which stops the git child of the step that is running.
class GitService final : public GitWorktreeLifecycle,
                         public GitBranchInspecting,
                         public GitRemoteSyncing,
                         public GitWorkingTreeCommitting,
                         public GitFileListing,
                         public GitBranchMerging
{
public:
    GitService(std::shared_ptr<GitEnvironmentCommandExecuting> commandExecutor,
               std::shared_ptr<GitCredentialContextProviding> credentialContextProvider,
               std::shared_ptr<GitCommitIdentityProviding> identityProvider);

    // The non-empty lines of command output, each trimmed, split at every line break.
    static QStringList lines(const QString &text);
    // "<command> exited with code <code>", the fallback diagnostic of a silent failure.
    static QString exitedWithCode(const QString &command, qint32 code);
    // The marker (lower case) by which git's output tells of a missing repository.
    static QString notARepositoryMarker();

    // The run's result whatever its exit status; none for any error but cancellation, which is
    // returned as the error.
    QCoro::Task<std::expected<std::optional<GitCommandResult>, GitCommandError>>
    runGitCommandIgnoringFailure(QStringList arguments, QString directory,
                                 std::stop_token cancellation = {});

    // Worktrees (gitserviceworktrees.cpp).
    QCoro::Task<GitResult<GitText>> createWorktree(QString repository, QString featureName,
                                                   QString baseBranch,
                                                   std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<GitText>> createWorktree(QString repository, QString featureName,
                                                   QString baseBranch, std::optional<QString> base,
                                                   bool checkoutExistingBranch,
                                                   std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<GitText>> createWorktreeAtPath(QString repository, QString branch,
                                                         QString baseBranch, QString worktreePath,
                                                         bool attachToExistingBranch,
                                                         std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<QList<Worktree>>> listWorktrees(QString repository,
                                                          std::stop_token cancellation = {}) override;
    QCoro::Task<std::optional<QString>> mainWorktreeRoot(QString repository,
                                                         std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> removeWorktree(QString repository, Worktree worktree,
                                                bool deleteBranch,
                                                std::stop_token cancellation = {}) override;
    QString calculateWorktreePath(const QString &repository, const QString &featureName) const override;
    QString calculateWorktreePath(const QString &repository, const QString &featureName,
                                  const std::optional<QString> &base) const override;
    QCoro::Task<bool> branchExists(QString name, QString repository, std::stop_token cancellation = {});
    static std::optional<GitError> parseWorktreeError(const QString &standardError,
                                                      const QString &featureName,
                                                      const QString &baseBranch);
    static QList<Worktree> parseWorktreeList(const QString &porcelain);

    // Branches (gitservicebranches.cpp).
    QCoro::Task<GitResult<QStringList>> listBranches(QString repository,
                                                     std::stop_token cancellation = {}) override;
    QCoro::Task<QStringList> remoteBranchNames(QString repository,
                                               std::stop_token cancellation = {}) override;
    QCoro::Task<QList<GitBranchRef>> branchesByRecency(QString repository,
                                                       std::stop_token cancellation = {}) override;
    QCoro::Task<std::optional<QString>> remoteDefaultBranchName(QString worktree,
                                                                std::stop_token cancellation = {}) override;
    QCoro::Task<QString> defaultBranchName(QString worktree, std::stop_token cancellation = {}) override;
    QCoro::Task<std::optional<QString>> remoteOriginURL(QString worktree,
                                                        std::stop_token cancellation = {}) override;
    // The short name of a local or remote-tracking reference; none for "/HEAD" and others.
    static std::optional<QString> normalizedBranchName(const QString &ref);
    struct RemoteBranchReference
    {
        QString shortName;  // remote, "/", branch
        QString branchName;
    };
    static std::optional<RemoteBranchReference> remoteBranchReference(const QString &ref);

    // Commits and HEAD (gitservicecommits.cpp).
    QCoro::Task<GitResult<void>> stageAndCommit(QString title, QString message, QString worktree,
                                                std::stop_token cancellation = {}) override;
    // Environment fallbacks for the identity fields git cannot resolve by itself.
    QCoro::Task<GitResult<GitEnvironmentOverrides>> commitIdentityOverrides(QString worktree,
                                                                            std::stop_token cancellation = {});
    QCoro::Task<QString> headBranchName(QString worktree, std::stop_token cancellation = {}) override;
    QCoro::Task<std::optional<QString>> headCommitSHA(QString worktree,
                                                      std::stop_token cancellation = {}) override;

    // Status and diffs (gitservicestatus.cpp).
    QCoro::Task<GitResult<GitChangeSummary>> diffSummary(QString worktree,
                                                         std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<GitText>> diffDescription(QString worktree,
                                                    std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<GitText>> branchDiffDescription(QString base, QString worktree,
                                                          std::stop_token cancellation = {}) override;
    QCoro::Task<QStringList> listFiles(QString worktree, std::stop_token cancellation = {}) override;
    // Undoes git's C-style quoting of a path ("\303\251" and the like); other text unchanged.
    static QString decodeQuotedGitPath(const QString &text);

    // Merges and verification (gitservicemerges.cpp).
    QCoro::Task<BranchMergeResult> mergeBranch(QString branch, QString target, QString worktree,
                                               std::stop_token cancellation = {}) override;
    QCoro::Task<bool> hasUnmergedCommits(QString branch, QString against, QString worktree,
                                         std::stop_token cancellation = {}) override;
    QCoro::Task<BranchDiffstat> branchDiffstat(QString branch, QString against, QString worktree,
                                               std::stop_token cancellation = {}) override;
    QCoro::Task<bool> fastForwardBranch(QString branch, QString target, QString worktree,
                                        std::stop_token cancellation = {}) override;
    QCoro::Task<bool> branchHasChanges(QString base, QString worktree,
                                       std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<bool>> verifyWorkingTreeIsClean(QString worktree,
                                                          std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<bool>> verifyHasUnpushedCommits(QString worktree,
                                                          std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<bool>> verifyIsMergedIntoBaseBranch(QString base, QString worktree,
                                                              std::stop_token cancellation = {}) override;
    QCoro::Task<std::optional<QString>> upstreamCommitSHA(QString worktree,
                                                          std::stop_token cancellation = {}) override;

private:
    QCoro::Task<GitRunResult> run(QStringList arguments, QString directory,
                                  std::stop_token cancellation);
    QCoro::Task<GitResult<GitText>> addWorktree(QString repository, QString branch, QString baseBranch,
                                                QString worktreePath, bool checkoutExistingBranch,
                                                std::optional<QString> containingFolder,
                                                std::stop_token cancellation);
    QCoro::Task<std::optional<QString>> uniqueRemoteBranchReference(QString name, QString repository,
                                                                    std::stop_token cancellation);
    QCoro::Task<void> rollBackFailedWorktree(QString worktreePath, std::optional<QString> createdBranch,
                                             QString repository);
    QCoro::Task<bool> forceDeleteBrokenWorktree(Worktree worktree, QString repository,
                                                std::stop_token cancellation);
    QCoro::Task<bool> isLockedWorktree(QString path, QString repository, std::stop_token cancellation);
    QCoro::Task<std::expected<GitConfiguredCommitIdentity, GitCommandError>>
    configuredCommitIdentity(QString worktree, std::stop_token cancellation);
    QCoro::Task<GitResult<GitCommitIdentity>> savedCommitIdentity();
    QCoro::Task<GitResult<bool>> mergeInProgress(QString worktree, std::stop_token cancellation);
    QCoro::Task<QStringList> conflictingPaths(QString worktree, std::stop_token cancellation);
    QCoro::Task<BranchDiffstat> diffstat(QString range, QString worktree, std::stop_token cancellation);
    QCoro::Task<bool> hasTreeDifference(QString candidate, QString worktree,
                                        std::stop_token cancellation);
    struct BaseProbe
    {
        QString candidate;
        QString countOutput;
    };
    QCoro::Task<std::optional<BaseProbe>> probeBaseCandidates(QString base, QString worktree,
                                                              std::stop_token cancellation);

    const std::shared_ptr<GitEnvironmentCommandExecuting> m_commandExecutor;
    const std::shared_ptr<GitCredentialContextProviding> m_credentialContextProvider;
    const std::shared_ptr<GitCommitIdentityProviding> m_identityProvider;
};

} // namespace kestrune
