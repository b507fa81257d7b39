#include "backends/codex/codexbackend.h"

#include "backends/codex/codexbackendinternal.h"
#include "agent/agentjsonfields.h"
#include "chat/agentdiagnostics.h"

namespace kestrune {

namespace F = AgentJSONFields;
using CodexBackendInternal::logger;

void CodexBackend::reportSubagentLifecycle(const QString &method, const QJsonObject &params,
                                           const QString &childThreadID)
{
    if (!m_eventContinuation)
        return;
    const auto finish = [&] {
        if (m_runningSubagentTurns.remove(childThreadID) > 0)
            m_eventContinuation->send(
                AgentStreamEvent{AgentStreamEvent::BackgroundTaskFinished{childThreadID}});
    };
    const auto turnID = F::object(params, u"turn"_qs).and_then([](const QJsonObject &turn) {
        return F::string(turn, u"id"_qs);
    });
    if (method == u"turn/started") {
        const bool known = m_runningSubagentTurns.contains(childThreadID);
        m_runningSubagentTurns.insert(childThreadID, turnID.value_or(QString()));
        if (!known) {
            AgentBackgroundTask task;
            task.id = childThreadID;
            task.taskType = u"local_agent"_qs;
            task.runsInBackground = true;
            m_eventContinuation->send(AgentStreamEvent{AgentStreamEvent::BackgroundTaskStarted{task}});
        }
    } else if (method == u"turn/completed") {
        const auto stored = m_runningSubagentTurns.constFind(childThreadID);
        if (stored == m_runningSubagentTurns.constEnd())
            return;
        // The end of an older turn of a child that has started another.
        if (turnID && !stored->isEmpty() && *stored != *turnID)
            return;
        finish();
    } else if (method == u"thread/closed") {
        finish();
    } else if (method == u"thread/status/changed") {
        const QString type = F::object(params, u"status"_qs)
                                 .and_then([](const QJsonObject &status) {
                                     return F::string(status, u"type"_qs);
                                 })
                                 .value_or(QString());
        if (type == u"systemError" || type == u"notLoaded")
            finish();
    }
}

void CodexBackend::stopSubagents(const QStringList &ids)
{
    QList<std::pair<QString, QString>> pairs;
    Transport transport;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_stateLock);
        if (!m_transport)
            return;
        for (const QString &id : ids)
            if (const auto turn = m_runningSubagentTurns.constFind(id);
                turn != m_runningSubagentTurns.constEnd())
                pairs.append({id, *turn});
        transport = m_transport;
        generation = m_transportGeneration;
    }
    if (pairs.isEmpty())
        return;
    enqueueTurnWork([pairs, transport, generation](CodexBackend &self) {
        for (const auto &[threadID, turnID] : pairs) {
            if (!self.isCurrent(generation))
                return;
            // A failed interrupt leaves that child running; the others are still asked.
            (void)transport->request(u"turn/interrupt"_qs,
                                     QJsonObject{{u"threadId"_qs, threadID}, {u"turnId"_qs, turnID}});
        }
    });
}

void CodexBackend::emitRecoveryFailed(qint32 exitCode, std::optional<quint64> generation)
{
    AgentStreamEvent::StreamError error = CodexBackendInternal::streamError(
        u"Codex process exited unexpectedly and could not be restarted."_qs,
        u"process_recovery_failed"_qs);
    error.sessionErrorCode = SessionError::Code::recoveryFailed;
    error.exitCode = exitCode;
    emitAsyncError(error, generation);
}

void CodexBackend::handleUnexpectedTermination(qint32 exitCode, quint64 generation)
{
    bool unattended = false;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation || m_intentionallyTerminating)
            return;
        unattended = m_configuration
                     && m_configuration->executionPolicy == AgentExecutionPolicy::unattended;
    }
    if (unattended) {
        emitRecoveryFailed(exitCode, generation);
        return;
    }
    bool exhausted = false;
    {
        std::lock_guard lock(m_stateLock);
        exhausted = m_recoveryInFlight || m_recoveryAttempts >= maximumRecoveryAttempts;
        if (!exhausted) {
            ++m_recoveryAttempts;
            m_recoveryInFlight = true;
        }
    }
    if (exhausted) {
        emitRecoveryFailed(exitCode, std::nullopt);
        return;
    }
    m_recoveryQueue->enqueue([weak = weak_from_this(), exitCode, generation] {
        if (const auto self = weak.lock())
            self->recoverAfterUnexpectedTermination(exitCode, generation);
    });
}

void CodexBackend::recoverAfterUnexpectedTermination(qint32 exitCode, quint64 failedGeneration)
{
    const auto endRecovery = [this] {
        std::lock_guard lock(m_stateLock);
        m_recoveryInFlight = false;
    };
    std::optional<QString> threadID;
    std::optional<AgentBackendConfiguration> configuration;
    bool hasStream = false;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration == failedGeneration)
            threadID = m_threadID;
        configuration = m_configuration;
        hasStream = m_eventContinuation != nullptr;
    }
    if (!configuration || !threadID || !hasStream) {
        if (isCurrent(failedGeneration))
            emitRecoveryFailed(exitCode, std::nullopt);
        endRecovery();
        return;
    }
    const auto binaryPath = resolveExecutable();
    if (!binaryPath) {
        emitRecoveryFailed(exitCode, std::nullopt);
        endRecovery();
        return;
    }
    const Transport transport = m_transportFactory();
    transport->setSessionLog(configuration->sessionLog);
    quint64 generation = 0;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != failedGeneration) {
            // A start or a stop won the race; it owns the backend now.
            m_recoveryInFlight = false;
            transport->terminate();
            return;
        }
        generation = m_transportGeneration = failedGeneration + 1;
        m_activeTurnID.reset();
        m_pendingTurnStart = false;
        m_queuedSteerInputs.clear();
        if (m_eventContinuation)
            for (auto child = m_runningSubagentTurns.constBegin();
                 child != m_runningSubagentTurns.constEnd(); ++child)
                m_eventContinuation->send(
                    AgentStreamEvent{AgentStreamEvent::BackgroundTaskFinished{child.key()}});
        m_runningSubagentTurns.clear();
        // The dead server's requests can no longer be answered.
        m_requestContexts.clear();
        m_bufferingResumeGeneration.reset();
        m_bufferedResumeNotifications.clear();
    }

    const auto resumed = [&]() -> ThreadResult {
        if (auto launched = startTransport(transport, *binaryPath, *configuration, generation);
            !launched)
            return std::unexpected(launched.error());
        if (auto greeted = CodexAppServerClient::handshake(*transport); !greeted)
            return std::unexpected(greeted.error());
        if (!isCurrent(generation))
            return std::unexpected(superseded());
        auto response = startOrResumeThread(transport, configuration->withSessionID(threadID),
                                            generation);
        if (!response)
            return response;
        const QString resumedID = F::object(*response, u"thread"_qs)
                                      .and_then([](const QJsonObject &thread) {
                                          return F::string(thread, u"id"_qs);
                                      })
                                      .value_or(*threadID);
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return std::unexpected(superseded());
        m_threadID = resumedID;
        return response;
    }();

    if (!resumed) {
        transport->terminate();
        trackTermination(transport);
        if (!resumed.error().isCancellation()) {
            endRecovery();
            handleUnexpectedTermination(exitCode, generation);
            return;
        }
        endRecovery();
        return;
    }

    AgentStreamEvent::SystemInit init;
    {
        std::lock_guard lock(m_stateLock);
        init.sessionID = m_threadID;
    }
    init.model = F::string(*resumed, u"model"_qs);
    if (!init.model)
        init.model = configuration->model;
    yield(AgentStreamEvent{init});
    AgentDiagnostics::recordBackendExit(u"codex"_qs, exitCode, false, std::nullopt);
    logger().warning(u"recovered the Codex app-server after an unexpected exit code="_qs
                     + QString::number(exitCode));
    endRecovery();
}

} // namespace kestrune
