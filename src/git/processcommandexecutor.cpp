#include "git/processcommandexecutor.h"

#include "core/childprocess.h"

#include <memory>

namespace kestrune::git {

CommandResult ProcessCommandExecutor::run(const QString &executable, const QStringList &arguments,
                                          const std::optional<QString> &workingDirectory)
{
    return run(executable, arguments, workingDirectory, QProcessEnvironment::systemEnvironment(), {});
}

CommandResult ProcessCommandExecutor::run(const QString &executable, const QStringList &arguments,
                                          const std::optional<QString> &workingDirectory,
                                          const QProcessEnvironment &environment)
{
    return run(executable, arguments, workingDirectory, environment, {});
}

CommandResult ProcessCommandExecutor::run(const QString &executable, const QStringList &arguments,
                                          const std::optional<QString> &workingDirectory,
                                          const QProcessEnvironment &environment,
                                          const QByteArray &standardInput)
{
    // Written on the child's I/O thread only; read after finished(), which orders the two.
    auto output = std::make_shared<CommandResult>();
    ProcessLaunch launch;
    launch.program = executable;
    launch.arguments = arguments;
    launch.workingDirectory = workingDirectory;
    launch.environment = environment;
    launch.standardInput = ProcessLaunch::Channel::pipe;
    const auto child = ChildProcess::start(
        launch, {.output = [output](ProcessStream stream, QByteArrayView bytes) {
            (stream == ProcessStream::standardOutput ? output->stdout : output->stderr).append(bytes);
        }});
    if (!child)
        return CommandResult{-1, {}, child.error().description().toUtf8()};
    if (!standardInput.isEmpty())
        (*child)->write(standardInput);
    (*child)->closeStandardInput();
    QFuture<ProcessExit> finished = (*child)->finished();
    finished.waitForFinished();
    output->exitCode = finished.result().code;
    return *output;
}

} // namespace kestrune::git
