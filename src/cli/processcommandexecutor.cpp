#include "cli/processcommandexecutor.h"

#include "core/utf8.h"

#include <QFileInfo>

#include <cmath>

namespace kestrune {

std::optional<std::chrono::milliseconds> ProcessCommandExecutor::timeLimit(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds > 1e9)
        return std::nullopt;
    return std::chrono::milliseconds(qint64(std::ceil(std::max(0.0, *seconds) * 1000)));
}

std::optional<QProcessEnvironment> ProcessCommandExecutor::childEnvironment(const QProcessEnvironment &environment)
{
    if (environment.isEmpty())
        return std::nullopt;
    QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
    merged.insert(environment);
    return merged;
}

QCoro::Task<CommandRunResult> ProcessCommandExecutor::run(QString executable, QStringList arguments,
                                                          std::optional<QString> workingDirectory,
                                                          QProcessEnvironment environment,
                                                          std::optional<double> timeout,
                                                          std::stop_token cancellation)
{
    const QString command = commandString(executable, arguments);
    if (workingDirectory && !QFileInfo(*workingDirectory).isDir()) {
        co_return std::unexpected(KestruneCLIError::failedToLaunch(
            command, QStringLiteral("Working directory does not exist: ") + *workingDirectory));
    }
    ProcessLaunch launch;
    launch.program = executable;
    launch.arguments = arguments;
    launch.workingDirectory = workingDirectory;
    launch.environment = childEnvironment(environment);

    co_return commandRunResult(co_await runProcess(launch, std::nullopt, timeLimit(timeout), cancellation),
                               command, timeout);
}

CommandRunResult ProcessCommandExecutor::commandRunResult(const std::expected<ProcessRunOutput, ProcessRunError> &run,
                                                          const QString &command, std::optional<double> timeout)
{
    if (!run) {
        switch (run.error().kind) {
        case ProcessRunError::Kind::launchFailed:
            return std::unexpected(KestruneCLIError::failedToLaunch(command, run.error().launchError.description()));
        case ProcessRunError::Kind::timedOut:
            return std::unexpected(KestruneCLIError::timedOut(command, timeout.value_or(0)));
        case ProcessRunError::Kind::cancelled:
            return std::unexpected(KestruneCLIError::operationCancelled());
        }
    }
    return CommandResult{Utf8::decode(run->standardOutput), Utf8::decode(run->standardError), run->exit.code,
                         std::chrono::duration<double>(run->duration).count()};
}

} // namespace kestrune
