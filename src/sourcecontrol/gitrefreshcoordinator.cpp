#include "sourcecontrol/gitrefreshcoordinator.h"

#include "core/kestrunelogger.h"
#include "core/userpathredaction.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>

namespace kestrune {

namespace {

QString standardizedPath(const QString &path)
{
    return QUrl::fromLocalFile(path).adjusted(QUrl::NormalizePathSegments).toLocalFile();
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QCoro::Task<void> awaitPrevious(std::optional<QFuture<void>> previous)
{
    if (previous)
        co_await *previous;
}

QCoro::Task<void> runRefreshUnit(std::optional<QFuture<void>> previous,
                                 std::shared_ptr<QPromise<GitRefreshResult>> promise,
                                 QString worktreePath, bool fetch, bool requireFetch,
                                 GitChangeRefreshing gitService)
{
    co_await awaitPrevious(std::move(previous));
    const QString path = redactingUserPath(worktreePath);
    KestruneLogger::git().debug([&]() -> QString {
        return QStringLiteral("gitRefresh begin path=") + path + QStringLiteral(" fetch=") + flag(fetch);
    });
    const GitRefreshResult result =
        co_await GitRefreshCoordinator::runRefresh(worktreePath, fetch, requireFetch, gitService);
    KestruneLogger::git().debug([&]() -> QString {
        return QStringLiteral("gitRefresh end path=") + path + QStringLiteral(" fetch=") + flag(fetch);
    });
    promise->addResult(result);
    promise->finish();
}

QCoro::Task<void> runOperationUnit(std::optional<QFuture<void>> previous,
                                   std::shared_ptr<QPromise<GitResult<void>>> promise,
                                   QString category, QString label,
                                   GitRefreshCoordinator::Operation operation,
                                   std::stop_token cancellation)
{
    co_await awaitPrevious(std::move(previous));
    GitResult<void> result;
    if (cancellation.stop_requested()) {
        result = std::unexpected(GitServiceError(GitCommandError::cancelled()));
    } else {
        KestruneLogger::git().notice(category + QStringLiteral(" begin label=") + label);
        result = co_await operation(cancellation);
        if (result)
            KestruneLogger::git().notice(category + QStringLiteral(" end label=") + label);
    }
    promise->addResult(result);
    promise->finish();
}

} // namespace

GitRefreshCoordinator::GitRefreshCoordinator(QObject *parent) : QObject(parent) {}

std::optional<QFuture<void>> GitRefreshCoordinator::exchangeTail(QFuture<void> unitEnd)
{
    std::optional<QFuture<void>> previous = std::move(m_tail);
    m_tail = std::move(unitEnd);
    return previous;
}

QFuture<GitRefreshResult> GitRefreshCoordinator::enqueueRefresh(QString worktreePath, bool fetch,
                                                                bool requireFetch,
                                                                GitChangeRefreshing gitService)
{
    auto promise = std::make_shared<QPromise<GitRefreshResult>>();
    promise->start();
    QFuture<GitRefreshResult> future = promise->future();
    std::optional<QFuture<void>> previous = exchangeTail(QFuture<void>(future));
    runRefreshUnit(std::move(previous), promise, std::move(worktreePath), fetch, requireFetch,
                   std::move(gitService));
    return future;
}

QCoro::Task<GitRefreshResult> GitRefreshCoordinator::refresh(QString worktreePath, bool fetch,
                                                             bool requireFetch,
                                                             GitChangeRefreshing gitService)
{
    const RefreshKey key{standardizedPath(worktreePath), fetch, requireFetch};
    if (const auto running = m_refreshTasksByKey.constFind(key);
        running != m_refreshTasksByKey.constEnd()) {
        const QFuture<GitRefreshResult> joined = *running;
        KestruneLogger::git().debug([&]() -> QString {
            return QStringLiteral("gitRefresh join path=") + redactingUserPath(worktreePath)
                   + QStringLiteral(" fetch=") + flag(fetch);
        });
        co_return co_await joined;
    }
    const QFuture<GitRefreshResult> future =
        enqueueRefresh(worktreePath, fetch, requireFetch, std::move(gitService));
    m_refreshTasksByKey.insert(key, future);
    const QPointer<GitRefreshCoordinator> self(this);
    GitRefreshResult result = co_await future;
    if (self)
        self->m_refreshTasksByKey.remove(key);
    co_return result;
}

QCoro::Task<GitResult<void>> GitRefreshCoordinator::runRemoteOperation(QString label,
                                                                       Operation operation,
                                                                       std::stop_token cancellation)
{
    return runQueuedOperation(QStringLiteral("gitRemoteOperation"), std::move(label),
                              std::move(operation), std::move(cancellation));
}

QCoro::Task<GitResult<void>> GitRefreshCoordinator::runMutationOperation(QString label,
                                                                         Operation operation)
{
    return runQueuedOperation(QStringLiteral("gitMutationOperation"), std::move(label),
                              std::move(operation), std::stop_token());
}

QCoro::Task<GitResult<void>> GitRefreshCoordinator::runQueuedOperation(QString category,
                                                                       QString label,
                                                                       Operation operation,
                                                                       std::stop_token cancellation)
{
    auto promise = std::make_shared<QPromise<GitResult<void>>>();
    promise->start();
    const QFuture<GitResult<void>> future = promise->future();
    std::optional<QFuture<void>> previous = exchangeTail(QFuture<void>(future));
    runOperationUnit(std::move(previous), promise, std::move(category), std::move(label),
                     std::move(operation), std::move(cancellation));
    co_return co_await future;
}

QCoro::Task<GitRefreshResult> GitRefreshCoordinator::runRefresh(QString worktreePath, bool fetch,
                                                                bool requireFetch,
                                                                GitChangeRefreshing gitService)
{
    FetchOutcome fetched;
    if (fetch) {
        fetched = co_await GitRefreshCoordinator::fetch(worktreePath, gitService.remote);
        if (requireFetch && fetched.description)
            co_return GitRefreshResult{std::nullopt, fetched.description, fetched.remoteFailure};
    }
    GitRefreshSnapshot snapshot = co_await loadSnapshot(worktreePath, std::move(gitService));
    co_return GitRefreshResult{std::move(snapshot), fetched.description, fetched.remoteFailure};
}

QCoro::Task<GitRefreshCoordinator::FetchOutcome>
GitRefreshCoordinator::fetch(QString worktreePath, std::shared_ptr<GitRemoteSyncing> gitService)
{
    const QString path = redactingUserPath(worktreePath);
    KestruneLogger::git().info(QStringLiteral("gitRefresh fetch begin path=") + path);
    const GitResult<void> fetched = co_await gitService->fetchRemote(worktreePath);
    if (fetched) {
        KestruneLogger::git().info(QStringLiteral("gitRefresh fetch end path=") + path);
        co_return FetchOutcome{};
    }
    const QString description = fetched.error().message();
    KestruneLogger::git().notice(QStringLiteral("gitRefresh fetch failed path=") + path
                                 + QStringLiteral(" error=") + redactingUserPath(description));
    FetchOutcome outcome{description, std::nullopt};
    if (const GitRemoteFailure *failure = fetched.error().remoteFailure())
        outcome.remoteFailure = *failure;
    co_return outcome;
}

QCoro::Task<GitRefreshSnapshot> GitRefreshCoordinator::loadSnapshot(QString worktreePath,
                                                                    GitChangeRefreshing git)
{
    GitRefreshSnapshot snapshot;
    const GitResult<GitChangeSummary> summary = co_await git.workingTree->diffSummary(worktreePath);
    snapshot.summary = summary ? *summary : GitChangeSummary::empty();
    snapshot.aheadBehind = co_await git.remote->aheadBehind(worktreePath);
    snapshot.localCommits = co_await git.remote->localCommits(worktreePath);
    snapshot.remoteCommits = co_await git.remote->remoteCommits(worktreePath);
    const QStringList remotes = co_await git.remote->listRemotes(worktreePath);
    snapshot.hasRemotes = !remotes.isEmpty();
    if (!snapshot.hasRemotes)
        co_return snapshot;
    snapshot.remoteWebURL = co_await git.remote->remoteWebURL(worktreePath);
    snapshot.headBranch = co_await git.branches->headBranchName(worktreePath);
    snapshot.defaultBranch = co_await git.branches->defaultBranchName(worktreePath);
    snapshot.upstreamCommitSHA = co_await git.remote->upstreamCommitSHA(worktreePath);
    snapshot.headCommitSHA = co_await git.remote->headCommitSHA(worktreePath);
    if (!snapshot.headBranch.isEmpty() && snapshot.headBranch != snapshot.defaultBranch)
        snapshot.hasPullRequestChanges =
            co_await git.workingTree->branchHasChanges(snapshot.defaultBranch, worktreePath);
    co_return snapshot;
}

} // namespace kestrune
