#pragma once

// Helpers shared by the Codex backend's source files; not part of its interface.

#include "agent/agentstreamevent.h"
#include "core/kestrunelogger.h"

namespace kestrune::CodexBackendInternal {

// The backend's one logger, category "CodexBackend".
inline const KestruneLogger &logger()
{
    static const KestruneLogger instance(QStringLiteral("CodexBackend"));
    return instance;
}

inline QString approvalPolicy(const QString &permissionMode)
{
    if (permissionMode == u"ask")
        return QStringLiteral("untrusted");
    if (permissionMode == u"bypassPermissions")
        return QStringLiteral("never");
    return QStringLiteral("on-request");
}

inline AgentStreamEvent::StreamError streamError(const QString &message, const QString &code)
{
    AgentStreamEvent::StreamError error;
    error.message = message;
    error.code = code;
    return error;
}

} // namespace kestrune::CodexBackendInternal
