#pragma once

#include "cli/commandexecuting.h"
#include "core/processrun.h"

#include <chrono>
#include <optional>

namespace kestrune {

// The live CommandExecuting: both output streams on pipes, drained while the child runs;
// standard input is the application's. A time limit fails the run with timedOut and a stopped
// token with operationCancelled; either stops the child's whole tree at once (SIGTERM, then
// SIGKILL). Stateless; one instance serves any number of concurrent runs.
class ProcessCommandExecutor final : public CommandExecuting
{
public:
    QCoro::Task<CommandRunResult> run(QString executable, QStringList arguments,
                                      std::optional<QString> workingDirectory,
                                      QProcessEnvironment environment,
                                      std::optional<double> timeout,
                                      std::stop_token cancellation) override;

    // A time limit in seconds as the process layer takes it; none for a limit that is not a
    // finite number (negative limits count as zero).
    static std::optional<std::chrono::milliseconds> timeLimit(std::optional<double> seconds);
    // The application's environment with every entry of `environment` set in it; none (inherit
    // unchanged) for an empty map.
    static std::optional<QProcessEnvironment> childEnvironment(const QProcessEnvironment &environment);
    // A finished run as the client reports it: output decoded, failures as KestruneCLIError.
    static CommandRunResult commandRunResult(const std::expected<ProcessRunOutput, ProcessRunError> &run,
                                             const QString &command, std::optional<double> timeout);
};

} // namespace kestrune
