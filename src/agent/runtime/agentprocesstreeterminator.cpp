#include "agent/runtime/agentprocesstreeterminator.h"

#include "agent/runtime/agentprocessownershiptracker.h"
#include "agent/runtime/agentterminationbarrier.h"
#include "agent/runtime/delayedcall.h"
#include "core/childprocess.h"
#include "core/processhandle.h"
#include "core/processtable.h"

#include <csignal>
#include <thread>

namespace kestrune::AgentProcessTreeTerminator {

using namespace std::chrono_literals;

static constexpr auto checkInterval = 50ms;
static constexpr auto killDelay = 2s;
static constexpr auto stopDeadline = 5s;

QSet<AgentProcessIdentity> processTreeIdentities(qint32 rootPID,
                                                 const AgentProcessSnapshotProvider &snapshot)
{
    if (rootPID <= 0)
        return {};
    const std::optional<AgentProcessRecords> records = snapshot();
    if (!records || !records->contains(rootPID))
        return {};
    QHash<qint32, QList<qint32>> childrenOf;
    for (const AgentProcessRecord &record : *records)
        childrenOf[record.parentPID].append(record.identity.pid);
    QSet<AgentProcessIdentity> tree;
    QSet<qint32> visited;
    QList<qint32> stack{rootPID};
    while (!stack.isEmpty()) {
        const qint32 pid = stack.takeLast();
        if (visited.contains(pid))
            continue;
        visited.insert(pid);
        const auto it = records->constFind(pid);
        if (it == records->constEnd())
            continue;
        tree.insert(it->identity);
        stack += childrenOf.value(pid);
    }
    return tree;
}

// The pidfd is opened first and the identity checked afterwards: if the process still has the
// identity then, the descriptor refers to it and cannot reach a later holder of the pid.
static void send(int signalNumber, const AgentProcessIdentity &identity)
{
    const std::expected<ProcessHandle, int> handle = ProcessHandle::open(identity.pid);
    const std::optional<ProcessInfo> now = ProcessTable::find(identity.pid);
    const std::optional<qint64> boot = ProcessTable::bootTimeSeconds();
    if (!handle || !now || !boot || AgentProcessTable::recordOf(*now, *boot).identity != identity)
        return;
    handle->signal(signalNumber);
}

void signal(int signalNumber, const QSet<AgentProcessIdentity> &identities,
            const AgentProcessSnapshotProvider &snapshot)
{
    const std::optional<AgentProcessRecords> records = snapshot();
    if (!records)
        return;
    for (const AgentProcessIdentity &identity : identities) {
        if (AgentProcessTable::isAlive(identity, *records))
            send(signalNumber, identity);
    }
}

bool isRunning(const AgentProcessIdentity &identity, const AgentProcessSnapshotProvider &snapshot)
{
    const std::optional<AgentProcessRecords> records = snapshot();
    return !records || AgentProcessTable::isAlive(identity, *records);
}

void waitForExit(QSet<AgentProcessIdentity> identities, Clock::time_point deadline,
                 AgentProcessSnapshotProvider snapshot, std::function<void(bool)> completion)
{
    std::thread([identities = std::move(identities), deadline, snapshot = std::move(snapshot),
                 completion = std::move(completion)]() mutable {
        for (;;) {
            std::this_thread::sleep_for(checkInterval);
            if (const std::optional<AgentProcessRecords> records = snapshot()) {
                for (auto it = identities.begin(); it != identities.end();) {
                    if (AgentProcessTable::isAlive(*it, *records))
                        ++it;
                    else
                        it = identities.erase(it);
                }
            }
            if (identities.isEmpty()) {
                completion(true);
                return;
            }
            if (Clock::now() >= deadline) {
                completion(false);
                return;
            }
        }
    }).detach();
}

void stopProcessTree(qint32 rootPID, AgentProcessOwnershipTracker *tracker,
                     AgentTerminationBarrier &barrier)
{
    barrier.begin();
    QSet<AgentProcessIdentity> identities;
    if (tracker)
        identities = tracker->stopAndSnapshot();
    identities.unite(processTreeIdentities(rootPID));
    signal(SIGTERM, identities);
    const Clock::time_point deadline = Clock::now() + stopDeadline;
    // The completion may run after the barrier's owner is gone; the completer outlives it.
    waitForExit(identities, deadline, AgentProcessTable::readProcessTable,
                [completer = barrier.completer()](bool allGone) {
                    completer(allGone ? std::nullopt
                                      : std::optional(AgentTerminationFailure::timedOut));
                });
    runAfterDelay(killDelay, [identities] {
        QSet<AgentProcessIdentity> survivors;
        for (const AgentProcessIdentity &identity : identities) {
            if (isRunning(identity))
                survivors.insert(identity);
        }
        signal(SIGKILL, survivors);
    });
}

void stopChildTree(const ChildProcess &child, AgentProcessOwnershipTracker *tracker,
                   AgentTerminationBarrier &barrier)
{
    stopProcessTree(child.isRunning() ? child.pid() : 0, tracker, barrier);
}

void stopLeftoversAfterExit(ChildProcess &child, AgentProcessOwnershipTracker *tracker,
                            AgentTerminationBarrier &barrier)
{
    stopChildTree(child, tracker, barrier);
    child.stopTree(std::chrono::milliseconds(0));
}

} // namespace kestrune::AgentProcessTreeTerminator
