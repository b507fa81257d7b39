#pragma once

#include "agent/runtime/agentprocesstable.h"
#include "core/childprocess.h"

#include <QSet>
#include <QString>

#include <memory>

namespace kestrune::test {

// A shell running `script` under a ChildProcess, its output discarded. The caller stops it.
std::shared_ptr<ChildProcess> startShell(const QString &script);

// The child processes of `pid` in a fresh table.
QList<AgentProcessRecord> childrenOf(qint32 pid);

// The record of `pid` in a fresh table.
std::optional<AgentProcessRecord> recordOf(qint32 pid);

} // namespace kestrune::test
