#pragma once

// Helpers shared by the ACP backend's source files; not part of its interface.

#include "agent/agentstreamevent.h"
#include "core/kestrunelogger.h"

namespace kestrune::ACPBackendInternal {

// The backend's one logger, category "ACPBackend".
inline const KestruneLogger &logger()
{
    static const KestruneLogger instance(QStringLiteral("ACPBackend"));
    return instance;
}

inline AgentStreamEvent streamError(const QString &message, const std::optional<QString> &code)
{
    AgentStreamEvent::StreamError error;
    error.message = message;
    error.code = code;
    return AgentStreamEvent{error};
}

inline AgentStreamEvent failedResult(const std::optional<QString> &sessionID,
                                     const std::optional<QString> &message)
{
    AgentStreamEvent::Result result;
    result.sessionID = sessionID;
    result.isError = true;
    result.resultMessage = message;
    return AgentStreamEvent{result};
}

inline AgentStreamEvent steeringQueueUpdated(qint64 steering, const QList<QUuid> &released = {})
{
    return AgentStreamEvent{AgentStreamEvent::SteeringQueue{steering, 0, released}};
}

} // namespace kestrune::ACPBackendInternal
