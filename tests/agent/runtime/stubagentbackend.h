#pragma once

#include "agent/runtime/agentbackend.h"
#include "agent/runtime/agentprocessownershiptracker.h"
#include "agent/runtime/agentterminationbarrier.h"
#include "core/childprocess.h"

#include <mutex>

namespace kestrune::test {

// A backend test double whose "agent" is a real child process (a sleeping shell): each start
// launches one, tracks its tree, yields the scripted events and ends the stream when the
// process is gone; terminate() stops the tree through the runtime's stop sequence. Records
// the commands and interrupts it receives.
class StubAgentBackend final : public AgentBackend, public AgentTerminationAwaiting
{
public:
    explicit StubAgentBackend(QList<AgentStreamEvent> script);
    ~StubAgentBackend() override;

    QString displayName() const override { return QStringLiteral("Stub Agent"); }
    bool supportsSilentSessionResume() const override { return false; }
    bool didFallBackToNewSessionOnLastStart() const override { return false; }
    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override { return std::nullopt; }
    QSet<QString> hiddenToolNames() const override { return {}; }

    std::expected<AgentEventStream, AgentError>
    start(AgentBackendConfiguration configuration) override;
    std::expected<void, AgentError> send(AgentBackendCommand command) override;
    void interrupt() override;
    void terminate() override;
    PermissionAction
    classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &) override
    {
        return {};
    }
    SessionError::Kind classifyError(const AgentStreamEvent::StreamError &) override
    {
        return SessionError::Kind::turnError;
    }

    std::optional<AgentTerminationFailure> terminationFailure() const override;
    QFuture<void> waitForTermination() override;

    qint32 processID() const;
    int interrupts() const;
    QList<AgentBackendCommand> commands() const;
    std::optional<AgentBackendConfiguration> lastConfiguration() const;

private:
    const QList<AgentStreamEvent> m_script;
    AgentTerminationBarrier m_barrier;
    std::shared_ptr<AgentProcessOwnershipTracker> m_tracker;

    mutable std::mutex m_lock; // guards the fields below
    std::shared_ptr<ChildProcess> m_process;
    AgentEventStream m_stream;
    int m_interrupts = 0;
    QList<AgentBackendCommand> m_commands;
    std::optional<AgentBackendConfiguration> m_lastConfiguration;
};

} // namespace kestrune::test
