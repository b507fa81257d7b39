#include "cli/kestrunecliservice.h"

#include "cli/kestruneexternalcommandstopper.h"
#include "cli/kestruneliveinteractivesession.h"
#include "cli/kestrunetrackedrun.h"
#include "cli/processcommandexecutor.h"
#include "core/kestrunecommandorigin.h"
#include "core/kestruneenvironmentkey.h"
#include "core/processrun.h"

#include <QCoreApplication>
#include <QCoroFuture>

namespace kestrune {

static void setFixedEntries(QProcessEnvironment &environment)
{
    environment.insert(KestruneEnvironmentKey::commandOrigin(), toRawValue(KestruneCommandOrigin::macosApp));
    environment.insert(KestruneEnvironmentKey::commandOwnerPID(),
                       QString::number(QCoreApplication::applicationPid()));
}

KestruneCLIService::KestruneCLIService(std::shared_ptr<CommandExecuting> executor,
                                       std::shared_ptr<const KestruneCLIBinaryResolving> binaryResolver,
                                       QProcessEnvironment requiredEnvironment,
                                       EnvironmentProvider requiredEnvironmentProvider)
    : m_executor(std::move(executor))
    , m_binaryResolver(std::move(binaryResolver))
    , m_trackedCommandsStore(std::make_shared<KestruneTrackedCommandsStore>())
    , m_requiredEnvironment(std::move(requiredEnvironment))
    , m_requiredEnvironmentProvider(std::move(requiredEnvironmentProvider))
{
    setFixedEntries(m_requiredEnvironment);
}

QProcessEnvironment KestruneCLIService::applyingRequiredEnvironment(QProcessEnvironment environment) const
{
    QProcessEnvironment required = m_requiredEnvironment;
    if (m_requiredEnvironmentProvider) {
        required.insert(m_requiredEnvironmentProvider());
        setFixedEntries(required);
    }
    environment.insert(required);
    return environment;
}

// The launch of a child this service starts itself: the application's environment with the
// run's entries over it.
static ProcessLaunch toolLaunch(const QString &executable, const QStringList &arguments,
                                const std::optional<QString> &workingDirectory,
                                const QProcessEnvironment &environment)
{
    ProcessLaunch launch;
    launch.program = executable;
    launch.arguments = arguments;
    launch.workingDirectory = workingDirectory;
    launch.environment = ProcessCommandExecutor::childEnvironment(environment);
    return launch;
}

// The service's coroutines are free functions taking everything by value, so a run never
// depends on the service object after its start.
static QCoro::Task<CommandRunResult> failedRun(KestruneCLIError error)
{
    co_return std::unexpected(error);
}

static QCoro::Task<std::expected<void, KestruneCLIError>> failedExternalCommand(KestruneCLIError error)
{
    co_return std::unexpected(error);
}

static QCoro::Task<CommandRunResult> runThroughExecutor(std::shared_ptr<CommandExecuting> executor,
                                                        QString executable, QStringList arguments,
                                                        std::optional<QString> workingDirectory,
                                                        QProcessEnvironment environment,
                                                        std::optional<double> timeout,
                                                        std::stop_token cancellation)
{
    co_return co_await executor->run(executable, arguments, workingDirectory, environment, timeout, cancellation);
}

static QCoro::Task<CommandRunResult> runWithInput(ProcessLaunch launch, QByteArray input,
                                                  std::optional<double> timeout, std::stop_token cancellation)
{
    const QString command = commandString(launch.program, launch.arguments);
    const auto run = co_await runProcess(launch, input, ProcessCommandExecutor::timeLimit(timeout), cancellation);
    co_return ProcessCommandExecutor::commandRunResult(run, command, timeout);
}

static QCoro::Task<CommandRunResult> streamLines(KestruneTrackedCommandHandle handle,
                                                 std::function<void(const QString &)> onLine,
                                                 std::stop_token cancellation)
{
    std::stop_callback onStop(cancellation, handle.cancelClosure);
    while (std::optional<KestruneCommandOutputLine> line = co_await handle.output->receive()) {
        if (line->stream == KestruneCommandOutputLine::Stream::stdout)
            onLine(line->line);
    }
    co_return co_await handle.result;
}

static QCoro::Task<std::expected<void, KestruneCLIError>> externalCommand(std::shared_ptr<CommandExecuting> executor,
                                                                          QString executable, QStringList arguments,
                                                                          QProcessEnvironment environment,
                                                                          std::stop_token cancellation)
{
    const CommandRunResult result = co_await executor->run(executable, arguments, std::nullopt, environment,
                                                           std::nullopt, cancellation);
    if (!result)
        co_return std::unexpected(result.error());
    if (result->exitCode == 0)
        co_return std::expected<void, KestruneCLIError>();
    QString reason = QString(result->stderr + u'\n' + result->stdout).trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("Exit code ") + QString::number(result->exitCode);
    co_return std::unexpected(KestruneCLIError::failedToLaunch(commandString(executable, arguments), reason));
}

QCoro::Task<CommandRunResult> KestruneCLIService::runRaw(KestruneCLICommand command, QStringList arguments,
                                                         std::optional<QString> workingDirectory,
                                                         QProcessEnvironment environment,
                                                         std::optional<double> timeout,
                                                         std::stop_token cancellation)
{
    const std::optional<QString> executable = m_binaryResolver->resolveBinaryURL();
    if (!executable)
        return failedRun(KestruneCLIError::binaryNotFound());
    return runThroughExecutor(m_executor, *executable, argumentsWith(command, arguments, false),
                              workingDirectory, applyingRequiredEnvironment(environment), timeout,
                              cancellation);
}

QCoro::Task<CommandRunResult> KestruneCLIService::runRaw(KestruneCLICommand command, QStringList arguments,
                                                         std::optional<QString> workingDirectory,
                                                         QProcessEnvironment environment,
                                                         std::optional<double> timeout,
                                                         std::optional<QString> standardInput,
                                                         std::stop_token cancellation)
{
    if (!standardInput)
        return runRaw(command, arguments, workingDirectory, environment, timeout, cancellation);
    const std::optional<QString> executable = m_binaryResolver->resolveBinaryURL();
    if (!executable)
        return failedRun(KestruneCLIError::binaryNotFound());
    return runWithInput(toolLaunch(*executable, argumentsWith(command, arguments, false), workingDirectory,
                                   applyingRequiredEnvironment(environment)),
                        standardInput->toUtf8(), timeout, cancellation);
}

QCoro::Task<CommandRunResult> KestruneCLIService::runJSONCommand(KestruneCLICommand command, QStringList arguments,
                                                                 std::optional<QString> workingDirectory,
                                                                 QProcessEnvironment environment,
                                                                 std::optional<double> timeout,
                                                                 std::stop_token cancellation)
{
    const std::optional<QString> executable = m_binaryResolver->resolveBinaryURL();
    if (!executable)
        return failedRun(KestruneCLIError::binaryNotFound());
    return runThroughExecutor(m_executor, *executable, argumentsWith(command, arguments, true),
                              workingDirectory, applyingRequiredEnvironment(environment), timeout,
                              cancellation);
}

std::expected<std::shared_ptr<KestruneInteractiveSessionHandling>, KestruneCLIError>
KestruneCLIService::startInteractiveSession(KestruneCLICommand command, QStringList arguments,
                                            std::optional<QString> workingDirectory,
                                            QProcessEnvironment environment)
{
    const std::optional<QString> executable = m_binaryResolver->resolveBinaryURL();
    if (!executable)
        return std::unexpected(KestruneCLIError::binaryNotFound());
    const ProcessLaunch launch = toolLaunch(*executable, argumentsWith(command, arguments, false),
                                            workingDirectory, applyingRequiredEnvironment(environment));
    auto session = KestruneLiveInteractiveSession::start(launch);
    if (!session) {
        return std::unexpected(KestruneCLIError::failedToLaunch(commandString(launch.program, launch.arguments),
                                                                session.error().description()));
    }
    return *session;
}

std::expected<KestruneTrackedCommandHandle, KestruneCLIError>
KestruneCLIService::startTrackedCommand(KestruneCLICommand command, QStringList arguments,
                                        std::optional<QString> workingDirectory,
                                        QProcessEnvironment environment, std::optional<double> timeout)
{
    const std::optional<QString> executable = m_binaryResolver->resolveBinaryURL();
    if (!executable)
        return std::unexpected(KestruneCLIError::binaryNotFound());
    const QUuid id = QUuid::createUuid();
    const ProcessLaunch launch = toolLaunch(*executable, argumentsWith(command, arguments, false),
                                            workingDirectory, applyingRequiredEnvironment(environment));
    auto output = std::make_shared<AsyncChannel<KestruneCommandOutputLine>>();
    m_trackedCommandsStore->registerCommand(id, command, arguments, QDateTime::currentDateTimeUtc());
    const QFuture<CommandRunResult> result = KestruneTrackedRun::start(
        m_trackedCommandsStore, id, commandString(launch.program, launch.arguments), launch, timeout, output);
    const std::shared_ptr<KestruneTrackedCommandsStore> store = m_trackedCommandsStore;
    return KestruneTrackedCommandHandle{
        id, output, result, [store, id] { return store->snapshot(id); },
        [store, id] { store->invokeCancellation(id); }};
}

QCoro::Task<CommandRunResult> KestruneCLIService::runStreaming(KestruneCLICommand command, QStringList arguments,
                                                               std::optional<QString> workingDirectory,
                                                               QProcessEnvironment environment,
                                                               std::optional<double> timeout,
                                                               std::function<void(const QString &)> onLine,
                                                               std::stop_token cancellation)
{
    auto handle = startTrackedCommand(command, arguments, workingDirectory, environment, timeout);
    if (!handle)
        return failedRun(handle.error());
    return streamLines(*handle, std::move(onLine), cancellation);
}

std::optional<KestruneTrackedCommandSnapshot> KestruneCLIService::trackedCommandSnapshot(const QUuid &id) const
{
    return m_trackedCommandsStore->snapshot(id);
}

QList<KestruneTrackedCommandSummary> KestruneCLIService::trackedCommandSummaries() const
{
    return m_trackedCommandsStore->summaries();
}

void KestruneCLIService::cancelTrackedCommand(const QUuid &id)
{
    m_trackedCommandsStore->invokeCancellation(id);
}

KestruneTrackedCommandDebugStats KestruneCLIService::trackedCommandDebugStats() const
{
    return m_trackedCommandsStore->debugStats();
}

std::expected<void, KestruneProcessTreeTerminationError>
KestruneCLIService::stopExternalCommand(qint32 pid, const QDateTime &startedAt)
{
    // The command ran the tool, so its process must still be the tool.
    return KestruneExternalCommandStopper::stop(pid, {m_binaryResolver->resolveBinaryURL(), startedAt});
}

QCoro::Task<std::expected<void, KestruneCLIError>>
KestruneCLIService::performExternalCommand(KestruneExternalCommandRequest request, std::stop_token cancellation)
{
    const std::optional<QString> executable = m_binaryResolver->resolveBinaryURL();
    if (!executable)
        return failedExternalCommand(KestruneCLIError::binaryNotFound());
    return externalCommand(m_executor, *executable, argumentsWith(KestruneCLICommand::command, request.arguments(), false),
                           applyingRequiredEnvironment({}), cancellation);
}

} // namespace kestrune
