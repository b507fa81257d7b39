// The worktree lifecycle: creation with rollback, listing, and escalating removal.
#include "git/gitservice.h"

#include "git/gitcommands.h"
#include "git/gitrefname.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <filesystem>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

using GitCommands::endOfOptions;

namespace {

bool entryExists(const QString &path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path.toStdString(), error).type()
        != std::filesystem::file_type::not_found;
}

// The location with symbolic links resolved in its parent only (the last component need not
// exist), so two spellings of one folder compare equal.
QString comparableLocation(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(path));
    const QString parent = info.dir().path();
    const QString resolved = QFileInfo(parent).canonicalFilePath();
    return (resolved.isEmpty() ? parent : resolved) + u'/' + info.fileName();
}

bool isSameLocation(const QString &a, const QString &b)
{
    return comparableLocation(a) == comparableLocation(b);
}

// A feature name placed under a base folder must stay a relative path below it.
bool staysUnder(const QString &base, const QString &featureName)
{
    if (featureName.isEmpty() || QDir::isAbsolutePath(featureName))
        return false;
    for (const QString &component : featureName.split(u'/')) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
    }
    const QString cleanBase = QDir::cleanPath(base);
    return QDir::cleanPath(cleanBase + u'/' + featureName).startsWith(cleanBase + u'/');
}

GitServiceError failure(GitError error)
{
    return GitServiceError{std::move(error)};
}

} // namespace

QString GitService::calculateWorktreePath(const QString &repository, const QString &featureName) const
{
    const QFileInfo info(QDir::cleanPath(repository));
    return info.dir().path() + u'/' + info.fileName() + u".worktrees/"_s + featureName;
}

QString GitService::calculateWorktreePath(const QString &repository, const QString &featureName,
                                          const std::optional<QString> &base) const
{
    if (base)
        return QDir::cleanPath(*base) + u'/' + featureName;
    return calculateWorktreePath(repository, featureName);
}

QCoro::Task<GitResult<GitText>> GitService::createWorktree(QString repository, QString featureName,
                                                           QString baseBranch, std::stop_token cancellation)
{
    return createWorktree(std::move(repository), std::move(featureName), std::move(baseBranch), std::nullopt,
                          false, std::move(cancellation));
}

QCoro::Task<GitResult<GitText>> GitService::createWorktree(QString repository, QString featureName,
                                                           QString baseBranch, std::optional<QString> base,
                                                           bool checkoutExistingBranch,
                                                           std::stop_token cancellation)
{
    const QString path = calculateWorktreePath(repository, featureName, base);
    const QString folder = base ? *base : calculateWorktreePath(repository, QString());
    return addWorktree(std::move(repository), std::move(featureName), std::move(baseBranch), path,
                       checkoutExistingBranch, folder, std::move(cancellation));
}

QCoro::Task<GitResult<GitText>> GitService::createWorktreeAtPath(QString repository, QString branch,
                                                                 QString baseBranch, QString worktreePath,
                                                                 bool attachToExistingBranch,
                                                                 std::stop_token cancellation)
{
    return addWorktree(std::move(repository), std::move(branch), std::move(baseBranch), std::move(worktreePath),
                       attachToExistingBranch, std::nullopt, std::move(cancellation));
}

QCoro::Task<bool> GitService::branchExists(QString name, QString repository, std::stop_token cancellation)
{
    const QStringList showRef{u"show-ref"_s, u"--verify"_s, u"--quiet"_s, u"refs/heads/"_s + name};
    const GitRunResult result = co_await run(showRef, repository, cancellation);
    co_return result && result->exitCode == 0;
}

QCoro::Task<std::optional<QString>> GitService::uniqueRemoteBranchReference(QString name, QString repository,
                                                                            std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::remoteBranchRefs(), repository, cancellation);
    if (!result || result->exitCode != 0)
        co_return std::nullopt;
    QSet<QString> matches;
    for (const QString &line : result->stdout.split(u'\n', Qt::SkipEmptyParts)) {
        const auto remote = remoteBranchReference(line.trimmed());
        if (remote && remote->branchName == name)
            matches.insert(remote->shortName);
    }
    if (matches.size() != 1)
        co_return std::nullopt;
    co_return *matches.cbegin();
}

QCoro::Task<GitResult<GitText>> GitService::addWorktree(QString repository, QString branch, QString baseBranch,
                                                        QString worktreePath, bool checkoutExistingBranch,
                                                        std::optional<QString> containingFolder,
                                                        std::stop_token cancellation)
{
    if (!entryExists(repository + u"/.git"_s))
        co_return std::unexpected(failure(GitError::notAGitRepository()));
    // A feature name becomes a path below the folder: never one that leaves it.
    if (containingFolder && !staysUnder(*containingFolder, branch))
        co_return std::unexpected(failure(GitError::invalidBranchName(branch)));
    // Names reach git where it parses options; refuse them before any folder is made.
    if (!GitRefName::isSafe(branch))
        co_return std::unexpected(failure(GitError::invalidBranchName(branch)));
    if (!GitRefName::isSafe(baseBranch))
        co_return std::unexpected(failure(GitError::invalidBranchName(baseBranch)));

    const QString parent = QFileInfo(worktreePath).dir().path();
    if (!QFileInfo::exists(parent)) {
        std::error_code error;
        std::filesystem::create_directories(parent.toStdString(), error);
        if (error)
            co_return std::unexpected(GitServiceError{FileSystemError::fromErrorCode(parent, error)});
    }
    if (entryExists(worktreePath))
        co_return std::unexpected(failure(GitError::worktreeCreationFailed(u"Worktree path already exists."_s)));

    QStringList arguments = GitCommands::addWorktree(worktreePath, branch, baseBranch);
    std::optional<QString> createdBranch = branch;
    if (checkoutExistingBranch) {
        if (co_await branchExists(branch, repository, cancellation)) {
            arguments = {u"worktree"_s, u"add"_s, endOfOptions, worktreePath, branch};
            createdBranch.reset();
        } else if (const auto remote = co_await uniqueRemoteBranchReference(branch, repository, cancellation)) {
            arguments = GitCommands::addWorktree(worktreePath, branch, *remote);
        }
    }

    const GitRunResult added = co_await run(arguments, repository, cancellation);
    if (!added)
        co_return std::unexpected(GitServiceError{added.error()});
    if (added->exitCode == 0)
        co_return GitText{worktreePath};

    const QString standardError = added->stderr;
    if (entryExists(worktreePath)) {
        co_await rollBackFailedWorktree(worktreePath, createdBranch, repository);
        co_return std::unexpected(failure(GitError::worktreeCreationFailed(standardError)));
    }
    const QString lowered = standardError.toLower();
    if (lowered.contains(u"already exists") || lowered.contains(u"already checked out"))
        co_return std::unexpected(failure(GitError::branchAlreadyExists(branch)));
    if (const auto parsed = parseWorktreeError(standardError, branch, baseBranch))
        co_return std::unexpected(failure(*parsed));
    co_return std::unexpected(failure(GitError::worktreeCreationFailed(standardError)));
}

std::optional<GitError> GitService::parseWorktreeError(const QString &standardError, const QString &featureName,
                                                       const QString &baseBranch)
{
    const QString lowered = standardError.toLower();
    if (lowered.contains(u"not a valid branch name"))
        return GitError::invalidBranchName(featureName);
    if ((lowered.contains(u"invalid reference") || lowered.contains(u"not a valid object name"))
        && lowered.contains(baseBranch.toLower()))
        return GitError::baseBranchNotFound(baseBranch);
    return std::nullopt;
}

QCoro::Task<void> GitService::rollBackFailedWorktree(QString worktreePath, std::optional<QString> createdBranch,
                                                     QString repository)
{
    // Runs to the end even when the caller stopped, so no half-made worktree stays behind.
    const QStringList removeWorktree{u"worktree"_s, u"remove"_s, u"--force"_s, worktreePath};
    co_await run(removeWorktree, repository, {});
    if (createdBranch) {
        const QStringList deleteBranch{u"branch"_s, u"-D"_s, endOfOptions, *createdBranch};
        co_await run(deleteBranch, repository, {});
    }
}

QList<Worktree> GitService::parseWorktreeList(const QString &porcelain)
{
    QList<Worktree> worktrees;
    std::optional<QString> pendingPath;
    std::optional<QString> pendingBranch;
    const auto flush = [&] {
        if (pendingPath)
            worktrees.append(Worktree{*pendingPath, pendingBranch.value_or(u"detached"_s), worktrees.isEmpty()});
    };
    for (const QString &line : porcelain.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"worktree ")) {
            flush();
            pendingPath = line.sliced(9);
            pendingBranch.reset();
        } else if (line.startsWith(u"branch ")) {
            pendingBranch = line.sliced(7).remove(u"refs/heads/"_s);
        } else if (line.startsWith(u"detached")) {
            pendingBranch = u"detached"_s;
        }
    }
    flush();
    return worktrees;
}

QCoro::Task<GitResult<QList<Worktree>>> GitService::listWorktrees(QString repository, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::listWorktrees(), repository, cancellation);
    if (!result)
        co_return std::unexpected(GitServiceError{result.error()});
    if (result->exitCode != 0)
        co_return std::unexpected(failure(GitError::notAGitRepository()));
    co_return parseWorktreeList(result->stdout);
}

QCoro::Task<std::optional<QString>> GitService::mainWorktreeRoot(QString repository, std::stop_token cancellation)
{
    const GitResult<QList<Worktree>> worktrees = co_await listWorktrees(repository, cancellation);
    if (!worktrees || worktrees->isEmpty())
        co_return std::nullopt;
    co_return QDir::cleanPath(worktrees->first().path);
}

QCoro::Task<GitResult<void>> GitService::removeWorktree(QString repository, Worktree worktree, bool deleteBranch,
                                                        std::stop_token cancellation)
{
    if (!entryExists(repository + u"/.git"_s))
        co_return std::unexpected(failure(GitError::notAGitRepository()));
    const QStringList remove{u"worktree"_s, u"remove"_s, u"--force"_s, worktree.path};
    const GitRunResult removed = co_await run(remove,
                                              repository, cancellation);
    if (!removed)
        co_return std::unexpected(GitServiceError{removed.error()});
    if (removed->exitCode != 0) {
        const QStringList removeTwice{u"worktree"_s, u"remove"_s, u"--force"_s, u"--force"_s, worktree.path};
        const GitRunResult forced = co_await run(removeTwice, repository, cancellation);
        if (!forced)
            co_return std::unexpected(GitServiceError{forced.error()});
        if (forced->exitCode != 0 && !co_await forceDeleteBrokenWorktree(worktree, repository, cancellation))
            co_return std::unexpected(failure(GitError::worktreeRemovalFailed(forced->stderr)));
    }
    if (!deleteBranch || worktree.branch == u"detached")
        co_return {};
    const QStringList deleteArguments{u"branch"_s, u"-D"_s, endOfOptions, worktree.branch};
    const GitRunResult deleted = co_await run(deleteArguments, repository,
                                              cancellation);
    if (!deleted)
        co_return std::unexpected(GitServiceError{deleted.error()});
    if (deleted->exitCode != 0)
        co_return std::unexpected(failure(GitError::branchDeletionFailed(worktree.branch, deleted->stderr)));
    co_return {};
}

QCoro::Task<bool> GitService::isLockedWorktree(QString path, QString repository, std::stop_token cancellation)
{
    const GitRunResult result = co_await run(GitCommands::listWorktrees(), repository, cancellation);
    if (!result || result->exitCode != 0)
        co_return false;
    for (const QString &block : result->stdout.split(u"\n\n"_s)) {
        const QStringList lines = block.split(u'\n', Qt::SkipEmptyParts);
        if (lines.isEmpty() || !lines.first().startsWith(u"worktree ")
            || !isSameLocation(lines.first().sliced(9), path))
            continue;
        for (const QString &line : lines) {
            if (line == u"locked" || line.startsWith(u"locked "))
                co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> GitService::forceDeleteBrokenWorktree(Worktree worktree, QString repository,
                                                        std::stop_token cancellation)
{
    if (worktree.isMain)
        co_return false;
    const GitResult<QList<Worktree>> listed = co_await listWorktrees(repository, cancellation);
    if (!listed)
        co_return false;
    std::optional<QString> registered;
    for (qsizetype i = 1; i < listed->size() && !registered; ++i) {
        if (isSameLocation(listed->at(i).path, worktree.path))
            registered = listed->at(i).path;
    }
    if (!registered || entryExists(*registered + u"/.git"_s))
        co_return false;

    const QString path = *registered;
    const QFileInfo info(path);
    const QString setAside = info.dir().path() + u"/."_s + info.fileName() + u".kestrune-deleting-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    bool moved = false;
    if (entryExists(path)) {
        std::error_code error;
        std::filesystem::rename(path.toStdString(), setAside.toStdString(), error);
        if (error)
            co_return false;
        moved = true;
    }
    const bool locked = co_await isLockedWorktree(path, repository, cancellation);
    if (locked) {
        const QStringList unlock{u"worktree"_s, u"unlock"_s, path};
        co_await run(unlock, repository, cancellation);
    }

    bool gone = false;
    const GitRunResult pruned = co_await run(GitCommands::pruneWorktrees(), repository, cancellation);
    if (pruned && pruned->exitCode == 0) {
        const GitResult<QList<Worktree>> after = co_await listWorktrees(repository, cancellation);
        gone = after && std::ranges::none_of(*after, [&](const Worktree &entry) {
            return isSameLocation(entry.path, path);
        });
    }
    if (gone) {
        if (moved) {
            std::error_code ignored;
            std::filesystem::remove_all(setAside.toStdString(), ignored);
        }
        co_return true;
    }
    if (moved) {
        std::error_code ignored;
        std::filesystem::rename(setAside.toStdString(), path.toStdString(), ignored);
    }
    if (locked) {
        const QStringList lock{u"worktree"_s, u"lock"_s, path};
        co_await run(lock, repository, {});
    }
    co_return false;
}

} // namespace kestrune
