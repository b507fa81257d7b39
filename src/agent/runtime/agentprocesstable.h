#pragma once

#include "agent/runtime/agentprocessidentity.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

namespace kestrune {

struct ProcessInfo;

// pid -> record, one sample of the machine's processes.
using AgentProcessRecords = QHash<qint32, AgentProcessRecord>;
// A source of samples; none when the table could not be read.
using AgentProcessSnapshotProvider = std::function<std::optional<AgentProcessRecords>()>;

// One immutable sample of the process table with its children index, shared by every
// subscriber of a sample. Any thread.
class AgentProcessTable
{
public:
    explicit AgentProcessTable(AgentProcessRecords records);

    // Every process of the machine from /proc; none when /proc cannot be listed.
    static std::optional<AgentProcessRecords> readProcessTable();
    static AgentProcessRecord recordOf(const ProcessInfo &process, qint64 bootTimeSeconds);

    const AgentProcessRecords &records() const { return m_records; }
    // The records whose parent is `parentPID`, in no particular order.
    QList<AgentProcessRecord> childrenOf(qint32 parentPID) const
    {
        return m_childrenByParent.value(parentPID);
    }
    bool isEmpty() const { return m_records.isEmpty(); }

    // A record under the identity's pid with the very same identity (a zombie counts).
    static bool isAlive(const AgentProcessIdentity &identity, const AgentProcessRecords &records);

private:
    AgentProcessRecords m_records;
    QHash<qint32, QList<AgentProcessRecord>> m_childrenByParent;
};

} // namespace kestrune
