#pragma once

#include "cli/commandresult.h"
#include "cli/kestruneclierror.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QStringList>

#include <expected>
#include <optional>
#include <stop_token>

namespace kestrune {

using CommandRunResult = std::expected<CommandResult, KestruneCLIError>;

// Runs one-shot child processes. Implementations may be used by several coroutines at once.
class CommandExecuting
{
public:
    virtual ~CommandExecuting() = default;

    // Runs `executable` (an absolute path, never searched) with `arguments`, in
    // `workingDirectory` (absent: the application's), with `environment` laid over the
    // application's (empty: unchanged), and returns once the child has exited and both of its
    // output pipes are at their end. A non-zero exit is not an error. `timeout` (seconds) and
    // `cancellation` stop the child's process tree.
    virtual QCoro::Task<CommandRunResult> run(QString executable, QStringList arguments,
                                              std::optional<QString> workingDirectory,
                                              QProcessEnvironment environment,
                                              std::optional<double> timeout,
                                              std::stop_token cancellation) = 0;
};

} // namespace kestrune
