#include "agent/runtime/agentbackgroundprocessmonitor.h"

#include "agent/runtime/agentprocesstreeterminator.h"
#include "agent/runtime/delayedcall.h"
#include "core/processtable.h"

#include <csignal>

namespace kestrune {

const QStringList &AgentBackgroundProcessMonitor::shellNames()
{
    static const QStringList names{
        QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("dash"), QStringLiteral("ksh"), QStringLiteral("fish"),
        QStringLiteral("csh"), QStringLiteral("tcsh")};
    return names;
}

AgentBackgroundProcessMonitor::AgentBackgroundProcessMonitor(
    Clock clock, CPUTime cpuTime, ExecutableName executableName,
    std::chrono::milliseconds stalledAfter, bool countsOnlyShellWrappedWork,
    std::chrono::milliseconds minimumAge, const QStringList &ignoredExecutableNamePrefixes,
    bool countsOnlyWorkStartedAfterFirstToolCall)
    : m_clock(std::move(clock)), m_cpuTime(std::move(cpuTime)),
      m_executableName(std::move(executableName)), m_stalledAfter(stalledAfter),
      m_countsOnlyShellWrappedWork(countsOnlyShellWrappedWork), m_minimumAge(minimumAge),
      m_countsOnlyWorkStartedAfterFirstToolCall(countsOnlyWorkStartedAfterFirstToolCall)
{
    for (const QString &prefix : ignoredExecutableNamePrefixes)
        m_ignoredExecutableNamePrefixes.append(prefix.toLower());
}

AgentBackgroundProcessMonitor::AgentBackgroundProcessMonitor(
    bool countsOnlyShellWrappedWork, const QStringList &ignoredExecutableNamePrefixes,
    bool countsOnlyWorkStartedAfterFirstToolCall)
    : AgentBackgroundProcessMonitor([] { return QDateTime::currentDateTimeUtc(); },
                                    ProcessTable::cpuTicks, ProcessTable::commandName,
                                    defaultStalledAfter, countsOnlyShellWrappedWork,
                                    defaultMinimumAge, ignoredExecutableNamePrefixes,
                                    countsOnlyWorkStartedAfterFirstToolCall)
{
}

void AgentBackgroundProcessMonitor::setHandler(Handler handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

AgentBackgroundProcessState AgentBackgroundProcessMonitor::currentState() const
{
    std::lock_guard guard(m_lock);
    return m_state;
}

template<typename Change>
void AgentBackgroundProcessMonitor::mutate(Change change)
{
    AgentBackgroundProcessState before;
    AgentBackgroundProcessState after;
    Handler handler;
    {
        std::lock_guard guard(m_lock);
        before = m_state;
        change();
        after = m_state;
        handler = m_handler;
    }
    if (handler && after != before)
        handler(after);
}

void AgentBackgroundProcessMonitor::start(qint32 rootPID)
{
    mutate([&] {
        m_anchors.append(rootPID);
        m_rootPID = rootPID;
        m_rootIdentity.reset();
        m_descendants.clear();
        m_baseline.clear();
        m_lastLive.clear();
        m_firstSeen.clear();
        m_firstToolCallAt.reset();
        m_lastActivity.reset();
        m_baselineCaptured = false;
        m_lastCPUTotal = 0;
        m_state = AgentBackgroundProcessState::none();
    });
}

void AgentBackgroundProcessMonitor::stop(qint32 ifRoot)
{
    mutate([&] {
        m_anchors.removeAll(ifRoot);
        if (!m_rootPID || *m_rootPID != ifRoot)
            return;
        m_rootPID = m_anchors.isEmpty() ? std::nullopt : std::optional(m_anchors.last());
        m_rootIdentity.reset();
        m_baselineCaptured = false;
        m_firstToolCallAt.reset();
        m_descendants.clear();
        m_baseline.clear();
        m_lastLive.clear();
        m_state = AgentBackgroundProcessState::none();
    });
}

void AgentBackgroundProcessMonitor::ingest(const AgentProcessTable &table)
{
    mutate([&] {
        if (!m_rootPID)
            return;
        const AgentProcessRecords &records = table.records();
        const auto root = records.constFind(*m_rootPID);
        if (!m_rootIdentity && root != records.constEnd())
            m_rootIdentity = root->identity;
        if (!m_rootIdentity || root == records.constEnd() || root->identity != *m_rootIdentity) {
            // The root is gone, or another process has its pid.
            m_descendants.clear();
            recompute(m_clock());
            return;
        }
        QSet<AgentProcessIdentity> found;
        QHash<qint32, qint32> parents;
        QList<qint32> stack{*m_rootPID};
        while (!stack.isEmpty()) {
            const qint32 pid = stack.takeLast();
            for (const AgentProcessRecord &child : table.childrenOf(pid)) {
                // Stopped processes and zombies are left out with everything below them.
                if (child.state != AgentProcessRunState::running || found.contains(child.identity))
                    continue;
                found.insert(child.identity);
                parents.insert(child.identity.pid, pid);
                stack.append(child.identity.pid);
            }
        }
        const QDateTime now = m_clock();
        QHash<AgentProcessIdentity, QDateTime> firstSeen;
        for (const AgentProcessIdentity &identity : std::as_const(found))
            firstSeen.insert(identity, m_firstSeen.value(identity, now));
        m_firstSeen = std::move(firstSeen);
        m_descendants = std::move(found);
        m_parentByPID = std::move(parents);
        recompute(m_clock());
    });
}

void AgentBackgroundProcessMonitor::captureBaseline()
{
    mutate([&] {
        if (!m_rootIdentity)
            return;
        m_baseline = m_descendants;
        m_baselineCaptured = true;
        recompute(m_clock());
    });
}

void AgentBackgroundProcessMonitor::captureBaselineOnce()
{
    bool captured = false;
    {
        std::lock_guard guard(m_lock);
        captured = m_baselineCaptured;
    }
    if (!captured)
        captureBaseline();
}

void AgentBackgroundProcessMonitor::noteToolCallStarted()
{
    mutate([&] {
        if (m_firstToolCallAt || !m_rootPID)
            return;
        m_firstToolCallAt = m_clock();
        recompute(m_clock());
    });
}

QString AgentBackgroundProcessMonitor::nameOf(qint32 pid, QHash<qint32, QString> &names) const
{
    const auto cached = names.constFind(pid);
    if (cached != names.constEnd())
        return *cached;
    const QString name = m_executableName(pid).value_or(QString()).toLower();
    names.insert(pid, name);
    return name;
}

bool AgentBackgroundProcessMonitor::isIgnored(qint32 pid, QHash<qint32, QString> &names) const
{
    if (m_ignoredExecutableNamePrefixes.isEmpty())
        return false;
    if (pid == m_rootPID)
        return true;
    // Ignored only when it and every ancestor up to the root carry an ignored name; the bound
    // guards against a parent loop in a damaged sample.
    for (int steps = 0; steps <= m_parentByPID.size(); ++steps) {
        const QString name = nameOf(pid, names);
        const auto startsName = [&](const QString &prefix) { return name.startsWith(prefix); };
        const bool matches = !name.isEmpty()
                             && std::any_of(m_ignoredExecutableNamePrefixes.cbegin(),
                                            m_ignoredExecutableNamePrefixes.cend(), startsName);
        if (!matches)
            return false;
        const auto parent = m_parentByPID.constFind(pid);
        if (parent == m_parentByPID.constEnd() || *parent == m_rootPID)
            return true;
        pid = *parent;
    }
    return true;
}

void AgentBackgroundProcessMonitor::recompute(const QDateTime &now)
{
    QSet<AgentProcessIdentity> candidates;
    if (m_baselineCaptured)
        candidates = m_descendants - m_baseline;
    if (m_countsOnlyWorkStartedAfterFirstToolCall) {
        for (auto it = candidates.begin(); it != candidates.end();) {
            if (m_firstToolCallAt && it->startTime() >= *m_firstToolCallAt)
                ++it;
            else
                it = candidates.erase(it);
        }
    }
    QHash<qint32, QString> names;
    QList<AgentProcessIdentity> counted;
    QSet<qint32> countedPIDs;
    for (const AgentProcessIdentity &identity : std::as_const(candidates)) {
        if (isIgnored(identity.pid, names))
            continue;
        counted.append(identity);
        countedPIDs.insert(identity.pid);
    }
    QSet<AgentProcessIdentity> workRoots;
    for (const AgentProcessIdentity &identity : std::as_const(counted)) {
        if (countedPIDs.contains(m_parentByPID.value(identity.pid, 0)))
            continue;
        if (m_countsOnlyShellWrappedWork && !shellNames().contains(nameOf(identity.pid, names)))
            continue;
        workRoots.insert(identity);
    }
    m_stoppableRoots.clear();
    int live = 0;
    quint64 cpuTotal = 0;
    for (const AgentProcessIdentity &identity : std::as_const(workRoots)) {
        m_stoppableRoots.insert(identity.pid);
        const QDateTime firstSeen = m_firstSeen.value(identity, now);
        if (firstSeen.msecsTo(now) >= m_minimumAge.count())
            ++live;
        cpuTotal += m_cpuTime(identity.pid).value_or(0); // wraps, as unsigned does
    }
    if (workRoots != m_lastLive || cpuTotal != m_lastCPUTotal || !m_lastActivity)
        m_lastActivity = now;
    m_lastLive = workRoots;
    m_lastCPUTotal = cpuTotal;
    const bool stalled = live > 0 && m_lastActivity->msecsTo(now) >= m_stalledAfter.count();
    m_state = {live, stalled};
}

void AgentBackgroundProcessMonitor::terminateBackgroundProcesses()
{
    QSet<AgentProcessIdentity> targets;
    {
        std::lock_guard guard(m_lock);
        if (!m_baselineCaptured)
            return;
        for (const AgentProcessIdentity &identity : m_descendants - m_baseline) {
            qint32 pid = identity.pid;
            for (int steps = 0; steps <= m_parentByPID.size(); ++steps) {
                if (m_stoppableRoots.contains(pid)) {
                    targets.insert(identity);
                    break;
                }
                const auto parent = m_parentByPID.constFind(pid);
                if (parent == m_parentByPID.constEnd())
                    break;
                pid = *parent;
            }
        }
    }
    if (targets.isEmpty())
        return;
    AgentProcessTreeTerminator::signal(SIGTERM, targets);
    runAfterDelay(terminationGrace, [targets] {
        AgentProcessTreeTerminator::signal(SIGKILL, targets);
    });
}

} // namespace kestrune
