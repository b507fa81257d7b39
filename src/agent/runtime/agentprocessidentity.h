#pragma once

#include <QDateTime>
#include <QHash>
#include <QtGlobal>

namespace kestrune {

// One process for good: its pid together with its start time, so a pid that the system hands to
// another process later never names the same identity.
struct AgentProcessIdentity
{
    qint32 pid = 0;
    qint64 startTimeSeconds = 0; // since 1970
    qint32 startTimeMicroseconds = 0;

    QDateTime startTime() const;
    bool operator==(const AgentProcessIdentity &) const = default;
};

inline size_t qHash(const AgentProcessIdentity &identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.pid, identity.startTimeSeconds,
                      identity.startTimeMicroseconds);
}

enum class AgentProcessRunState { running, stopped, zombie };

struct AgentProcessRecord
{
    AgentProcessIdentity identity;
    qint32 parentPID = 0;
    AgentProcessRunState state = AgentProcessRunState::running;

    bool operator==(const AgentProcessRecord &) const = default;
};

} // namespace kestrune
