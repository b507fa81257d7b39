#pragma once

#include <QString>

namespace kestrune {

// The error of the git service's operations, with its user-facing sentence. Equality compares
// the case and every payload field.
struct GitError
{
    enum class Kind {
        worktreeCreationFailed,
        invalidBranchName,
        baseBranchNotFound,
        branchAlreadyExists,
        worktreeRemovalFailed,
        branchDeletionFailed,
        stagingFailed,
        commitFailed,
        pullFailed,
        pushFailed,
        fetchFailed,
        initFailed,
        remoteAddFailed,
        cloneFailed,
        cloneDestinationExists,
        cloneCleanupFailed,
        pullRequestFailed,
        statusCheckFailed,
        notAGitRepository,
        commitIdentityMissing,
        noRemoteConfigured,
        nothingToPush,
        cloneCancelled,
    };

    Kind kind = Kind::notAGitRepository;
    QString branch;     // invalidBranchName, baseBranchNotFound, branchAlreadyExists, branchDeletionFailed
    QString diagnostic; // the cases that carry git's words
    QString path;       // cloneDestinationExists, cloneCleanupFailed
    qint32 exitCode = 0; // cloneFailed

    static GitError worktreeCreationFailed(const QString &diagnostic);
    static GitError invalidBranchName(const QString &branch);
    static GitError baseBranchNotFound(const QString &branch);
    static GitError branchAlreadyExists(const QString &branch);
    static GitError worktreeRemovalFailed(const QString &diagnostic);
    static GitError branchDeletionFailed(const QString &branch, const QString &diagnostic);
    static GitError stagingFailed(const QString &diagnostic);
    static GitError commitFailed(const QString &diagnostic);
    static GitError pullFailed(const QString &diagnostic);
    static GitError pushFailed(const QString &diagnostic);
    static GitError fetchFailed(const QString &diagnostic);
    static GitError initFailed(const QString &diagnostic);
    static GitError remoteAddFailed(const QString &diagnostic);
    static GitError cloneFailed(qint32 exitCode, const QString &diagnostic);
    static GitError cloneDestinationExists(const QString &path);
    static GitError cloneCleanupFailed(const QString &path);
    static GitError pullRequestFailed(const QString &diagnostic);
    static GitError statusCheckFailed(const QString &diagnostic);
    static GitError notAGitRepository();
    static GitError commitIdentityMissing();
    static GitError noRemoteConfigured();
    static GitError nothingToPush();
    static GitError cloneCancelled();

    QString message() const;

    bool operator==(const GitError &) const = default;
};

} // namespace kestrune
