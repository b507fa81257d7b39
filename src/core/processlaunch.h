#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrune {

// What to start as a child process.
struct ProcessLaunch
{
    // Where a standard stream of the child goes.
    enum class Channel {
        inherit, // the application's own stream
        null,    // the null device
        pipe,    // a pipe to the application (stdin: written with ChildProcess::write)
    };
    // The process group the child starts in.
    enum class Grouping {
        inherit,    // the application's
        newGroup,   // a group of its own, so the group can be signalled as a whole
        newSession, // a session of its own, detached from the controlling terminal
    };

    QString program; // an absolute path, used as given; the search path is never consulted
    QStringList arguments;
    std::optional<QString> workingDirectory; // absent: the application's
    // The child's exact environment; absent: the application's own.
    std::optional<QProcessEnvironment> environment;
    Channel standardInput = Channel::inherit;
    Channel standardOutput = Channel::pipe;
    Channel standardError = Channel::pipe;
    Grouping grouping = Grouping::inherit;
};

} // namespace kestrune
