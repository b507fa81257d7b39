#include "agent/runtime/agentprocesstable.h"

#include "core/processtable.h"

#include <unistd.h>

namespace kestrune {

AgentProcessTable::AgentProcessTable(AgentProcessRecords records) : m_records(std::move(records))
{
    for (const AgentProcessRecord &record : std::as_const(m_records))
        m_childrenByParent[record.parentPID].append(record);
}

AgentProcessRecord AgentProcessTable::recordOf(const ProcessInfo &process, qint64 bootTimeSeconds)
{
    static const long ticksPerSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    AgentProcessRecord record;
    record.identity.pid = process.pid;
    record.identity.startTimeSeconds =
        bootTimeSeconds + qint64(process.startTicks / ticksPerSecond);
    record.identity.startTimeMicroseconds =
        qint32((process.startTicks % ticksPerSecond) * 1'000'000 / ticksPerSecond);
    record.parentPID = process.parentPid;
    if (process.isZombie())
        record.state = AgentProcessRunState::zombie;
    else if (process.state == 'T' || process.state == 't')
        record.state = AgentProcessRunState::stopped;
    return record;
}

std::optional<AgentProcessRecords> AgentProcessTable::readProcessTable()
{
    const std::optional<QList<ProcessInfo>> table = ProcessTable::tryRead();
    const std::optional<qint64> boot = ProcessTable::bootTimeSeconds();
    if (!table || !boot)
        return std::nullopt;
    AgentProcessRecords records;
    records.reserve(table->size());
    for (const ProcessInfo &process : *table)
        records.insert(process.pid, recordOf(process, *boot));
    return records;
}

bool AgentProcessTable::isAlive(const AgentProcessIdentity &identity,
                                const AgentProcessRecords &records)
{
    const auto it = records.constFind(identity.pid);
    return it != records.constEnd() && it->identity == identity;
}

} // namespace kestrune
