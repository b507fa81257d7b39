#pragma once

#include "agent/runtime/resolvedagentexecutable.h"

#include <QCoroTask>
#include <QHash>
#include <QList>

namespace kestrune {

// Finds and verifies agent tools; what backends, probes and the availability store hold.
class AgentExecutableResolving
{
public:
    virtual ~AgentExecutableResolving() = default;
    virtual QCoro::Task<AgentExecutableResolution>
    resolve(AgentExecutableIdentifier id, AgentExecutableResolutionPolicy policy) = 0;
    // One entry per distinct identifier; never fails as a whole.
    virtual QCoro::Task<QHash<AgentExecutableIdentifier, AgentExecutableResolution>>
    resolveAll(QList<AgentExecutableIdentifier> ids, AgentExecutableResolutionPolicy policy) = 0;
};

} // namespace kestrune
