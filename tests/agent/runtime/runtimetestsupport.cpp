#include "runtimetestsupport.h"

#include <gtest/gtest.h>

namespace kestrune::test {

std::shared_ptr<ChildProcess> startShell(const QString &script)
{
    ProcessLaunch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = {QStringLiteral("-c"), script};
    launch.standardInput = ProcessLaunch::Channel::null;
    launch.standardOutput = ProcessLaunch::Channel::null;
    launch.standardError = ProcessLaunch::Channel::null;
    auto child = ChildProcess::start(launch);
    EXPECT_TRUE(child.has_value());
    return child ? *child : nullptr;
}

QList<AgentProcessRecord> childrenOf(qint32 pid)
{
    const AgentProcessTable table(
        AgentProcessTable::readProcessTable().value_or(AgentProcessRecords()));
    return table.childrenOf(pid);
}

std::optional<AgentProcessRecord> recordOf(qint32 pid)
{
    const AgentProcessRecords records =
        AgentProcessTable::readProcessTable().value_or(AgentProcessRecords());
    const auto it = records.constFind(pid);
    return it == records.constEnd() ? std::nullopt : std::optional(*it);
}

} // namespace kestrune::test
