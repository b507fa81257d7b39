#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// The text and terminal session of a "writeStdin" approval, whose command reads
// `write_stdin --session-id <id> <text>`; any other command is shown whole.
struct CodexTerminalInputApproval
{
    QString input;
    std::optional<QString> sessionID;

    explicit CodexTerminalInputApproval(const QString &command);

    // POSIX-style shell words; empty for a text without words or a malformed one (an open
    // quote, a trailing backslash).
    static QStringList shellWords(const QString &text);
};

} // namespace kestrune
