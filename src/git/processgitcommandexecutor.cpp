#include "git/processgitcommandexecutor.h"

#include "core/childprocess.h"
#include "core/usertoolpath.h"
#include "core/utf8.h"
#include "git/gitblockingwork.h"

#include <QCoroFuture>

#include <limits>
#include <mutex>

namespace kestrune {

namespace {

// How long a stopped git gets to clean up its lock files before the tree is killed.
constexpr std::chrono::milliseconds stopGrace(2000);

// The variables git itself clears when it moves to another repository (`git rev-parse
// --local-env-vars`): each of them would point every run at the repository that set it.
const QStringList &repositoryLocalVariables()
{
    static const QStringList names{
        QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"), QStringLiteral("GIT_CONFIG"),
        QStringLiteral("GIT_CONFIG_PARAMETERS"), QStringLiteral("GIT_CONFIG_COUNT"),
        QStringLiteral("GIT_OBJECT_DIRECTORY"), QStringLiteral("GIT_DIR"),
        QStringLiteral("GIT_WORK_TREE"), QStringLiteral("GIT_IMPLICIT_WORK_TREE"),
        QStringLiteral("GIT_GRAFT_FILE"), QStringLiteral("GIT_INDEX_FILE"),
        QStringLiteral("GIT_NO_REPLACE_OBJECTS"), QStringLiteral("GIT_REPLACE_REF_BASE"),
        QStringLiteral("GIT_PREFIX"), QStringLiteral("GIT_SHALLOW_FILE"),
        QStringLiteral("GIT_COMMON_DIR")};
    return names;
}

// Shared by the run, the child's I/O thread and the stop callback.
struct RunState
{
    explicit RunState(qint64 bound) : bound(bound) {}

    // Takes the child out under the lock, so exactly one request stops it; the stop blocks for
    // the grace period, so it runs on a pool thread.
    void stop(bool byOverflow)
    {
        std::shared_ptr<ChildProcess> taken;
        {
            std::lock_guard guard(lock);
            (byOverflow ? outputExceeded : cancelled) = true;
            taken = std::move(child);
        }
        if (taken)
            GitBlockingWork::run([taken] { taken->stopTree(stopGrace); });
    }

    void append(ProcessStream stream, QByteArrayView bytes)
    {
        QByteArray &kept = stream == ProcessStream::standardOutput ? standardOutput : standardError;
        const qint64 room = std::max<qint64>(bound - kept.size(), 0);
        kept.append(bytes.first(std::min<qint64>(room, bytes.size())));
        if (room < bytes.size() && !overflowSeen) {
            overflowSeen = true;
            stop(true);
        }
    }

    const qint64 bound;
    std::mutex lock; // guards child, cancelled and outputExceeded
    std::shared_ptr<ChildProcess> child;
    bool cancelled = false;
    bool outputExceeded = false;
    bool overflowSeen = false;     // I/O thread only
    QByteArray standardOutput;     // I/O thread until the child has finished
    QByteArray standardError;
};

QCoro::Task<GitRunResult> runChild(QString executable, QStringList arguments, QString directory,
                                   QProcessEnvironment environment, QByteArray input, qint64 bound,
                                   std::stop_token cancellation)
{
    auto state = std::make_shared<RunState>(bound);
    ProcessLaunch launch;
    launch.program = executable;
    launch.arguments = arguments;
    launch.workingDirectory = directory;
    launch.environment = environment;
    launch.standardInput = ProcessLaunch::Channel::pipe;

    std::stop_callback onStop(cancellation, [state] { state->stop(false); });
    std::optional<std::expected<std::shared_ptr<ChildProcess>, ProcessLaunchError>> launched;
    {
        // Starting under the lock: a stop either comes first (nothing starts) or finds the child.
        std::lock_guard guard(state->lock);
        if (!state->cancelled) {
            launched = ChildProcess::start(
                launch, {.output = [state](ProcessStream stream, QByteArrayView bytes) {
                    state->append(stream, bytes);
                }});
            if (*launched)
                state->child = **launched;
        }
    }
    if (!launched)
        co_return std::unexpected(GitCommandError::cancelled());
    if (!*launched)
        co_return std::unexpected(GitCommandError::launchFailed(launched->error()));
    const std::shared_ptr<ChildProcess> child = **launched;
    if (!input.isEmpty())
        child->write(input);
    child->closeStandardInput();

    const ProcessExit exit = co_await child->finished();
    bool outputExceeded = false;
    bool cancelled = false;
    {
        std::lock_guard guard(state->lock);
        state->child.reset();
        outputExceeded = state->outputExceeded;
        cancelled = state->cancelled;
    }
    if (outputExceeded)
        co_return std::unexpected(GitCommandError::limitExceeded());
    if (cancelled)
        co_return std::unexpected(GitCommandError::cancelled());
    co_return GitCommandResult::fromData(state->standardOutput, Utf8::decode(state->standardError),
                                         exit.code);
}

// One outcome for the caller, whichever of the runner and the stop token comes first.
struct InjectedRun
{
    void resolve(const GitRunResult &result)
    {
        std::lock_guard guard(lock);
        if (resolved)
            return;
        resolved = true;
        promise.addResult(result);
        promise.finish();
    }

    std::mutex lock;
    bool resolved = false;
    QPromise<GitRunResult> promise;
};

QCoro::Task<GitRunResult> runInjected(std::shared_ptr<git::InputEnvironmentCommandExecuting> runner,
                                      QStringList arguments, QString directory,
                                      QProcessEnvironment environment, QByteArray input,
                                      qint64 bound, std::stop_token cancellation)
{
    auto run = std::make_shared<InjectedRun>();
    run->promise.start();
    QFuture<GitRunResult> outcome = run->promise.future();
    std::stop_callback onStop(cancellation,
                              [run] { run->resolve(std::unexpected(GitCommandError::cancelled())); });
    GitBlockingWork::run([run, runner, arguments, directory, environment, input] {
        const git::CommandResult result = runner->run(ProcessGitCommandExecutor::defaultExecutable(),
                                                      arguments, directory, environment, input);
        run->resolve(GitCommandResult::fromData(result.stdout, Utf8::decode(result.stderr),
                                                result.exitCode));
    });
    GitRunResult result = co_await outcome;
    if (result && (result->stdoutData.size() > bound || result->stderr.toUtf8().size() > bound))
        co_return std::unexpected(GitCommandError::limitExceeded());
    co_return result;
}

QCoro::Task<GitRunResult> execute(QString executable,
                                  std::shared_ptr<git::InputEnvironmentCommandExecuting> injected,
                                  QProcessEnvironment base, UserToolPathResolving *toolPath,
                                  QStringList arguments, QString directory,
                                  GitEnvironmentOverrides overrides, QByteArray input, qint64 bound,
                                  std::stop_token cancellation)
{
    if (bound < 0)
        co_return std::unexpected(GitCommandError::limitExceeded());
    if (cancellation.stop_requested())
        co_return std::unexpected(GitCommandError::cancelled());
    const QProcessEnvironment applied = overrides.applied(base);
    // Named, not a temporary of the co_await expression: GCC 12 may destroy such temporaries
    // twice when the coroutine resumes.
    const QFuture<QProcessEnvironment> resolving = GitBlockingWork::run(
        [toolPath, applied] { return toolPath->environment(applied); });
    const QProcessEnvironment environment = co_await resolving;
    if (injected) {
        co_return co_await runInjected(injected, arguments, directory, environment, input, bound,
                                       cancellation);
    }
    co_return co_await runChild(executable, arguments, directory, environment, input, bound,
                                cancellation);
}

constexpr qint64 unbounded = std::numeric_limits<qint64>::max();

} // namespace

ProcessGitCommandExecutor::ProcessGitCommandExecutor(QString executable,
                                                     std::optional<QProcessEnvironment> environment,
                                                     UserToolPathResolving &toolPath)
    : m_executable(std::move(executable)),
      m_baseEnvironment(environment.value_or(nonInteractiveEnvironment())),
      m_toolPath(&toolPath)
{
}

ProcessGitCommandExecutor::ProcessGitCommandExecutor(
    std::shared_ptr<git::InputEnvironmentCommandExecuting> executor, UserToolPathResolving &toolPath)
    : m_injected(std::move(executor)), m_baseEnvironment(nonInteractiveEnvironment()),
      m_toolPath(&toolPath)
{
}

QString ProcessGitCommandExecutor::defaultExecutable()
{
    return QStringLiteral("/usr/bin/git");
}

QProcessEnvironment ProcessGitCommandExecutor::nonInteractiveEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : repositoryLocalVariables())
        environment.remove(name);
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_ASKPASS"), QStringLiteral("/usr/bin/false"));
    environment.insert(QStringLiteral("SSH_ASKPASS"), QStringLiteral("/usr/bin/false"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    return environment;
}

QCoro::Task<GitRunResult> ProcessGitCommandExecutor::run(QStringList arguments, QString directory,
                                                         std::stop_token cancellation)
{
    return execute(m_executable, m_injected, m_baseEnvironment, m_toolPath, std::move(arguments),
                   std::move(directory), {}, {}, unbounded, std::move(cancellation));
}

QCoro::Task<GitRunResult> ProcessGitCommandExecutor::run(QStringList arguments, QString directory,
                                                         GitEnvironmentOverrides environment,
                                                         std::stop_token cancellation)
{
    return execute(m_executable, m_injected, m_baseEnvironment, m_toolPath, std::move(arguments),
                   std::move(directory), std::move(environment), {}, unbounded,
                   std::move(cancellation));
}

QCoro::Task<GitRunResult> ProcessGitCommandExecutor::run(QStringList arguments, QString directory,
                                                         GitEnvironmentOverrides environment,
                                                         QByteArray standardInput,
                                                         std::stop_token cancellation)
{
    return execute(m_executable, m_injected, m_baseEnvironment, m_toolPath, std::move(arguments),
                   std::move(directory), std::move(environment), std::move(standardInput),
                   unbounded, std::move(cancellation));
}

QCoro::Task<GitRunResult> ProcessGitCommandExecutor::runBounded(
    QStringList arguments, QString directory, GitEnvironmentOverrides environment,
    QByteArray standardInput, qint64 maximumOutputBytes, std::stop_token cancellation)
{
    return execute(m_executable, m_injected, m_baseEnvironment, m_toolPath, std::move(arguments),
                   std::move(directory), std::move(environment), std::move(standardInput),
                   maximumOutputBytes, std::move(cancellation));
}

} // namespace kestrune
