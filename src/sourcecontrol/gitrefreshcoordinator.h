#pragma once

#include "git/gitserviceerror.h"
#include "sourcecontrol/gitrefreshsnapshot.h"
#include "sourcecontrol/gitworktreetarget.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace kestrune {

// The gate through which the application reads worktrees' git state and runs the git work that
// reaches remotes or changes repositories. Every unit it is given (refresh, remote operation,
// mutation) runs strictly after the one appended before it, whatever worktree it concerns; a
// refresh identical to one queued or running (same standardised folder, same two flags) joins
// it and gets the same result.
//
// Lives on its owner's thread: its state is touched only there, and its units run there as
// coroutines of their own (git runs in child processes), so a caller that goes away never stops
// a unit that has begun.
class GitRefreshCoordinator final : public QObject
{
public:
    // An operation given a stop token; mutations get a token that never stops.
    using Operation = std::function<QCoro::Task<GitResult<void>>(std::stop_token)>;

    struct FetchOutcome
    {
        std::optional<QString> description;
        std::optional<GitRemoteFailure> remoteFailure;
    };

    explicit GitRefreshCoordinator(QObject *parent = nullptr);

    // Never fails and is never cut short.
    QCoro::Task<GitRefreshResult> refresh(QString worktreePath, bool fetch, bool requireFetch,
                                          GitChangeRefreshing gitService);
    // A stop of `cancellation` before the unit's turn ends it with the cancellation error
    // without running the operation; during it, the operation receives the stop.
    QCoro::Task<GitResult<void>> runRemoteOperation(QString label, Operation operation,
                                                    std::stop_token cancellation = {});
    // Runs to its end whatever happens to its caller.
    QCoro::Task<GitResult<void>> runMutationOperation(QString label, Operation operation);

    // One refresh, outside the chain.
    static QCoro::Task<GitRefreshResult> runRefresh(QString worktreePath, bool fetch,
                                                    bool requireFetch,
                                                    GitChangeRefreshing gitService);
    static QCoro::Task<FetchOutcome> fetch(QString worktreePath,
                                           std::shared_ptr<GitRemoteSyncing> gitService);
    // The readings one after another; never in parallel.
    static QCoro::Task<GitRefreshSnapshot> loadSnapshot(QString worktreePath,
                                                        GitChangeRefreshing gitService);

private:
    struct RefreshKey
    {
        QString worktreePath;
        bool fetch = false;
        bool requireFetch = false;

        bool operator==(const RefreshKey &) const = default;
    };
    friend size_t qHash(const RefreshKey &key, size_t seed)
    {
        return qHashMulti(seed, key.worktreePath, key.fetch, key.requireFetch);
    }

    QFuture<GitRefreshResult> enqueueRefresh(QString worktreePath, bool fetch, bool requireFetch,
                                             GitChangeRefreshing gitService);
    QCoro::Task<GitResult<void>> runQueuedOperation(QString category, QString label,
                                                    Operation operation,
                                                    std::stop_token cancellation);
    // Hands back the end of the unit appended last, and makes `unitEnd` the new one.
    std::optional<QFuture<void>> exchangeTail(QFuture<void> unitEnd);

    std::optional<QFuture<void>> m_tail;
    QHash<RefreshKey, QFuture<GitRefreshResult>> m_refreshTasksByKey;
};

} // namespace kestrune
