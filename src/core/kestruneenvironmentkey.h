#pragma once

#include <QString>
#include <QStringList>

// Names of the environment variables handed to child processes.
namespace kestrune::KestruneEnvironmentKey {

inline QString commandOrigin() { return QStringLiteral("KESTRUNE_COMMAND_ORIGIN"); }
inline QString commandOwnerPID() { return QStringLiteral("KESTRUNE_COMMAND_OWNER_PID"); }
inline QString projectID() { return QStringLiteral("KESTRUNE_PROJECT_ID"); }
inline QString mcpURL() { return QStringLiteral("KESTRUNE_MCP_URL"); }
inline QString eventSocket() { return QStringLiteral("KESTRUNE_EVENT_SOCKET"); }
inline QString dataDirectory() { return QStringLiteral("KESTRUNE_DATA_DIR"); }
inline QString configDirectory() { return QStringLiteral("KESTRUNE_CONFIG_DIR"); }

inline QStringList allKeys()
{
    return {commandOrigin(), commandOwnerPID(), projectID(), mcpURL(),
            eventSocket(),   dataDirectory(),   configDirectory()};
}

} // namespace kestrune::KestruneEnvironmentKey
