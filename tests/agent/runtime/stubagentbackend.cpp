#include "stubagentbackend.h"

#include "agent/runtime/agentprocesstreeterminator.h"

namespace kestrune::test {

StubAgentBackend::StubAgentBackend(QList<AgentStreamEvent> script)
    : m_script(std::move(script)),
      m_tracker(AgentProcessOwnershipTracker::create(AgentProcessSnapshotSampler::processWide()))
{}

StubAgentBackend::~StubAgentBackend()
{
    terminate();
    m_barrier.wait().waitForFinished();
}

bool StubAgentBackend::isRunning() const
{
    std::lock_guard guard(m_lock);
    return m_process && m_process->isRunning();
}

std::expected<AgentEventStream, AgentError>
StubAgentBackend::start(AgentBackendConfiguration configuration)
{
    if (isRunning())
        return std::unexpected(
            AgentError{AgentError::ProcessLaunchFailed{QStringLiteral("running")}});
    auto stream = std::make_shared<AsyncChannel<AgentStreamEvent>>();
    ProcessLaunch launch;
    launch.program = QStringLiteral("/bin/sh");
    launch.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 60 & wait")};
    launch.workingDirectory = configuration.workingDirectory;
    launch.standardInput = ProcessLaunch::Channel::null;
    // The stream ends when the agent process is gone, however it went.
    auto process = ChildProcess::start(
        launch, {.exited = [stream](const ProcessExit &) { stream->finish(); }});
    if (!process) {
        return std::unexpected(
            AgentError{AgentError::ProcessLaunchFailed{process.error().description()}});
    }
    m_tracker->start((*process)->pid());
    for (const AgentStreamEvent &event : m_script)
        stream->send(event);
    std::lock_guard guard(m_lock);
    m_process = *process;
    m_stream = stream;
    m_lastConfiguration = configuration;
    return stream;
}

std::expected<void, AgentError> StubAgentBackend::send(AgentBackendCommand command)
{
    std::lock_guard guard(m_lock);
    if (!m_process || !m_process->isRunning())
        return std::unexpected(
            AgentError{AgentError::StdinWriteFailed{QStringLiteral("not running")}});
    m_commands.append(std::move(command));
    return {};
}

void StubAgentBackend::interrupt()
{
    std::lock_guard guard(m_lock);
    ++m_interrupts;
}

void StubAgentBackend::terminate()
{
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(m_lock);
        process = std::exchange(m_process, nullptr);
    }
    if (process)
        AgentProcessTreeTerminator::stopProcessTree(process->pid(), m_tracker.get(), m_barrier);
}

std::optional<AgentTerminationFailure> StubAgentBackend::terminationFailure() const
{
    return m_barrier.recordedFailure();
}

QFuture<void> StubAgentBackend::waitForTermination()
{
    return m_barrier.wait();
}

qint32 StubAgentBackend::processID() const
{
    std::lock_guard guard(m_lock);
    return m_process ? m_process->pid() : 0;
}

int StubAgentBackend::interrupts() const
{
    std::lock_guard guard(m_lock);
    return m_interrupts;
}

QList<AgentBackendCommand> StubAgentBackend::commands() const
{
    std::lock_guard guard(m_lock);
    return m_commands;
}

std::optional<AgentBackendConfiguration> StubAgentBackend::lastConfiguration() const
{
    std::lock_guard guard(m_lock);
    return m_lastConfiguration;
}

} // namespace kestrune::test
