// ACPBackend's handshake: initialize, authenticate and the session set-up, waited for by start().
#include "backends/acp/acpbackend.h"

#include "backends/acp/acpbackendinternal.h"
#include "agent/agentjsonfields.h"

#include <QFileInfo>

#include <condition_variable>
#include <thread>

namespace kestrune {

using namespace ACPBackendInternal;
namespace Fields = AgentJSONFields;

// One handshake's meeting point with the start() that waits for it. A handshake commits its
// session (id and systemInit) only while nobody gave up on it and its run is still current, so
// one that answers after the wait timed out, or after a restart, changes nothing.
struct ACPBackend::HandshakeRun
{
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    bool succeeded = false;
    quint64 generation = 0;
    AgentEventStream stream;
};

namespace {

AgentError unsupportedContinuation(const QString &reason)
{
    return AgentError{AgentError::UnsupportedContinuation{reason}};
}

// The working folder with symbolic links resolved; as given when it does not exist.
QString resolvedWorkingDirectory(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

void ACPBackend::emitHandshakeFailure(const AgentEventStream &stream, const QString &message)
{
    AgentStreamEvent::StreamError error;
    error.message = message;
    error.code = QStringLiteral("opencode_handshake");
    stream->send(AgentStreamEvent{error});
    stream->send(failedResult(std::nullopt, std::nullopt));
}

bool ACPBackend::performBlockingHandshake(const AgentBackendConfiguration &configuration,
                                          const AgentEventStream &stream)
{
    const auto run = std::make_shared<HandshakeRun>();
    run->stream = stream;
    {
        std::lock_guard lock(m_lock);
        run->generation = m_runGeneration;
    }
    // A thread of its own: the requests block on answers that arrive on the transport's
    // thread, and a pool thread could be queued behind the caller's.
    std::thread(&ACPBackend::runHandshake, weak_from_this(), configuration, run).detach();

    std::unique_lock lock(run->lock);
    const auto limit = std::chrono::duration<double>(m_handshakeTimeoutSeconds);
    if (run->changed.wait_for(lock, limit, [&] { return run->done; }))
        return run->succeeded;
    run->abandoned = true;
    lock.unlock();

    logger().error(QString(m_displayName + QStringLiteral(" handshake timed out after ")
                           + QString::number(m_handshakeTimeoutSeconds, 'f', 1) + u's'));
    emitHandshakeFailure(stream, m_displayName + QStringLiteral(" startup timed out after ")
                                     + QString::number(qRound64(m_handshakeTimeoutSeconds)) + u's');
    return false;
}

void ACPBackend::runHandshake(std::weak_ptr<ACPBackend> weak, AgentBackendConfiguration configuration,
                              std::shared_ptr<HandshakeRun> run)
{
    std::expected<QString, AgentError> sessionID
        = std::unexpected(AgentError{AgentError::SessionNotStarted{}});
    if (const std::shared_ptr<ACPBackend> self = weak.lock())
        sessionID = self->handshakeBody(configuration);
    const std::shared_ptr<ACPBackend> self = weak.lock();

    // Committed under the run's lock, so start() sees either this outcome or its own timeout.
    std::unique_lock runLock(run->lock);
    if (run->abandoned)
        return; // start() has already reported the timeout
    bool succeeded = false;
    if (self && !sessionID) {
        logger().error(QString(self->m_displayName + QStringLiteral(" handshake failed: ")
                               + sessionID.error().errorDescription()));
        self->emitHandshakeFailure(run->stream, self->m_displayName
                                                    + QStringLiteral(" startup failed: ")
                                                    + sessionID.error().errorDescription());
    } else if (self) {
        std::lock_guard lock(self->m_lock);
        // A terminate or a newer start came first: this run's session is nobody's.
        succeeded = self->m_runGeneration == run->generation;
        if (succeeded) {
            self->m_acpSessionID = *sessionID;
            self->m_mapper.knownModel = configuration.model;
            self->m_mapper.knownSessionID = *sessionID;
            self->m_mapper.hasEmittedSystemInit = true;
        }
    }
    if (succeeded) {
        AgentStreamEvent::SystemInit init;
        init.sessionID = *sessionID;
        init.model = configuration.model;
        run->stream->send(AgentStreamEvent{init});
    }
    run->done = true;
    run->succeeded = succeeded;
    runLock.unlock();
    run->changed.notify_all();
}

std::expected<QString, AgentError>
ACPBackend::handshakeBody(const AgentBackendConfiguration &configuration)
{
    if (auto initialized = sendInitialize(); !initialized)
        return std::unexpected(initialized.error());
    if (auto authenticated = sendAuthenticationIfNeeded(); !authenticated)
        return std::unexpected(authenticated.error());
    return sendSessionSetup(configuration);
}

std::expected<void, AgentError> ACPBackend::sendInitialize()
{
    QJsonObject capabilities{
        {QStringLiteral("fs"),
         QJsonObject{{QStringLiteral("readTextFile"), false},
                     {QStringLiteral("writeTextFile"), false}}},
        {QStringLiteral("terminal"), false},
    };
    if (isProvider(u"opencode"))
        capabilities.insert(QStringLiteral("_meta"),
                            QJsonObject{{QStringLiteral("opencode/child-session-updates"), true}});
    const QJsonObject params{
        {QStringLiteral("protocolVersion"), 1},
        {QStringLiteral("clientCapabilities"), capabilities},
        {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Kestrune")},
                                                   {QStringLiteral("version"), QStringLiteral("1.0")}}},
    };
    const RequestResult answer = sendRequest(QStringLiteral("initialize"), params);
    if (!answer)
        return std::unexpected(answer.error());
    const QJsonObject result = *answer && (*answer)->isObject() ? (*answer)->toObject() : QJsonObject{};
    const QJsonObject agent
        = Fields::object(result, QStringLiteral("agentCapabilities")).value_or(QJsonObject{});
    const QJsonObject session
        = Fields::object(agent, QStringLiteral("sessionCapabilities")).value_or(QJsonObject{});
    const QJsonObject meta = Fields::object(agent, QStringLiteral("_meta")).value_or(QJsonObject{});
    const QJsonValue childUpdates = meta.value(QStringLiteral("opencode/child-session-updates"));

    std::lock_guard lock(m_lock);
    m_mapper.tracksOpenCodeSubagentToolCalls = !(childUpdates.isBool() && childUpdates.toBool());
    const QJsonValue loadSession = agent.value(QStringLiteral("loadSession"));
    m_advertisedSessionLoad = loadSession.isBool() && loadSession.toBool();
    m_advertisedSessionResume = session.contains(QStringLiteral("resume"));
    return {};
}

std::expected<void, AgentError> ACPBackend::sendAuthenticationIfNeeded()
{
    if (!m_provider.authentication || m_provider.authentication->methodID.isEmpty())
        return {};
    const RequestResult answer = sendRequest(
        QStringLiteral("authenticate"),
        QJsonObject{{QStringLiteral("methodId"), m_provider.authentication->methodID}});
    if (!answer)
        return std::unexpected(answer.error());
    return {};
}

std::expected<QString, AgentError>
ACPBackend::sendSessionSetup(const AgentBackendConfiguration &configuration)
{
    QJsonArray mcpServers;
    {
        std::lock_guard lock(m_lock);
        mcpServers = mcpServerConfig(m_acpMCPDescriptor);
    }
    const QString cwd = resolvedWorkingDirectory(configuration.workingDirectory);
    const QString resumeID = configuration.sessionID.value_or(QString());
    if (resumeID.isEmpty())
        return sendSessionNew(mcpServers, cwd);
    if (configuration.continuationPolicy == AgentSessionContinuationPolicy::preserveOriginalThread)
        return resumePreservingThread(resumeID, mcpServers, cwd);
    if (!shouldAttemptSessionResume(resumeID))
        return sendSessionNew(mcpServers, cwd);

    {
        std::lock_guard lock(m_lock);
        m_suppressResumeReplayUpdates = true;
    }
    const RequestResult answer = sendRequest(
        QStringLiteral("session/resume"),
        QJsonObject{{QStringLiteral("sessionId"), resumeID},
                    {QStringLiteral("cwd"), cwd},
                    {QStringLiteral("mcpServers"), mcpServers}});
    {
        std::lock_guard lock(m_lock);
        m_suppressResumeReplayUpdates = false;
        if (!answer && isMethodNotFound(answer.error()))
            m_didFallBackFromResumeToNewSession = true;
    }
    if (!answer) {
        if (isMethodNotFound(answer.error()))
            return sendSessionNew(mcpServers, cwd);
        return std::unexpected(answer.error());
    }
    const QJsonObject result = *answer && (*answer)->isObject() ? (*answer)->toObject() : QJsonObject{};
    return Fields::string(result, QStringLiteral("sessionId")).value_or(resumeID);
}

std::expected<QString, AgentError> ACPBackend::sendSessionNew(const QJsonArray &mcpServers,
                                                              const QString &cwd)
{
    const RequestResult answer
        = sendRequest(QStringLiteral("session/new"),
                      QJsonObject{{QStringLiteral("cwd"), cwd}, {QStringLiteral("mcpServers"), mcpServers}});
    if (!answer)
        return std::unexpected(answer.error());
    const QJsonObject result = *answer && (*answer)->isObject() ? (*answer)->toObject() : QJsonObject{};
    const std::optional<QString> sessionID = Fields::string(result, QStringLiteral("sessionId"));
    if (!sessionID)
        return std::unexpected(AgentError{
            AgentError::ProcessLaunchFailed{QStringLiteral("session/new did not return a sessionId")}});
    return *sessionID;
}

std::expected<QString, AgentError> ACPBackend::resumePreservingThread(const QString &resumeID,
                                                                      const QJsonArray &mcpServers,
                                                                      const QString &cwd)
{
    bool resume = false;
    {
        std::lock_guard lock(m_lock);
        if (!m_advertisedSessionResume && !m_advertisedSessionLoad)
            return std::unexpected(unsupportedContinuation(QStringLiteral(
                "This provider version does not advertise exact session restoration.")));
        resume = m_advertisedSessionResume;
        m_suppressResumeReplayUpdates = true;
    }
    const RequestResult answer = sendRequest(
        resume ? QStringLiteral("session/resume") : QStringLiteral("session/load"),
        QJsonObject{{QStringLiteral("sessionId"), resumeID},
                    {QStringLiteral("cwd"), cwd},
                    {QStringLiteral("mcpServers"), mcpServers}});
    {
        std::lock_guard lock(m_lock);
        m_suppressResumeReplayUpdates = false;
    }
    if (!answer) {
        if (isMethodNotFound(answer.error()))
            return std::unexpected(unsupportedContinuation(
                QStringLiteral("The provider rejected its advertised session restoration capability.")));
        return std::unexpected(answer.error());
    }
    if (!*answer || !(*answer)->isObject())
        return std::unexpected(unsupportedContinuation(
            QStringLiteral("The provider returned an invalid session restoration response.")));
    const std::optional<QString> answered
        = Fields::string((*answer)->toObject(), QStringLiteral("sessionId"));
    if (answered && *answered != resumeID)
        return std::unexpected(
            unsupportedContinuation(QStringLiteral("The provider returned a different native session ID.")));
    return resumeID;
}

void ACPBackend::teardownAfterHandshakeFailure(const AgentEventStream &stream)
{
    std::shared_ptr<ACPTransporting> transport;
    {
        std::lock_guard lock(m_lock);
        ++m_runGeneration;
        transport = std::exchange(m_transport, nullptr);
        m_pendingPermissionOptions.clear();
        m_acpSessionID.reset();
        m_systemPromptAppend.reset();
        m_receivedTurnResult = true;
        m_suppressResumeReplayUpdates = false;
        m_eventContinuation.reset();
    }
    failAwaitedResponses(m_displayName + QStringLiteral(" startup handshake ended before responding"));
    {
        std::lock_guard lock(m_lock);
        m_pendingResponses.clear();
    }
    if (transport) {
        transport->terminate();
        trackTermination(transport);
    }
    stream->finish();
}

} // namespace kestrune
