#include "backends/codex/codexmodelcatalogcache.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrune {

std::shared_ptr<CodexModelCatalogCache> CodexModelCatalogCache::create()
{
    return std::shared_ptr<CodexModelCatalogCache>(new CodexModelCatalogCache());
}

const std::shared_ptr<CodexModelCatalogCache> &CodexModelCatalogCache::shared()
{
    static const auto *instance = new std::shared_ptr<CodexModelCatalogCache>(create());
    return *instance;
}

std::optional<QList<CodexModelInfo>> CodexModelCatalogCache::cachedModels() const
{
    std::lock_guard lock(m_lock);
    return m_cachedModels;
}

bool CodexModelCatalogCache::lastWarmupFailed() const
{
    std::lock_guard lock(m_lock);
    return m_lastWarmupFailed;
}

void CodexModelCatalogCache::store(QList<CodexModelInfo> models)
{
    {
        std::lock_guard lock(m_lock);
        ++m_generation;
        m_cachedModels = std::move(models);
        m_lastWarmupFailed = false;
        m_warmupTask.reset(); // its result is dropped by the generation test
    }
    Q_EMIT catalogDidChange();
}

void CodexModelCatalogCache::clear()
{
    std::lock_guard lock(m_lock);
    ++m_generation;
    m_cachedModels.reset();
    m_lastWarmupFailed = false;
    m_warmupTask.reset();
}

std::optional<QFuture<void>>
CodexModelCatalogCache::startWarmup(const std::shared_ptr<CodexModelProbing> &probe,
                                    bool retryingAfterFailure)
{
    if (m_cachedModels)
        return std::nullopt;
    if (m_warmupTask)
        return m_warmupTask;
    if (m_lastWarmupFailed && !retryingAfterFailure)
        return std::nullopt;
    const quint64 generation = ++m_generation;
    const std::weak_ptr<CodexModelCatalogCache> weak = weak_from_this();
    // The continuation runs on a pool thread, so it cannot find the lock still held here.
    m_warmupTask = QtConcurrent::run([probe] { return probe->loadModels(); })
                       .then(QtFuture::Launch::Async,
                             [weak, generation](std::optional<QList<CodexModelInfo>> models) {
                                 if (const auto self = weak.lock())
                                     self->finishWarmup(models, generation);
                             });
    return m_warmupTask;
}

void CodexModelCatalogCache::finishWarmup(const std::optional<QList<CodexModelInfo>> &models,
                                          quint64 generation)
{
    bool stored = false;
    {
        std::lock_guard lock(m_lock);
        if (generation != m_generation)
            return; // a store, a clear or a newer probe came first
        if (models && !models->isEmpty())
            m_cachedModels = *models;
        else
            m_cachedModels.reset();
        stored = m_cachedModels.has_value();
        m_lastWarmupFailed = !stored;
        m_warmupTask.reset();
    }
    if (stored)
        Q_EMIT catalogDidChange();
}

std::optional<QFuture<void>> CodexModelCatalogCache::prewarm(std::shared_ptr<CodexModelProbing> probe)
{
    std::lock_guard lock(m_lock);
    return startWarmup(probe, false);
}

QCoro::Task<void> CodexModelCatalogCache::warm(std::shared_ptr<CodexModelProbing> probe,
                                               std::stop_token stop)
{
    std::optional<QFuture<void>> first;
    {
        std::lock_guard lock(m_lock);
        first = startWarmup(probe, true);
    }
    return waitForWarmups(shared_from_this(), std::move(first), std::move(stop));
}

QCoro::Task<void> CodexModelCatalogCache::waitForWarmups(std::shared_ptr<CodexModelCatalogCache> self,
                                                         std::optional<QFuture<void>> first,
                                                         std::stop_token stop)
{
    if (first)
        co_await *first;
    while (!stop.stop_requested()) {
        std::optional<QFuture<void>> running;
        {
            std::lock_guard lock(self->m_lock);
            running = self->m_warmupTask;
        }
        if (!running)
            co_return;
        co_await *running;
    }
}

} // namespace kestrune
