#pragma once

#include <QString>

namespace kestrune {

// The outcome of a finished child process.
struct CommandResult
{
    QString stdout; // decoded as UTF-8, each invalid sequence as U+FFFD
    QString stderr;
    // The exit code, or the number of the signal that ended the child.
    qint32 exitCode = 0;
    // Seconds from just before the child was created until both pipes were drained.
    double duration = 0;

    bool operator==(const CommandResult &) const = default;
};

} // namespace kestrune
