// ACPBackend's construction, its protocol answers, the launch of its agent and termination.
#include "backends/acp/acpbackend.h"

#include "agent/runtime/agentbackgroundprocessmonitor.h"
#include "agent/runtime/agentbinaryresolver.h"
#include "agent/runtime/agentprocessenvironment.h"
#include "backends/acp/acpbackendinternal.h"
#include "backends/acp/acpstdiotransport.h"
#include "chat/prompts.h"

#include <QRegularExpression>

#include <unistd.h>

namespace kestrune {

using namespace ACPBackendInternal;

std::shared_ptr<ACPBackend> ACPBackend::create(ACPProviderDefinition provider,
                                               std::optional<ResolvedAgentExecutable> resolved,
                                               std::shared_ptr<AgentBinaryResolver> binaryResolver,
                                               bool optimizedTrackingEnabled)
{
    std::function<std::optional<QString>()> resolveExecutable;
    if (resolved) {
        resolveExecutable = [path = resolved->invocationPath] { return std::optional(path); };
    } else {
        if (!binaryResolver)
            binaryResolver = AgentBinaryResolver::create();
        resolveExecutable = [binaryResolver, name = primaryBinaryName(provider)] {
            return binaryResolver->resolve(name, QProcessEnvironment::systemEnvironment());
        };
    }
    return std::shared_ptr<ACPBackend>(new ACPBackend(std::move(provider), Collaborators{},
                                                      std::move(resolveExecutable),
                                                      optimizedTrackingEnabled));
}

std::shared_ptr<ACPBackend> ACPBackend::create(ACPProviderDefinition provider,
                                               Collaborators collaborators)
{
    std::function<std::optional<QString>()> resolveExecutable;
    if (collaborators.binaryPath) {
        resolveExecutable = [path = *collaborators.binaryPath] { return std::optional(path); };
    } else {
        resolveExecutable = [resolver = AgentBinaryResolver::create(),
                             name = primaryBinaryName(provider)] {
            return resolver->resolve(name, QProcessEnvironment::systemEnvironment());
        };
    }
    return std::shared_ptr<ACPBackend>(new ACPBackend(
        std::move(provider), std::move(collaborators), std::move(resolveExecutable), true));
}

ACPBackend::ACPBackend(ACPProviderDefinition provider, Collaborators collaborators,
                       std::function<std::optional<QString>()> resolveExecutable,
                       bool optimizedTrackingEnabled)
    : m_backgroundProcessMonitor(std::make_shared<AgentBackgroundProcessMonitor>(
          false, QStringList{primaryBinaryName(provider)}, true))
    , m_displayName(provider.displayName)
    , m_resolveExecutable(std::move(resolveExecutable))
    , m_transportFactory(collaborators.transportFactory
                             ? std::move(collaborators.transportFactory)
                             : TransportFactory([optimizedTrackingEnabled,
                                                 monitor = m_backgroundProcessMonitor] {
                                   return std::shared_ptr<ACPTransporting>(
                                       ACPStdioTransport::create(optimizedTrackingEnabled, monitor));
                               }))
    , m_provider(provider)
    , m_acpRuntime(std::move(provider))
    , m_providerPrerequisites(std::move(collaborators.providerPrerequisites))
    , m_turnInactivityTimeout(collaborators.turnInactivityTimeout.value_or(
          turnInactivityTimeoutFromEnvironment(QProcessEnvironment::systemEnvironment())))
    , m_handshakeTimeoutSeconds(collaborators.handshakeTimeoutSeconds)
{
}

// Releasing the backend stops nothing of its own: the session terminates it first.
ACPBackend::~ACPBackend() = default;

double ACPBackend::turnInactivityTimeoutFromEnvironment(const QProcessEnvironment &environment)
{
    constexpr double defaultTimeout = 600;
    bool ok = false;
    const double value
        = environment.value(QStringLiteral("KESTRUNE_ACP_TURN_INACTIVITY_TIMEOUT")).trimmed().toDouble(&ok);
    return ok && value > 0 ? value : defaultTimeout;
}

bool ACPBackend::supportsSilentSessionResume() const
{
    std::optional<QString> sessionID;
    bool preserves = false;
    bool advertised = false;
    {
        std::lock_guard lock(m_lock);
        sessionID = m_acpSessionID;
        preserves = m_configuration
            && m_configuration->continuationPolicy
                == AgentSessionContinuationPolicy::preserveOriginalThread;
        advertised = m_advertisedSessionLoad || m_advertisedSessionResume;
    }
    if (!sessionID)
        return false;
    if (preserves)
        return advertised;
    return shouldAttemptSessionResume(*sessionID);
}

bool ACPBackend::shouldAttemptSessionResume(const QString &resumeID) const
{
    if (m_provider.runDefaults.sessionReusePolicy
        != ACPProviderDefinition::RunDefaults::SessionReusePolicy::reuseWhenAvailable)
        return false;
    if (!isProvider(u"opencode"))
        return true;
    // A UUID-shaped id is never an OpenCode session id.
    static const QRegularExpression uuidShape(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return !uuidShape.match(resumeID).hasMatch();
}

bool ACPBackend::didFallBackToNewSessionOnLastStart() const
{
    std::lock_guard lock(m_lock);
    return m_didFallBackFromResumeToNewSession;
}

bool ACPBackend::isRunning() const
{
    std::shared_ptr<ACPTransporting> transport;
    {
        std::lock_guard lock(m_lock);
        transport = m_transport;
    }
    return transport && transport->isRunning();
}

std::optional<QString> ACPBackend::debugLogPath() const
{
    std::shared_ptr<ACPTransporting> transport;
    {
        std::lock_guard lock(m_lock);
        transport = m_transport;
    }
    return transport ? transport->debugLogPath() : std::nullopt;
}

std::optional<AgentTerminationFailure> ACPBackend::terminationFailure() const
{
    return m_terminationBarrier.recordedFailure();
}

QFuture<void> ACPBackend::waitForTermination()
{
    return m_terminationBarrier.wait();
}

std::optional<QString>
ACPBackend::effectiveSystemPrompt(const AgentBackendConfiguration &configuration) const
{
    if (configuration.systemPromptAppend && !configuration.systemPromptAppend->isEmpty())
        return configuration.systemPromptAppend;
    if (isProvider(u"opencode")) {
        static const QString openCodeAppendix = Prompts::opencodeAppendix();
        return openCodeAppendix;
    }
    if (isProvider(u"cursor")) {
        static const QString cursorAppendix = Prompts::cursorAppendix();
        return cursorAppendix;
    }
    return std::nullopt;
}

std::expected<AgentEventStream, AgentError> ACPBackend::start(AgentBackendConfiguration configuration)
{
    const std::optional<QString> binaryPath = m_resolveExecutable();
    if (!binaryPath)
        return std::unexpected(AgentError{AgentError::BinaryNotFound{}});

    terminate();

    const std::optional<QString> systemPrompt = effectiveSystemPrompt(configuration);
    const AgentEventStream stream = std::make_shared<AsyncChannel<AgentStreamEvent>>();
    {
        std::lock_guard lock(m_lock);
        ++m_runGeneration;
        m_mapper = ACPEventMapper();
        m_mapper.knownModel = configuration.model;
        m_mapper.knownSessionID = configuration.sessionID;
        m_receivedTurnResult = true;
        m_hasInjectedSystemPrompt = false;
        m_nextRequestID = 0;
        m_pendingResponses.clear();
        m_awaitedResponseIDs.clear();
        m_pendingPermissionOptions.clear();
        m_appToolPermissionRequestIDs.clear();
        m_promptCoordinator = {};
        m_acpMCPDescriptor = {};
        m_acpSessionID.reset();
        m_didFallBackFromResumeToNewSession = false;
        m_systemPromptAppend = systemPrompt;
        m_configuration = configuration;
        m_binaryPath = binaryPath;
        m_intentionallyTerminating = false;
        m_suppressResumeReplayUpdates = false;
        m_isSuppressingCompactionOutput = false;
        m_suppressedCompactionMessageIDs.clear();
        m_suppressedCompactionToolCallIDs.clear();
        m_suppressedCursorTodoToolCallIDs.clear();
        m_publishedCursorTaskBridgeToolCallIDs.clear();
        m_permissionDeniedInTurn = false;
        m_eventContinuation = stream;
    }

    std::expected<void, AgentError> launched;
    if (m_providerPrerequisites)
        launched = m_providerPrerequisites(configuration, *binaryPath);
    if (launched)
        launched = startTransport(*binaryPath, configuration);
    if (!launched) {
        std::shared_ptr<ACPTransporting> transport;
        {
            std::lock_guard lock(m_lock);
            transport = std::exchange(m_transport, nullptr);
            m_eventContinuation.reset();
        }
        if (transport) {
            transport->terminate();
            trackTermination(transport);
        }
        stream->finish();
        return std::unexpected(launched.error());
    }

    if (!performBlockingHandshake(configuration, stream))
        teardownAfterHandshakeFailure(stream);
    return stream;
}

std::expected<ACPResolvedProviderRuntime, AgentError>
ACPBackend::resolveProviderRuntime(const QString &binaryPath,
                                   const AgentBackendConfiguration &configuration) const
{
    ACPProviderRuntimeContext context;
    context.binaryPath = binaryPath;
    context.worktreeURL = configuration.workingDirectory;
    context.mcpURL = configuration.mcpServerURL;
    context.mcpBridgeExecutablePath = configuration.mcpBridgeExecutablePath;
    context.settings = providerSettings(configuration);
    context.baseEnvironment = AgentProcessEnvironment::mergedEnvironment(
        binaryPath, configuration.projectID, configuration.mcpServerURL, ::getpid(),
        QProcessEnvironment::systemEnvironment());
    auto resolved = m_acpRuntime.resolveManagedProcess(context);
    if (!resolved)
        return std::unexpected(
            AgentError{AgentError::ProcessLaunchFailed{resolved.error().errorDescription()}});
    return *resolved;
}

std::expected<void, AgentError>
ACPBackend::startTransport(const QString &binaryPath, const AgentBackendConfiguration &configuration)
{
    const std::shared_ptr<ACPTransporting> transport = m_transportFactory();
    transport->setSessionLog(configuration.sessionLog);
    transport->setLifecycleBackendName(m_provider.id.rawValue);

    const auto runtime = resolveProviderRuntime(binaryPath, configuration);
    if (!runtime)
        return std::unexpected(runtime.error());
    const QString workingDirectory
        = runtime->launch.workingDirectory.value_or(configuration.workingDirectory);

    std::shared_ptr<ACPTransporting> previous;
    {
        std::lock_guard lock(m_lock);
        previous = std::exchange(m_transport, transport);
        m_acpMCPDescriptor = runtime->mcp;
    }
    if (previous) {
        previous->terminate();
        trackTermination(previous);
    }

    const std::weak_ptr<ACPBackend> weak = weak_from_this();
    const std::weak_ptr<ACPTransporting> weakTransport = transport;
    // The binary given here, not the launch's executable: recovery relaunches the same one.
    return transport->start(
        binaryPath, workingDirectory, runtime->launch.arguments, runtime->launch.environment,
        [weak](const QJsonObject &message) {
            if (const std::shared_ptr<ACPBackend> self = weak.lock())
                self->handleMessage(message);
        },
        [weak, weakTransport](qint32 status) {
            const std::shared_ptr<ACPBackend> self = weak.lock();
            const std::shared_ptr<ACPTransporting> ended = weakTransport.lock();
            if (self && ended)
                self->handleTermination(status, ended.get());
        });
}

void ACPBackend::trackTermination(const std::shared_ptr<ACPTransporting> &transport)
{
    if (auto awaiting = std::dynamic_pointer_cast<AgentTerminationAwaiting>(transport))
        m_terminationBarrier.track(std::move(awaiting));
}

void ACPBackend::terminate()
{
    std::shared_ptr<ACPTransporting> transport;
    {
        std::lock_guard lock(m_lock);
        m_intentionallyTerminating = true;
        ++m_runGeneration;
        transport = std::exchange(m_transport, nullptr);
    }
    if (transport) {
        transport->terminate();
        trackTermination(transport);
    }
    {
        std::lock_guard lock(m_lock);
        if (m_eventContinuation)
            std::exchange(m_eventContinuation, nullptr)->finish();
        m_systemPromptAppend.reset();
        m_promptCoordinator = {};
        m_suppressResumeReplayUpdates = false;
        m_isSuppressingCompactionOutput = false;
        m_suppressedCompactionMessageIDs.clear();
        m_suppressedCompactionToolCallIDs.clear();
    }
    failAwaitedResponses(m_displayName + QStringLiteral(" request cancelled because the backend terminated"));
}

void ACPBackend::yield(const AgentStreamEvent &event)
{
    AgentEventStream stream;
    {
        std::lock_guard lock(m_lock);
        stream = m_eventContinuation;
    }
    if (stream)
        stream->send(event);
}

void ACPBackend::yield(const QList<AgentStreamEvent> &events)
{
    AgentEventStream stream;
    {
        std::lock_guard lock(m_lock);
        stream = m_eventContinuation;
    }
    if (!stream)
        return;
    for (const AgentStreamEvent &event : events)
        stream->send(event);
}

// Termination handling: the current process ended without being asked to. A turn in progress
// is closed with its result; then the stream ends (relaunching the session is not done here).
void ACPBackend::handleTermination(qint32 exitCode, const ACPTransporting *transport)
{
    QList<AgentStreamEvent> events;
    bool idle = true;
    bool hasSession = false;
    {
        std::lock_guard lock(m_lock);
        if (m_transport.get() != transport || m_intentionallyTerminating)
            return;
        idle = m_receivedTurnResult;
        hasSession = m_acpSessionID.has_value();
        if (!idle)
            events = m_mapper.finishTurnAfterTermination();
        m_receivedTurnResult = true;
    }
    failAwaitedResponses(m_displayName + QStringLiteral(" process exited unexpectedly (code ")
                         + QString::number(exitCode) + u')');
    // Before the session is up the failed handshake reports the exit and tears the run down.
    if (!hasSession)
        return;
    yield(events);
    if (idle) {
        std::shared_ptr<ACPTransporting> ended;
        AgentEventStream stream;
        {
            std::lock_guard lock(m_lock);
            ended = std::exchange(m_transport, nullptr);
            stream = std::exchange(m_eventContinuation, nullptr);
        }
        if (stream)
            stream->finish();
        if (ended)
            trackTermination(ended);
        logger().debug([&] {
            return QString(m_displayName + QStringLiteral(" process exited code=")
                           + QString::number(exitCode));
        });
        return;
    }
    emitRecoveryFailure(exitCode >= 0 ? std::optional(exitCode) : std::nullopt);
}

void ACPBackend::emitRecoveryFailure(std::optional<qint32> exitCode)
{
    std::shared_ptr<ACPTransporting> transport;
    AgentEventStream stream;
    {
        std::lock_guard lock(m_lock);
        transport = std::exchange(m_transport, nullptr);
        stream = std::exchange(m_eventContinuation, nullptr);
    }
    if (transport) {
        transport->terminate();
        trackTermination(transport);
    }
    if (!stream)
        return;
    AgentStreamEvent::StreamError error;
    error.message = m_displayName
        + QStringLiteral(" process exited unexpectedly and could not be restarted.");
    error.code = QStringLiteral("process_recovery_failed");
    error.exitCode = exitCode;
    stream->send(AgentStreamEvent{error});
    stream->finish();
}

} // namespace kestrune
