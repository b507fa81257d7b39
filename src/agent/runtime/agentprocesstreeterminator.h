#pragma once

#include "agent/runtime/agentprocessidentity.h"
#include "agent/runtime/agentprocesstable.h"

#include <QSet>

#include <chrono>
#include <functional>

namespace kestrune {
class AgentProcessOwnershipTracker;
class ChildProcess;
class AgentTerminationBarrier;
}

// Stops agent process trees by identity: before a pid is signalled or counted as alive, a fresh
// table must show it with the same start time, so a reused pid is never hit. Every operation
// reads its own sample (through `snapshot`); an unreadable table makes nothing look gone and
// signals nothing. Stateless; any thread.
namespace kestrune::AgentProcessTreeTerminator {

using Clock = std::chrono::steady_clock;

// The root and its present descendants; empty for a pid below 1, an unreadable table or a root
// that is not there.
QSet<AgentProcessIdentity> processTreeIdentities(
    qint32 rootPID,
    const AgentProcessSnapshotProvider &snapshot = AgentProcessTable::readProcessTable);

// Sends the signal to every identity alive in a fresh sample, through a pidfd opened while the
// process still has that identity; failed sends are ignored.
void signal(int signalNumber, const QSet<AgentProcessIdentity> &identities,
            const AgentProcessSnapshotProvider &snapshot = AgentProcessTable::readProcessTable);

// Alive in a fresh sample (a zombie counts); true when the table cannot be read.
bool isRunning(const AgentProcessIdentity &identity,
               const AgentProcessSnapshotProvider &snapshot = AgentProcessTable::readProcessTable);

// Checks every 50 ms on a background thread, the first check 50 ms from now, and calls
// `completion` once there: true when every identity has gone, false when the deadline passed
// first. Returns at once.
void waitForExit(QSet<AgentProcessIdentity> identities, Clock::time_point deadline,
                 AgentProcessSnapshotProvider snapshot, std::function<void(bool)> completion);

// The stop sequence of an agent process runtime: registers one termination with `barrier`,
// takes the owned identities from `tracker` (when given) and the present tree of `rootPID`,
// sends SIGTERM, SIGKILLs what still runs after 2 s, and completes the termination when all is
// gone, with timedOut when something is still alive after 5 s. Returns at once.
void stopProcessTree(qint32 rootPID, AgentProcessOwnershipTracker *tracker,
                     AgentTerminationBarrier &barrier);

// `stopProcessTree` for an agent's child: its present tree while it runs; once it has ended its
// pid may belong to someone else, so only the tracked identities count then.
void stopChildTree(const ChildProcess &child, AgentProcessOwnershipTracker *tracker,
                   AgentTerminationBarrier &barrier);

// After the child's own end: what it left behind is stopped, and the output drain ends at once,
// so a descendant that escaped the stop cannot hold the pipes open past the child's end.
void stopLeftoversAfterExit(ChildProcess &child, AgentProcessOwnershipTracker *tracker,
                            AgentTerminationBarrier &barrier);

} // namespace kestrune::AgentProcessTreeTerminator
