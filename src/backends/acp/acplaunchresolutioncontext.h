#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace kestrune {

// The facts about one agent start that the launch and tool-server templates draw on.
struct ACPLaunchResolutionContext
{
    QString resolvedBinaryPath;
    QString worktreePath; // symbolic links already resolved
    std::optional<QString> configuredWorkingDirectory;
    std::optional<qint64> port;
    std::optional<QString> baseURL;
    std::optional<QString> mcpURL;
    std::optional<QString> mcpBridgeExecutablePath;
    QMap<QString, QString> settings; // setting values as text, by setting key
    QProcessEnvironment environment; // the child's base environment
};

// What to start: the complete environment; no working directory means the application's own.
struct ACPResolvedLaunch
{
    QString executablePath;
    QStringList arguments;
    QProcessEnvironment environment;
    std::optional<QString> workingDirectory;

    bool operator==(const ACPResolvedLaunch &) const = default;
};

} // namespace kestrune
