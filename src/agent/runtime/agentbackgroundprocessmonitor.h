#pragma once

#include "agent/runtime/agentprocesstable.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrune {

// How many background work processes of an agent run, and whether they look stuck.
struct AgentBackgroundProcessState
{
    int count = 0;
    bool isStalled = false;

    static AgentBackgroundProcessState none() { return {}; }
    bool operator==(const AgentBackgroundProcessState &) const = default;
};

// Counts the work an agent leaves running beside its turn (build servers, watchers, shell jobs)
// from the samples its ownership tracker hands in, reports it as stalled when it stops changing,
// and stops it on request. It samples nothing itself. Any thread: every member takes the lock;
// the handler is called outside it, on the thread whose call changed the state, and must not
// call back into the tracker.
class AgentBackgroundProcessMonitor
{
public:
    using Clock = std::function<QDateTime()>;
    using CPUTime = std::function<std::optional<quint64>(qint32 pid)>;
    using ExecutableName = std::function<std::optional<QString>(qint32 pid)>;
    using Handler = std::function<void(AgentBackgroundProcessState)>;

    static constexpr std::chrono::seconds defaultStalledAfter{900};
    static constexpr std::chrono::seconds defaultMinimumAge{3};
    static constexpr std::chrono::seconds terminationGrace{3};
    static const QStringList &shellNames();

    AgentBackgroundProcessMonitor(Clock clock, CPUTime cpuTime, ExecutableName executableName,
                                  std::chrono::milliseconds stalledAfter,
                                  bool countsOnlyShellWrappedWork,
                                  std::chrono::milliseconds minimumAge,
                                  const QStringList &ignoredExecutableNamePrefixes,
                                  bool countsOnlyWorkStartedAfterFirstToolCall);
    // The system clock and the process table's CPU times and command names.
    AgentBackgroundProcessMonitor(bool countsOnlyShellWrappedWork,
                                  const QStringList &ignoredExecutableNamePrefixes,
                                  bool countsOnlyWorkStartedAfterFirstToolCall);

    void setHandler(Handler handler);
    AgentBackgroundProcessState currentState() const;

    void start(qint32 rootPID);
    void stop(qint32 ifRoot);
    void ingest(const AgentProcessTable &table);
    // The descendants present now are the turn's own, not background work.
    void captureBaseline();
    void captureBaselineOnce();
    void noteToolCallStarted();
    // SIGTERM to the processes below the current work roots that appeared after the baseline,
    // SIGKILL to those still alive three seconds later.
    void terminateBackgroundProcesses();

private:
    // Applies `change` under the lock and calls the handler outside it if the state changed.
    template<typename Change>
    void mutate(Change change);
    void recompute(const QDateTime &now); // m_lock held
    bool isIgnored(qint32 pid, QHash<qint32, QString> &names) const; // m_lock held
    QString nameOf(qint32 pid, QHash<qint32, QString> &names) const;

    const Clock m_clock;
    const CPUTime m_cpuTime;
    const ExecutableName m_executableName;
    const std::chrono::milliseconds m_stalledAfter;
    const bool m_countsOnlyShellWrappedWork;
    const std::chrono::milliseconds m_minimumAge;
    const bool m_countsOnlyWorkStartedAfterFirstToolCall;
    QStringList m_ignoredExecutableNamePrefixes; // lower-cased

    mutable std::mutex m_lock; // guards everything below
    QSet<qint32> m_stoppableRoots;
    std::optional<qint32> m_rootPID;
    QList<qint32> m_anchors;
    std::optional<AgentProcessIdentity> m_rootIdentity;
    QSet<AgentProcessIdentity> m_descendants;
    QHash<qint32, qint32> m_parentByPID;
    QHash<AgentProcessIdentity, QDateTime> m_firstSeen;
    std::optional<QDateTime> m_firstToolCallAt;
    QSet<AgentProcessIdentity> m_baseline;
    bool m_baselineCaptured = false;
    QSet<AgentProcessIdentity> m_lastLive;
    quint64 m_lastCPUTotal = 0;
    std::optional<QDateTime> m_lastActivity;
    AgentBackgroundProcessState m_state;
    Handler m_handler;
};

} // namespace kestrune
