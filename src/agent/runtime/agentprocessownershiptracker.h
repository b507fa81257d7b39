#pragma once

#include "agent/runtime/agentprocesssnapshotsampler.h"

#include <QSet>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

class AgentBackgroundProcessMonitor;

// Records, from the shared samples, every process that ever appeared below one agent's root
// process, by identity, so that a stop can reach descendants that were re-parented away from
// the tree and never a process that merely reuses a pid. Identities are only added while
// tracking; exited ones stay. Feeds the background-process monitor, when given, from the same
// samples. Own it through std::shared_ptr (create()); any thread. Lock order: this tracker,
// then the monitor.
class AgentProcessOwnershipTracker
    : public std::enable_shared_from_this<AgentProcessOwnershipTracker>
{
public:
    static std::shared_ptr<AgentProcessOwnershipTracker>
    create(std::shared_ptr<AgentProcessSnapshotSampler> snapshotSampler,
           bool optimizedTrackingEnabled = true,
           std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor = nullptr);

    // Begins tracking the tree under `rootPID`, replacing any tracking in progress.
    void start(qint32 rootPID);
    // Ends tracking and forgets everything.
    void stop();
    // Takes a last sample, ends tracking and returns every identity seen below the root.
    QSet<AgentProcessIdentity> stopAndSnapshot();

private:
    AgentProcessOwnershipTracker(std::shared_ptr<AgentProcessSnapshotSampler> snapshotSampler,
                                 bool optimizedTrackingEnabled,
                                 std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor);

    void handleSample(quint64 generation, const AgentProcessTable &table);
    // The two run with m_lock held.
    void captureOptimized(const AgentProcessTable &table, qint32 rootPID);
    void captureLegacy(const AgentProcessRecords &snapshot, qint32 rootPID);
    QSet<AgentProcessIdentity> endTracking();

    const std::shared_ptr<AgentProcessSnapshotSampler> m_snapshotSampler;
    const bool m_optimizedTrackingEnabled;
    const std::shared_ptr<AgentBackgroundProcessMonitor> m_backgroundMonitor;

    std::mutex m_lock; // guards the fields below
    std::optional<qint32> m_rootPID;
    std::optional<AgentProcessIdentity> m_observedRootIdentity;
    QSet<AgentProcessIdentity> m_owned;
    quint64 m_generation = 0;
    std::unique_ptr<AgentProcessSnapshotSampler::Subscription> m_subscription;
};

} // namespace kestrune
