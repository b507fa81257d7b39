#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// What an agent reports about itself when its session starts. Never saved. Equality compares the
// lists in order and the status map by content.
struct AgentSessionInfo
{
    std::optional<QString> sessionID;
    std::optional<QString> model;
    QStringList tools;
    QStringList mcpServers;
    QMap<QString, QString> mcpServerStatuses; // server name to status
    QStringList slashCommands;
    std::optional<QString> cliVersion;

    bool operator==(const AgentSessionInfo &) const = default;
};

} // namespace kestrune
