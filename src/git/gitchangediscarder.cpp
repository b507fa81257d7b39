#include "git/gitchangediscarder.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace kestrune {

namespace {

using Step = GitChangeDiscardFailure::Step;

struct Outcome
{
    bool cancelled = false;
    std::optional<GitChangeDiscardFailure> failure;
};

QCoro::Task<Outcome> gitStep(std::shared_ptr<GitCommandExecuting> executor, QStringList arguments,
                             QString worktree, GitFileChange change, QString path, Step step,
                             std::stop_token cancellation)
{
    const GitRunResult result = co_await executor->run(arguments, worktree, cancellation);
    if (!result && result.error().isCancellation())
        co_return Outcome{true, std::nullopt};
    if (!result)
        co_return Outcome{false, GitChangeDiscardFailure{change, path, step, result.error().description(), std::nullopt}};
    if (cancellation.stop_requested())
        co_return Outcome{true, std::nullopt};
    if (result->exitCode != 0) {
        co_return Outcome{false, GitChangeDiscardFailure{change, path, step, GitChangeDiscarder::diagnostic(*result),
                                                         result->exitCode}};
    }
    co_return Outcome{};
}

Outcome removeWorkingCopy(GitDiscardFileSystem &fileSystem, const GitFileChange &change, const QString &path,
                          const QString &worktree, const std::stop_token &cancellation)
{
    if (cancellation.stop_requested())
        return Outcome{true, std::nullopt};
    const QString root = QDir::cleanPath(worktree);
    const QString location = QDir::cleanPath(root + u'/' + path);
    // Only ever below the worktree: a path from elsewhere must not delete outside it.
    if (!location.startsWith(root + u'/'))
        return Outcome{false, GitChangeDiscardFailure{change, path, Step::removeWorkingCopy,
                                                      u"The path is outside the worktree."_s, std::nullopt}};
    const auto removed = fileSystem.removeItem(location);
    if (removed || !fileSystem.fileExists(location))
        return Outcome{};
    return Outcome{false, GitChangeDiscardFailure{change, path, Step::removeWorkingCopy, removed.error(), std::nullopt}};
}

QStringList restore(const QString &path)
{
    return {u"checkout"_s, u"HEAD"_s, u"--"_s, path};
}

QStringList unstage(const QString &path)
{
    return {u"rm"_s, u"--cached"_s, u"--force"_s, u"--"_s, path};
}

} // namespace

GitChangeDiscarder::GitChangeDiscarder(std::shared_ptr<GitCommandExecuting> commandExecutor,
                                       std::shared_ptr<GitDiscardFileSystem> fileSystem)
    : m_commandExecutor(std::move(commandExecutor)), m_fileSystem(std::move(fileSystem))
{
}

QString GitChangeDiscarder::diagnostic(const GitCommandResult &result)
{
    return result.diagnosticMessage(u"Git exited with status "_s + QString::number(result.exitCode) + u"."_s);
}

QCoro::Task<GitDiscardResult> GitChangeDiscarder::discard(QList<GitFileChange> changes, QString worktree,
                                                          std::stop_token cancellation)
{
    using S = GitFileChange::Status;
    const std::shared_ptr<GitCommandExecuting> executor = m_commandExecutor;
    const std::shared_ptr<GitDiscardFileSystem> fileSystem = m_fileSystem;
    GitChangeDiscardReport report;
    for (const GitFileChange &change : changes) {
        if (cancellation.stop_requested())
            co_return std::unexpected(GitCommandError::cancelled());
        const GitFileChangePaths paths = change.paths();
        Outcome outcome;
        switch (change.status) {
        case S::modified:
        case S::deleted:
        case S::unknown:
            outcome = co_await gitStep(executor, restore(change.filePath), worktree, change, change.filePath,
                                       Step::restoreOriginal, cancellation);
            break;
        case S::renamed:
            if (paths.oldPath == paths.newPath) {
                outcome = co_await gitStep(executor, restore(paths.newPath), worktree, change, paths.newPath,
                                           Step::restoreOriginal, cancellation);
                break;
            }
            outcome = co_await gitStep(executor, restore(paths.oldPath), worktree, change, paths.oldPath,
                                       Step::restoreOriginal, cancellation);
            if (outcome.cancelled || outcome.failure)
                break;
            [[fallthrough]];
        case S::added:
        case S::copied:
            outcome = co_await gitStep(executor, unstage(paths.newPath), worktree, change, paths.newPath,
                                       Step::unstageDestination, cancellation);
            if (outcome.cancelled || outcome.failure)
                break;
            [[fallthrough]];
        case S::untracked:
            outcome = removeWorkingCopy(*fileSystem, change, paths.newPath, worktree, cancellation);
            break;
        }
        if (outcome.cancelled)
            co_return std::unexpected(GitCommandError::cancelled());
        if (outcome.failure)
            report.failures.append(*outcome.failure);
        else
            report.discarded.append(change);
    }
    co_return report;
}

} // namespace kestrune
