#include "git/giterror.h"

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

GitError withDiagnostic(GitError::Kind kind, const QString &diagnostic)
{
    GitError error{kind};
    error.diagnostic = diagnostic;
    return error;
}

GitError withBranch(GitError::Kind kind, const QString &branch)
{
    GitError error{kind};
    error.branch = branch;
    return error;
}

GitError withPath(GitError::Kind kind, const QString &path)
{
    GitError error{kind};
    error.path = path;
    return error;
}

} // namespace

GitError GitError::worktreeCreationFailed(const QString &d) { return withDiagnostic(Kind::worktreeCreationFailed, d); }
GitError GitError::invalidBranchName(const QString &b) { return withBranch(Kind::invalidBranchName, b); }
GitError GitError::baseBranchNotFound(const QString &b) { return withBranch(Kind::baseBranchNotFound, b); }
GitError GitError::branchAlreadyExists(const QString &b) { return withBranch(Kind::branchAlreadyExists, b); }
GitError GitError::worktreeRemovalFailed(const QString &d) { return withDiagnostic(Kind::worktreeRemovalFailed, d); }

GitError GitError::branchDeletionFailed(const QString &branch, const QString &diagnostic)
{
    GitError error = withBranch(Kind::branchDeletionFailed, branch);
    error.diagnostic = diagnostic;
    return error;
}

GitError GitError::stagingFailed(const QString &d) { return withDiagnostic(Kind::stagingFailed, d); }
GitError GitError::commitFailed(const QString &d) { return withDiagnostic(Kind::commitFailed, d); }
GitError GitError::pullFailed(const QString &d) { return withDiagnostic(Kind::pullFailed, d); }
GitError GitError::pushFailed(const QString &d) { return withDiagnostic(Kind::pushFailed, d); }
GitError GitError::fetchFailed(const QString &d) { return withDiagnostic(Kind::fetchFailed, d); }
GitError GitError::initFailed(const QString &d) { return withDiagnostic(Kind::initFailed, d); }
GitError GitError::remoteAddFailed(const QString &d) { return withDiagnostic(Kind::remoteAddFailed, d); }

GitError GitError::cloneFailed(qint32 exitCode, const QString &diagnostic)
{
    GitError error = withDiagnostic(Kind::cloneFailed, diagnostic);
    error.exitCode = exitCode;
    return error;
}

GitError GitError::cloneDestinationExists(const QString &p) { return withPath(Kind::cloneDestinationExists, p); }
GitError GitError::cloneCleanupFailed(const QString &p) { return withPath(Kind::cloneCleanupFailed, p); }
GitError GitError::pullRequestFailed(const QString &d) { return withDiagnostic(Kind::pullRequestFailed, d); }
GitError GitError::statusCheckFailed(const QString &d) { return withDiagnostic(Kind::statusCheckFailed, d); }
GitError GitError::notAGitRepository() { return {Kind::notAGitRepository}; }
GitError GitError::commitIdentityMissing() { return {Kind::commitIdentityMissing}; }
GitError GitError::noRemoteConfigured() { return {Kind::noRemoteConfigured}; }
GitError GitError::nothingToPush() { return {Kind::nothingToPush}; }
GitError GitError::cloneCancelled() { return {Kind::cloneCancelled}; }

QString GitError::message() const
{
    switch (kind) {
    case Kind::worktreeCreationFailed:
        return u"Failed to create worktree: "_s + diagnostic;
    case Kind::invalidBranchName:
        return u"Branch name '"_s + branch + u"' is invalid. Use a valid branch name and try again."_s;
    case Kind::baseBranchNotFound:
        return u"Base branch '"_s + branch
            + u"' was not found. Check your repository branches and try again."_s;
    case Kind::branchAlreadyExists:
        return u"Branch '"_s + branch + u"' already exists"_s;
    case Kind::worktreeRemovalFailed:
        return u"Failed to remove worktree: "_s + diagnostic;
    case Kind::branchDeletionFailed:
        return u"Failed to delete branch '"_s + branch + u"': "_s + diagnostic;
    case Kind::stagingFailed:
        return u"Failed to stage changes: "_s + diagnostic;
    case Kind::commitFailed:
        return u"Failed to commit: "_s + diagnostic;
    case Kind::pullFailed:
    case Kind::pushFailed:
    case Kind::fetchFailed:
        return diagnostic;
    case Kind::initFailed:
        return u"Failed to initialize git repository: "_s + diagnostic;
    case Kind::remoteAddFailed:
        return u"Failed to add remote: "_s + diagnostic;
    case Kind::cloneFailed:
        return diagnostic.isEmpty()
            ? u"Clone failed (exit code "_s + QString::number(exitCode) + u")."_s
            : diagnostic;
    case Kind::cloneDestinationExists:
        return u"Clone destination already exists: "_s + path;
    case Kind::cloneCleanupFailed:
        return u"Clone failed and Kestrune could not remove the destination it created: "_s + path;
    case Kind::pullRequestFailed:
        return diagnostic.isEmpty() ? u"Failed to create pull request."_s : diagnostic;
    case Kind::statusCheckFailed:
        return diagnostic.isEmpty() ? u"Could not verify the working tree's status."_s : diagnostic;
    case Kind::notAGitRepository:
        return u"Not a git repository"_s;
    case Kind::commitIdentityMissing:
        return u"Set your commit name and email in Settings › Workflows › Git before committing."_s;
    case Kind::noRemoteConfigured:
        return u"This repository has no remote configured, so there is nowhere to push. Add a "
               u"remote from the command line (for example, git remote add origin <url>) and "
               u"try again."_s;
    case Kind::nothingToPush:
        return u"There are no commits to push yet. Make a commit first, then push again."_s;
    case Kind::cloneCancelled:
        return u"Clone cancelled."_s;
    }
    return {};
}

} // namespace kestrune
