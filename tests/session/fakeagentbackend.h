#pragma once

#include "agent/runtime/agentbackend.h"

#include <QSemaphore>

#include <atomic>
#include <mutex>

namespace kestrune::test {

// A scripted backend: each start hands out a fresh event channel the test feeds, or fails with
// the error set for it; starts can be held until the test lets them go. Records configurations,
// commands and terminations. start() runs on a pool thread, everything else on the test's.
class FakeAgentBackend final : public AgentBackend
{
public:
    explicit FakeAgentBackend(QString name = QStringLiteral("Fake Agent")) : m_name(name) {}
    ~FakeAgentBackend() override { releaseStarts(1000); }

    QString displayName() const override { return m_name; }
    QString providerID() const override { return QStringLiteral("fake"); }
    bool supportsSilentSessionResume() const override { return false; }
    bool didFallBackToNewSessionOnLastStart() const override { return false; }
    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override { return std::nullopt; }
    QSet<QString> hiddenToolNames() const override { return {}; }
    bool queuesPromptsWhileRunning() const override { return queuesPrompts; }
    bool requiresRestartForModelOrEffortChange(const AgentBackendConfiguration &,
                                               const AgentBackendConfiguration &) const override
    {
        return restartsForModelChange;
    }

    std::expected<AgentEventStream, AgentError>
    start(AgentBackendConfiguration configuration) override;
    std::expected<void, AgentError> send(AgentBackendCommand command) override;
    void interrupt() override {}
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

    // Toggles, set before the session uses the backend.
    bool queuesPrompts = false;
    bool restartsForModelChange = false;
    std::optional<AgentError> startError;
    std::optional<AgentError> sendError;
    std::atomic<bool> holdStarts = false; // each start waits for releaseStarts()

    void releaseStarts(int count = 1) { m_gate.release(count); }
    // The channel of the latest successful start.
    AgentEventStream stream() const;
    void setRunning(bool running);
    int starts() const;
    int terminations() const;
    QList<AgentBackendConfiguration> configurations() const;
    QList<AgentBackendCommand> commands() const;
    QStringList sentTexts() const;

private:
    const QString m_name;
    QSemaphore m_gate;
    mutable std::mutex m_lock; // guards the fields below
    AgentEventStream m_stream;
    bool m_running = false;
    int m_starts = 0;
    int m_terminations = 0;
    QList<AgentBackendConfiguration> m_configurations;
    QList<AgentBackendCommand> m_commands;
};

} // namespace kestrune::test
