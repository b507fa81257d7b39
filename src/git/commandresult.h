#pragma once

#include <QByteArray>

namespace kestrune::git {

// What a blocking run gives back: both output streams as bytes and the exit status (-1 when the
// child could not start, the launch error's description then being `stderr`).
struct CommandResult
{
    qint32 exitCode = 0;
    QByteArray stdout;
    QByteArray stderr;

    bool operator==(const CommandResult &) const = default;
};

} // namespace kestrune::git
