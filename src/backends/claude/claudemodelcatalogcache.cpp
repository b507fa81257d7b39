#include "backends/claude/claudemodelcatalogcache.h"

#include <QPromise>
#include <QThreadPool>

namespace kestrune {

std::shared_ptr<ClaudeModelCatalogCache> ClaudeModelCatalogCache::create()
{
    return std::shared_ptr<ClaudeModelCatalogCache>(new ClaudeModelCatalogCache());
}

const std::shared_ptr<ClaudeModelCatalogCache> &ClaudeModelCatalogCache::shared()
{
    static const auto *instance = new std::shared_ptr<ClaudeModelCatalogCache>(create());
    return *instance;
}

std::optional<QList<ClaudeCLIModelInfo>> ClaudeModelCatalogCache::cachedModels() const
{
    std::lock_guard lock(m_lock);
    return m_cachedModels;
}

bool ClaudeModelCatalogCache::isWarmupInFlight() const
{
    std::lock_guard lock(m_lock);
    return m_isWarming;
}

std::optional<quint64> ClaudeModelCatalogCache::beginWarmup()
{
    std::lock_guard lock(m_lock);
    if ((m_cachedModels && !m_isStale) || m_isWarming)
        return std::nullopt;
    m_isWarming = true;
    return ++m_generation;
}

void ClaudeModelCatalogCache::finishWarmup(quint64 generation,
                                           std::optional<QList<ClaudeCLIModelInfo>> models)
{
    {
        std::lock_guard lock(m_lock);
        if (m_generation != generation)
            return; // a store or clear came in between
        m_isWarming = false;
        if (!models)
            return;
        m_cachedModels = std::move(models);
        m_isStale = false;
    }
    emit catalogDidChange();
}

void ClaudeModelCatalogCache::prewarm(std::shared_ptr<ClaudeModelProbing> probe)
{
    const std::optional<quint64> generation = beginWarmup();
    if (!generation)
        return;
    QThreadPool::globalInstance()->start(
        [weak = weak_from_this(), probe = std::move(probe), generation = *generation] {
            std::optional<QList<ClaudeCLIModelInfo>> models = probe->loadModels();
            if (const auto self = weak.lock())
                self->finishWarmup(generation, std::move(models));
        });
}

QFuture<void> ClaudeModelCatalogCache::warm(std::shared_ptr<ClaudeModelProbing> probe)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    const std::optional<quint64> generation = beginWarmup();
    if (!generation) {
        promise->finish();
        return future;
    }
    QThreadPool::globalInstance()->start(
        [self = shared_from_this(), probe = std::move(probe), generation = *generation, promise] {
            self->finishWarmup(generation, probe->loadModels());
            promise->finish();
        });
    return future;
}

void ClaudeModelCatalogCache::store(QList<ClaudeCLIModelInfo> models)
{
    {
        std::lock_guard lock(m_lock);
        ++m_generation;
        m_cachedModels = std::move(models);
        m_isWarming = false;
        m_isStale = false;
    }
    emit catalogDidChange();
}

void ClaudeModelCatalogCache::clear()
{
    std::lock_guard lock(m_lock);
    ++m_generation;
    m_isWarming = false;
    m_isStale = true;
}

} // namespace kestrune
