#include "agent/runtime/agentprocessownershiptracker.h"

#include "agent/runtime/agentbackgroundprocessmonitor.h"

namespace kestrune {

AgentProcessOwnershipTracker::AgentProcessOwnershipTracker(
    std::shared_ptr<AgentProcessSnapshotSampler> snapshotSampler, bool optimizedTrackingEnabled,
    std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
    : m_snapshotSampler(std::move(snapshotSampler)),
      m_optimizedTrackingEnabled(optimizedTrackingEnabled),
      m_backgroundMonitor(std::move(backgroundMonitor))
{
}

std::shared_ptr<AgentProcessOwnershipTracker> AgentProcessOwnershipTracker::create(
    std::shared_ptr<AgentProcessSnapshotSampler> snapshotSampler, bool optimizedTrackingEnabled,
    std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
{
    return std::shared_ptr<AgentProcessOwnershipTracker>(new AgentProcessOwnershipTracker(
        std::move(snapshotSampler), optimizedTrackingEnabled, std::move(backgroundMonitor)));
}

void AgentProcessOwnershipTracker::start(qint32 rootPID)
{
    std::unique_ptr<AgentProcessSnapshotSampler::Subscription> old;
    quint64 generation = 0;
    {
        std::lock_guard guard(m_lock);
        old = std::move(m_subscription);
        generation = ++m_generation;
        m_rootPID = rootPID;
        m_observedRootIdentity.reset();
        m_owned.clear();
    }
    if (old)
        old->cancel();
    if (m_backgroundMonitor)
        m_backgroundMonitor->start(rootPID);
    std::unique_ptr<AgentProcessSnapshotSampler::Subscription> subscription =
        m_snapshotSampler->subscribe([weak = weak_from_this(), generation](const auto &table) {
            if (const std::shared_ptr<AgentProcessOwnershipTracker> tracker = weak.lock())
                tracker->handleSample(generation, *table);
        });
    {
        std::lock_guard guard(m_lock);
        if (m_generation == generation) {
            m_subscription = std::move(subscription);
            return;
        }
    }
    subscription->cancel(); // a stop came in between
}

void AgentProcessOwnershipTracker::handleSample(quint64 generation, const AgentProcessTable &table)
{
    std::lock_guard guard(m_lock);
    if (generation != m_generation || !m_rootPID)
        return;
    if (m_backgroundMonitor)
        m_backgroundMonitor->ingest(table);
    if (m_optimizedTrackingEnabled)
        captureOptimized(table, *m_rootPID);
    else
        captureLegacy(table.records(), *m_rootPID);
}

void AgentProcessOwnershipTracker::captureOptimized(const AgentProcessTable &table, qint32 rootPID)
{
    const AgentProcessRecords &records = table.records();
    if (!m_observedRootIdentity && !table.isEmpty()) {
        if (const auto root = records.constFind(rootPID); root != records.constEnd()) {
            m_observedRootIdentity = root->identity;
            m_owned.insert(root->identity);
        }
    }
    if (m_owned.isEmpty())
        return;
    QList<qint32> stack;
    if (m_owned.size() < records.size()) {
        for (const AgentProcessIdentity &identity : std::as_const(m_owned)) {
            if (AgentProcessTable::isAlive(identity, records))
                stack.append(identity.pid);
        }
    } else {
        for (const AgentProcessRecord &record : records) {
            if (m_owned.contains(record.identity))
                stack.append(record.identity.pid);
        }
    }
    while (!stack.isEmpty()) {
        const qint32 pid = stack.takeLast();
        for (const AgentProcessRecord &child : table.childrenOf(pid)) {
            if (m_owned.contains(child.identity))
                continue;
            m_owned.insert(child.identity);
            stack.append(child.identity.pid);
        }
    }
}

void AgentProcessOwnershipTracker::captureLegacy(const AgentProcessRecords &snapshot,
                                                 qint32 rootPID)
{
    const auto isRoot = [rootPID](const AgentProcessIdentity &owned) {
        return owned.pid == rootPID;
    };
    const bool rootOwned = std::any_of(m_owned.cbegin(), m_owned.cend(), isRoot);
    if (!rootOwned) {
        if (const auto root = snapshot.constFind(rootPID); root != snapshot.constEnd())
            m_owned.insert(root->identity);
    }
    QSet<qint32> livePIDs;
    for (const AgentProcessIdentity &identity : std::as_const(m_owned)) {
        if (AgentProcessTable::isAlive(identity, snapshot))
            livePIDs.insert(identity.pid);
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (const AgentProcessRecord &record : snapshot) {
            if (!livePIDs.contains(record.parentPID))
                continue;
            const qsizetype owned = m_owned.size();
            const qsizetype live = livePIDs.size();
            m_owned.insert(record.identity);
            livePIDs.insert(record.identity.pid);
            changed = changed || m_owned.size() != owned || livePIDs.size() != live;
        }
    }
}

QSet<AgentProcessIdentity> AgentProcessOwnershipTracker::endTracking()
{
    std::unique_ptr<AgentProcessSnapshotSampler::Subscription> subscription;
    std::optional<qint32> rootPID;
    QSet<AgentProcessIdentity> owned;
    {
        std::lock_guard guard(m_lock);
        ++m_generation;
        rootPID = std::exchange(m_rootPID, std::nullopt);
        m_observedRootIdentity.reset();
        owned = std::exchange(m_owned, {});
        subscription = std::move(m_subscription);
    }
    if (subscription)
        subscription->cancel();
    if (rootPID && m_backgroundMonitor)
        m_backgroundMonitor->stop(*rootPID);
    return owned;
}

void AgentProcessOwnershipTracker::stop()
{
    endTracking();
}

QSet<AgentProcessIdentity> AgentProcessOwnershipTracker::stopAndSnapshot()
{
    m_snapshotSampler->captureNowIfSubscribed();
    return endTracking();
}

} // namespace kestrune
