#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestrune {

class SessionLifecycleLog;

// The launch of one Claude Code child for a chat: executable, folder, the conversation to
// resume and the options, from which the argument vector is computed on every read. The project
// id and the tool-server URL reach only the child's environment.
struct AgentProcessConfiguration
{
    QString binaryPath;
    QString workingDirectory;
    std::optional<QString> sessionID;
    std::optional<QString> projectID;
    std::optional<QString> mcpServerURL;
    std::optional<QString> permissionMode;
    QStringList allowedTools;
    QStringList additionalDirectories;
    std::optional<int> maxTurns;
    std::optional<double> maxBudgetUSD;
    std::optional<QString> model; // already in the tool's own form
    std::optional<QString> effort;
    std::optional<QString> systemPromptAppend;
    QStringList additionalArguments; // appended verbatim
    std::shared_ptr<SessionLifecycleLog> sessionLog;

    // The arguments after the executable; each value is its own argument (no shell).
    QStringList arguments() const;
    AgentProcessConfiguration withSessionID(std::optional<QString> value) const;
};

namespace ClaudeModelID {

// The value after "--model": the id without a trailing bracketed suffix, with "[1m]" appended
// when the model runs with its one-million-token context.
QString cliArgument(const QString &model, bool supportsOneMillionContext);

// The id without a trailing bracketed suffix ("claude-opus-4-6[1m]" gives "claude-opus-4-6").
QString withoutBracketSuffix(const QString &model);

} // namespace ClaudeModelID

} // namespace kestrune
