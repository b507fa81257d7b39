#pragma once

#include "git/commandresult.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// The git module's blocking runners: they block the calling thread until the child has exited
// and both output streams are at their end, and never fail (a child that cannot start gives
// exit code -1). Call them only where blocking is allowed (GitBlockingWork, a thread of one's
// own). Unrelated to the command-line tool client's asynchronous runners.
namespace kestrune::git {

class CommandExecuting
{
public:
    virtual ~CommandExecuting() = default;
    // The application's environment; empty standard input. No working directory: the
    // application's own.
    virtual CommandResult run(const QString &executable, const QStringList &arguments,
                              const std::optional<QString> &workingDirectory) = 0;
};

class EnvironmentCommandExecuting : public CommandExecuting
{
public:
    using CommandExecuting::run;
    // `environment` is the child's complete environment.
    virtual CommandResult run(const QString &executable, const QStringList &arguments,
                              const std::optional<QString> &workingDirectory,
                              const QProcessEnvironment &environment) = 0;
};

class InputEnvironmentCommandExecuting : public EnvironmentCommandExecuting
{
public:
    using EnvironmentCommandExecuting::run;
    virtual CommandResult run(const QString &executable, const QStringList &arguments,
                              const std::optional<QString> &workingDirectory,
                              const QProcessEnvironment &environment,
                              const QByteArray &standardInput) = 0;
};

} // namespace kestrune::git
