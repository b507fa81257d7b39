// What happens when a child's output ends: a normal end, a restart on the same provider
// session, or the one failure report that ends the session's stream.
#include "backends/claude/claudebackend.h"

#include "core/kestrunelogger.h"
#include "core/serialqueue.h"

namespace kestrune {

static const KestruneLogger &backendLog()
{
    static const KestruneLogger logger(QStringLiteral("ClaudeBackend"));
    return logger;
}

// One queue for every Claude backend: it outlives them all, so a recovery that finds its backend
// gone simply does nothing.
static SerialQueue &recoveryQueue()
{
    return SerialQueue::processWide(QStringLiteral("net.kestrune.agent.claude.recovery"));
}

void ClaudeBackend::handleProcessStreamEnded(quint64 generation)
{
    AgentEventStream finished;
    bool recover = false;
    {
        std::lock_guard lock(m_lock);
        if (generation != m_currentProcessGeneration || m_intentionallyTerminating)
            return;
        if (m_receivedResult) {
            // The child finished its turns; the session's stream just ends.
            trackTermination(m_process);
            m_process.reset();
            finished = std::exchange(m_eventContinuation, nullptr);
        } else if (!(m_configuration
                     && m_configuration->executionPolicy == AgentExecutionPolicy::unattended)
                   && m_eventContinuation && !m_recoveryInFlight
                   && m_recoveryAttempts < maximumRecoveryAttempts) {
            ++m_recoveryAttempts;
            m_recoveryInFlight = true;
            recover = true;
        }
    }
    if (finished) {
        finished->finish();
        return;
    }
    if (!recover) {
        emitRecoveryFailure();
        return;
    }
    recoveryQueue().enqueue([weak = weak_from_this(), generation] {
        if (const auto self = weak.lock()) {
            std::lock_guard lifecycle(self->m_processLifecycleLock);
            self->recoverProcessLifecycle(generation);
        }
    });
}

void ClaudeBackend::recoverProcessLifecycle(quint64 expectedGeneration)
{
    std::optional<AgentProcessConfiguration> configuration;
    std::optional<QString> sessionID;
    bool hasStream = false;
    {
        std::lock_guard lock(m_lock);
        if (m_currentProcessGeneration != expectedGeneration) {
            m_recoveryInFlight = false;
            return;
        }
        configuration = m_processConfiguration;
        sessionID = m_sessionID;
        hasStream = m_eventContinuation != nullptr;
    }
    if (!configuration || !sessionID || !hasStream) {
        // Without a provider session there is nothing to resume.
        emitRecoveryFailure();
        std::lock_guard lock(m_lock);
        m_recoveryInFlight = false;
        return;
    }
    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_currentProcessGeneration != expectedGeneration) {
            m_recoveryInFlight = false;
            return;
        }
        generation = ++m_currentProcessGeneration;
    }
    if (!startProcess(configuration->withSessionID(sessionID), generation)) {
        {
            std::lock_guard lock(m_lock);
            m_recoveryInFlight = false;
        }
        // Counts as a crash of the new generation.
        handleProcessStreamEnded(generation);
        return;
    }
    backendLog().warning(QStringLiteral("Recovered Claude process after unexpected exit"));
    std::lock_guard lock(m_lock);
    m_recoveryInFlight = false;
}

void ClaudeBackend::emitRecoveryFailure()
{
    std::shared_ptr<AgentProcessing> process;
    AgentEventStream stream;
    {
        std::lock_guard lock(m_lock);
        process = std::exchange(m_process, nullptr);
        trackTermination(process);
        stream = std::exchange(m_eventContinuation, nullptr);
    }
    AgentStreamEvent::StreamError failure;
    failure.message = QStringLiteral("Claude process exited unexpectedly and could not be restarted.");
    failure.code = QStringLiteral("process_recovery_failed");
    failure.sessionErrorCode = SessionError::Code::recoveryFailed;
    if (process) {
        failure.exitCode = process->terminatedExitCode();
        process->terminate();
    }
    if (stream) {
        stream->send(AgentStreamEvent{std::move(failure)});
        stream->finish();
    }
}

} // namespace kestrune
