#pragma once

#include "backends/codex/codexmodelinfo.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace kestrune {

// The process-wide list of models the installed Codex tool reports. At most one probe runs at
// a time (concurrent callers share it), on a pool thread; a probe that found nothing is
// remembered, so opportunistic pre-warming does not repeat it; a result that a store, a clear
// or a newer probe overtook is dropped. catalogDidChange() is emitted, outside the lock, each
// time a new list is stored.
//
// Any thread; one mutex guards the state. Own it through std::shared_ptr (create(), or the
// shared() instance that is never destroyed): running probes hold it weakly.
class CodexModelCatalogCache : public QObject,
                               public std::enable_shared_from_this<CodexModelCatalogCache>
{
    Q_OBJECT

public:
    static std::shared_ptr<CodexModelCatalogCache> create();
    static const std::shared_ptr<CodexModelCatalogCache> &shared();

    std::optional<QList<CodexModelInfo>> cachedModels() const;
    bool lastWarmupFailed() const;

    void store(QList<CodexModelInfo> models);
    void clear();
    // Starts a probe unless a list is cached or the last one failed; the running probe, if any.
    std::optional<QFuture<void>> prewarm(std::shared_ptr<CodexModelProbing> probe);
    // Starts a probe even after a failure, then waits until none runs (or the caller stops).
    QCoro::Task<void> warm(std::shared_ptr<CodexModelProbing> probe, std::stop_token stop = {});

Q_SIGNALS:
    void catalogDidChange();

private:
    CodexModelCatalogCache() = default;

    // With m_lock held.
    std::optional<QFuture<void>> startWarmup(const std::shared_ptr<CodexModelProbing> &probe,
                                             bool retryingAfterFailure);
    void finishWarmup(const std::optional<QList<CodexModelInfo>> &models, quint64 generation);
    static QCoro::Task<void> waitForWarmups(std::shared_ptr<CodexModelCatalogCache> self,
                                            std::optional<QFuture<void>> first,
                                            std::stop_token stop);

    mutable std::mutex m_lock; // guards the fields below
    std::optional<QList<CodexModelInfo>> m_cachedModels;
    std::optional<QFuture<void>> m_warmupTask;
    bool m_lastWarmupFailed = false;
    quint64 m_generation = 0;
};

} // namespace kestrune
