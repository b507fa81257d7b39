#include "backends/codex/codexappservererror.h"

namespace kestrune {

QString CodexAppServerError::errorDescription() const
{
    if (const auto *error = get<AgentError>())
        return error->errorDescription();
    if (const auto *error = get<AgentConversationImportError>())
        return error->errorDescription();
    return QStringLiteral("The operation was cancelled.");
}

} // namespace kestrune
