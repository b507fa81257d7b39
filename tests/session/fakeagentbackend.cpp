#include "session/fakeagentbackend.h"

namespace kestrune::test {

bool FakeAgentBackend::isRunning() const
{
    std::lock_guard guard(m_lock);
    return m_running;
}

void FakeAgentBackend::setRunning(bool running)
{
    std::lock_guard guard(m_lock);
    m_running = running;
}

std::expected<AgentEventStream, AgentError>
FakeAgentBackend::start(AgentBackendConfiguration configuration)
{
    if (holdStarts)
        m_gate.acquire();
    std::lock_guard guard(m_lock);
    ++m_starts;
    m_configurations.append(configuration);
    if (startError)
        return std::unexpected(*startError);
    m_stream = std::make_shared<AsyncChannel<AgentStreamEvent>>();
    m_running = true;
    return m_stream;
}

std::expected<void, AgentError> FakeAgentBackend::send(AgentBackendCommand command)
{
    std::lock_guard guard(m_lock);
    if (sendError)
        return std::unexpected(*sendError);
    m_commands.append(std::move(command));
    return {};
}

void FakeAgentBackend::terminate()
{
    AgentEventStream stream;
    {
        std::lock_guard guard(m_lock);
        ++m_terminations;
        m_running = false;
        stream = m_stream;
    }
    if (stream)
        stream->finish();
}

AgentEventStream FakeAgentBackend::stream() const
{
    std::lock_guard guard(m_lock);
    return m_stream;
}

int FakeAgentBackend::starts() const
{
    std::lock_guard guard(m_lock);
    return m_starts;
}

int FakeAgentBackend::terminations() const
{
    std::lock_guard guard(m_lock);
    return m_terminations;
}

QList<AgentBackendConfiguration> FakeAgentBackend::configurations() const
{
    std::lock_guard guard(m_lock);
    return m_configurations;
}

QList<AgentBackendCommand> FakeAgentBackend::commands() const
{
    std::lock_guard guard(m_lock);
    return m_commands;
}

QStringList FakeAgentBackend::sentTexts() const
{
    QStringList texts;
    for (const AgentBackendCommand &command : commands()) {
        if (const auto *send = std::get_if<AgentBackendCommand::SendMessage>(&command.value))
            texts.append(send->text);
    }
    return texts;
}

} // namespace kestrune::test
