#pragma once

#include "git/gitcommandexecuting.h"
#include "git/gitcommitidentityproviding.h"
#include "git/gitcommitidentityfield.h"
#include "git/gitcredentialcontext.h"
#include "git/gitenvironmentoverrides.h"
#include "git/gitserviceerror.h"
#include "git/gitservicing.h"
#include "git/remote/gitremotecommandrunner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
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
                         public GitRepositoryInitializing,
                         public GitRemotePublishing,
                         public GitCloning,
                         public GitRemoteProbing,
                         public GitRemoteURLReplacing,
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

    // Fetch, pull, push and the commit lists (gitservicesync.cpp).
    QCoro::Task<GitResult<void>> fetchRemote(QString worktree,
                                             std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> pullChanges(QString worktree, bool fastForwardOnly,
                                             std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> pushChanges(QString worktree,
                                             std::stop_token cancellation = {}) override;
    QCoro::Task<GitAheadBehind> aheadBehind(QString worktree,
                                            std::stop_token cancellation = {}) override;
    QCoro::Task<QList<GitLocalCommit>> localCommits(QString worktree,
                                                    std::stop_token cancellation = {}) override;
    QCoro::Task<QList<GitLocalCommit>> remoteCommits(QString worktree,
                                                     std::stop_token cancellation = {}) override;
    // Commits of `git log -z` in the service's field format (hash, subject, body, author date,
    // name, e-mail, separated by U+001E), in git's order.
    static QList<GitLocalCommit>
    parseGitLogOutput(const QString &output,
                      const std::function<bool(const QString &)> &isPushed);

    // Remotes, new repositories and publishing (gitservicepublishing.cpp).
    QCoro::Task<QStringList> listRemotes(QString worktree,
                                         std::stop_token cancellation = {}) override;
    QCoro::Task<std::optional<QUrl>> remoteWebURL(QString worktree,
                                                  std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> initRepository(QString directory,
                                                std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> addRemote(QString name, QString url, QString repository,
                                           std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> pushSettingUpstream(QString remote, QString branch,
                                                     QString worktree,
                                                     std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> replaceRemoteURL(GitRemoteRecoveryTarget target,
                                                  QString repository,
                                                  std::stop_token cancellation = {}) override;

    // Cloning and probing (gitserviceclone.cpp); both run in the temporary folder.
    QCoro::Task<GitResult<void>> cloneRepository(QString remoteURL, QString destination,
                                                 std::stop_token cancellation = {}) override;
    QCoro::Task<GitResult<void>> cloneShallow(QString remoteURL, std::optional<QString> reference,
                                              QString destination,
                                              std::stop_token cancellation = {}) override;
    QCoro::Task<std::optional<QStringList>>
    listRemoteRefs(QString remoteURL, GitRemoteRefKind kind,
                   std::stop_token cancellation = {}) override;

    // The remote steps whose failures are mapped alike.
    enum class RemoteStep { fetch, pull, push, publish };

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

    // Remote choice and failure mapping (gitserviceremotes.cpp).
    static bool isPushableBranch(const QString &branch);
    static std::optional<GitRemoteTransport> firstTransport(const QStringList &urls);
    GitRemoteCommandRunner remoteRunner() const;
    QCoro::Task<QString> defaultRemoteName(QString worktree, std::stop_token cancellation);
    QCoro::Task<QString> upstreamRemoteName(QString worktree, std::stop_token cancellation);
    QCoro::Task<QStringList> configuredValues(QString key, QString worktree,
                                              std::stop_token cancellation);
    QCoro::Task<std::optional<GitRemoteRecoveryTarget>>
    recoveryTarget(QStringList urls, GitRemoteURLSlot slot, QString remote, QString repositoryPath,
                   std::stop_token cancellation);
    // The error of a failed remote command: a classified GitRemoteFailure, else the step's
    // GitError with git's words, credentials masked.
    QCoro::Task<GitServiceError> remoteCommandFailure(GitCommandResult result, RemoteStep step,
                                                      QString remote, QStringList effectiveURLs,
                                                      QString worktree,
                                                      std::stop_token cancellation);
    QCoro::Task<GitResult<QStringList>> remoteConfigValues(QString key, QString repository,
                                                           std::stop_token cancellation);
    QCoro::Task<GitResult<void>> clone(QString remoteURL, QString destination,
                                       QStringList arguments, std::stop_token cancellation);
    QCoro::Task<GitResult<void>> runClone(QStringList arguments, QString effectiveURL,
                                          std::stop_token cancellation);

    const std::shared_ptr<GitEnvironmentCommandExecuting> m_commandExecutor;
    const std::shared_ptr<GitCredentialContextProviding> m_credentialContextProvider;
    const std::shared_ptr<GitCommitIdentityProviding> m_identityProvider;
};

} // namespace kestrune
