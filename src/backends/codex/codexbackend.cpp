#include "backends/codex/codexbackend.h"

#include "agent/runtime/agentbackgroundprocessmonitor.h"
#include "agent/runtime/agentbinaryresolver.h"
#include "backends/codex/codexappservertransport.h"
#include "backends/codex/codexbackendinternal.h"
#include "agent/agentjsonfields.h"

#include <QJsonDocument>

namespace kestrune {

namespace F = AgentJSONFields;
using CodexBackendInternal::logger;

std::shared_ptr<CodexBackend>
CodexBackend::create(std::optional<ResolvedAgentExecutable> resolvedExecutable,
                     std::shared_ptr<AgentBinaryResolver> binaryResolver,
                     bool optimizedTrackingEnabled)
{
    Collaborators collaborators;
    collaborators.binaryResolver = binaryResolver ? std::move(binaryResolver)
                                                  : AgentBinaryResolver::create();
    if (resolvedExecutable)
        collaborators.binaryPathOverride = resolvedExecutable->invocationPath;
    collaborators.auxiliaryTransportFactory = [optimizedTrackingEnabled] {
        return std::shared_ptr<CodexAppServerTransporting>(
            CodexAppServerTransport::create({}, optimizedTrackingEnabled));
    };
    auto backend = std::shared_ptr<CodexBackend>(new CodexBackend(std::move(collaborators)));
    // The chat transports report the app-server's background work to the backend's monitor.
    const_cast<TransportFactory &>(backend->m_transportFactory)
        = [optimizedTrackingEnabled, monitor = backend->m_backgroundProcessMonitor] {
              return std::shared_ptr<CodexAppServerTransporting>(
                  CodexAppServerTransport::create({}, optimizedTrackingEnabled, monitor));
          };
    return backend;
}

std::shared_ptr<CodexBackend> CodexBackend::create(Collaborators collaborators)
{
    if (!collaborators.transportFactory)
        collaborators.transportFactory = CodexAppServerClient::defaultTransportFactory();
    return std::shared_ptr<CodexBackend>(new CodexBackend(std::move(collaborators)));
}

CodexBackend::CodexBackend(Collaborators collaborators)
    : m_backgroundProcessMonitor(std::make_shared<AgentBackgroundProcessMonitor>(
          false, QStringList{QStringLiteral("codex")}, false))
    , m_auxiliaryClient(collaborators.binaryResolver,
                        collaborators.auxiliaryTransportFactory
                            ? collaborators.auxiliaryTransportFactory
                            : CodexAppServerClient::defaultTransportFactory(),
                        collaborators.binaryPathOverride)
    , m_historyProvider(std::make_shared<CodexSessionHistoryProvider>(m_auxiliaryClient))
    , m_transportFactory(std::move(collaborators.transportFactory))
    , m_resumeInspection(collaborators.resumeInspection
                             ? std::move(collaborators.resumeInspection)
                             : ResumeInspector([](const QString &threadID) {
                                   return CodexSessionHistoryProvider::resumeInspectionForSession(
                                       threadID, CodexSessionHistoryProvider::defaultSessionsRoot());
                               }))
    , m_turnRequestQueue(
          std::make_shared<SerialQueue>(QStringLiteral("net.kestrune.agent.codex.turn-requests")))
    , m_recoveryQueue(
          std::make_shared<SerialQueue>(QStringLiteral("net.kestrune.agent.codex.recovery")))
{}

CodexBackend::~CodexBackend()
{
    terminate();
    // Released by its own queued work: a queue's thread cannot join itself, so that queue is
    // left to idle rather than destroyed here.
    for (std::shared_ptr<SerialQueue> *queue : {&m_turnRequestQueue, &m_recoveryQueue})
        if ((*queue)->isCurrent())
            new std::shared_ptr<SerialQueue>(std::move(*queue));
}

bool CodexBackend::supportsSilentSessionResume() const
{
    std::lock_guard lock(m_stateLock);
    return m_threadID.has_value();
}

bool CodexBackend::isRunning() const
{
    std::lock_guard lock(m_stateLock);
    return m_transport && m_transport->isRunning();
}

std::optional<QString> CodexBackend::debugLogPath() const
{
    std::lock_guard lock(m_stateLock);
    return m_transport ? m_transport->debugLogPath() : std::nullopt;
}

std::optional<AgentTerminationFailure> CodexBackend::terminationFailure() const
{
    return m_terminationBarrier.recordedFailure();
}

QFuture<void> CodexBackend::waitForTermination()
{
    return m_terminationBarrier.wait();
}

std::expected<QString, AgentError> CodexBackend::resolveExecutable() const
{
    const auto executable = m_auxiliaryClient.resolveExecutable();
    if (!executable)
        return std::unexpected(AgentError{AgentError::BinaryNotFound{}});
    return *executable;
}

bool CodexBackend::isCurrent(quint64 generation) const
{
    std::lock_guard lock(m_stateLock);
    return m_transportGeneration == generation;
}

CodexAppServerError CodexBackend::superseded() const
{
    // A newer start, a stop or a recovery took over; the caller's work no longer matters.
    return CodexAppServerError::Cancelled{};
}

std::expected<AgentEventStream, AgentError> CodexBackend::start(AgentBackendConfiguration configuration)
{
    const auto binaryPath = resolveExecutable();
    if (!binaryPath)
        return std::unexpected(binaryPath.error());

    terminate();

    const AgentEventStream stream = std::make_shared<AsyncChannel<AgentStreamEvent>>();
    auto mapper = std::make_shared<CodexAppServerEventMapper>();
    QSet<QString> dynamicToolNames;
    for (const DynamicToolSpec &tool : configuration.dynamicTools)
        dynamicToolNames.insert(tool.name);
    mapper->setHiddenDynamicToolNames(dynamicToolNames);
    const Transport transport = m_transportFactory();
    transport->setSessionLog(configuration.sessionLog);
    quint64 generation = 0;
    {
        std::lock_guard lock(m_stateLock);
        m_intentionallyTerminating = false;
        m_configuration = configuration;
        m_currentPermissionMode = configuration.permissionMode.value_or(QStringLiteral("default"));
        m_lastNonPlanPermissionMode = m_currentPermissionMode == u"plan"
                                          ? QStringLiteral("default")
                                          : m_currentPermissionMode;
        m_requestContexts.clear();
        m_mapper = mapper;
        m_eventContinuation = stream;
        m_threadID.reset();
        m_activeTurnID.reset();
        m_runningSubagentTurns.clear();
        m_pendingTurnStart = false;
        m_queuedSteerInputs.clear();
        m_recoveryAttempts = 0;
        m_recoveryInFlight = false;
        generation = ++m_transportGeneration;
    }

    const auto started = [&]() -> std::expected<QJsonObject, CodexAppServerError> {
        if (auto launched = startTransport(transport, *binaryPath, configuration, generation);
            !launched)
            return std::unexpected(launched.error());
        if (auto greeted = CodexAppServerClient::handshake(*transport); !greeted)
            return std::unexpected(greeted.error());
        auto response = startOrResumeThread(transport, configuration, generation);
        if (!response)
            return response;
        const QString threadID = F::object(*response, u"thread"_qs)
                                     .and_then([](const QJsonObject &thread) {
                                         return F::string(thread, u"id"_qs);
                                     })
                                     .value_or(configuration.sessionID.value_or(QString()));
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return std::unexpected(superseded());
        m_threadID = threadID;
        return response;
    }();

    if (!started) {
        bool installed = false;
        {
            std::lock_guard lock(m_stateLock);
            installed = m_transport == transport;
        }
        if (!installed) {
            transport->terminate();
            trackTermination(transport);
        }
        terminate();
        const CodexAppServerError &error = started.error();
        if (const AgentError *agentError = error.get<AgentError>())
            return std::unexpected(*agentError);
        return std::unexpected(AgentError{AgentError::ProcessLaunchFailed{error.errorDescription()}});
    }

    AgentStreamEvent::SystemInit init;
    {
        std::lock_guard lock(m_stateLock);
        init.sessionID = m_threadID;
    }
    init.model = F::string(*started, u"model"_qs);
    if (!init.model)
        init.model = configuration.model;
    stream->send(AgentStreamEvent{init});
    return stream;
}

std::expected<void, CodexAppServerError>
CodexBackend::startTransport(const Transport &transport, const QString &binaryPath,
                             const AgentBackendConfiguration &configuration, quint64 generation)
{
    CodexAppServerLaunch launch;
    launch.binaryPath = binaryPath;
    launch.workingDirectory = configuration.workingDirectory;
    launch.projectID = configuration.projectID;
    launch.mcpServerURL = configuration.mcpServerURL;
    launch.rawAgentReasoning = configuration.rawAgentReasoning;
    launch.nativeSubagentsDisabled = configuration.nativeSubagentsDisabled;

    const std::weak_ptr<CodexBackend> weak = weak_from_this();
    CodexAppServerHandlers handlers;
    handlers.onNotification = [weak, generation](const QString &method, const QJsonObject &params) {
        if (const auto self = weak.lock())
            self->handleNotification(method, params, generation);
    };
    handlers.onRequest = [weak, generation](const QString &id, const QString &method,
                                            const QJsonObject &params) {
        if (const auto self = weak.lock())
            self->handleRequest(id, method, params, generation);
    };
    handlers.onTerminated = [weak, generation](qint32 status) {
        if (const auto self = weak.lock())
            self->handleUnexpectedTermination(status, generation);
    };
    if (auto started = transport->start(launch, std::move(handlers)); !started)
        return std::unexpected(started.error());
    std::lock_guard lock(m_stateLock);
    if (m_transportGeneration != generation)
        return std::unexpected(superseded());
    m_transport = transport;
    return {};
}

CodexBackend::ThreadResult CodexBackend::request(const Transport &transport, quint64 generation,
                                                 const QString &method, const QJsonObject &params)
{
    if (!isCurrent(generation))
        return std::unexpected(superseded());
    CodexRPCResult response = transport->request(method, params);
    if (response && !isCurrent(generation))
        return std::unexpected(superseded());
    return response;
}

CodexBackend::ThreadResult
CodexBackend::startOrResumeThread(const Transport &transport,
                                  const AgentBackendConfiguration &configuration,
                                  quint64 generation)
{
    if (!configuration.sessionID)
        return startThread(transport, configuration, generation);
    const QString sessionID = *configuration.sessionID;
    const auto root = canonicalRootThreadID(transport, sessionID, generation);
    if (!root)
        return std::unexpected(root.error());
    const bool preserve
        = configuration.continuationPolicy == AgentSessionContinuationPolicy::preserveOriginalThread;
    if (preserve && *root != sessionID)
        return std::unexpected(CodexAppServerError(AgentError{AgentError::UnsupportedContinuation{
            u"thread "_qs + sessionID + u" resolves to parent "_qs + *root}}));

    const CodexResumeInspection inspection = m_resumeInspection(*root);
    switch (inspection.kind) {
    case CodexResumeInspection::Kind::safe:
    case CodexResumeInspection::Kind::notFound:
        return resumeRootThread(transport, configuration, *root, generation);
    case CodexResumeInspection::Kind::requiresMigration:
        // Moving a conversation off a thread that still declares the older tools is not built
        // here; such a thread is not resumed as it is.
        return std::unexpected(CodexAppServerError(AgentError{AgentError::UnsupportedContinuation{
            u"thread "_qs + *root + u" still carries legacy dynamic-tool metadata"_qs}}));
    case CodexResumeInspection::Kind::unknown:
        break;
    }
    return std::unexpected(CodexAppServerError::invalidStreamData(
        u"Refusing to resume a Codex thread whose dynamic-tool metadata is unknown: "_qs
        + inspection.reason));
}

std::expected<QString, CodexAppServerError>
CodexBackend::canonicalRootThreadID(const Transport &transport, const QString &requestedThreadID,
                                    quint64 generation)
{
    const auto unusable = [] {
        return CodexAppServerError::invalidStreamData(
            u"Codex thread/read did not return usable thread metadata."_qs);
    };
    QSet<QString> visited{requestedThreadID};
    int budget = 9;
    QString current = requestedThreadID;
    for (;;) {
        const QJsonObject params{{u"threadId"_qs, current}, {u"includeTurns"_qs, false}};
        const ThreadResult response = request(transport, generation, u"thread/read"_qs, params);
        if (!response)
            return std::unexpected(response.error());
        const auto thread = F::object(*response, u"thread"_qs);
        if (!thread)
            return std::unexpected(unusable());
        const QString id = F::string(*thread, u"id"_qs).value_or(QString());
        const QString resolved = id.isEmpty() ? current : id;
        const auto parent = F::string(*thread, u"parentThreadId"_qs);
        if (!parent)
            return resolved;
        if (parent->isEmpty())
            return std::unexpected(unusable());
        if (--budget == 0)
            return std::unexpected(CodexAppServerError::invalidStreamData(
                u"Codex exceeded the subagent parent limit while resolving the root thread."_qs));
        if (visited.contains(*parent))
            return std::unexpected(CodexAppServerError::invalidStreamData(
                u"Codex returned a cycle while resolving a subagent thread to its root."_qs));
        visited.insert(*parent);
        current = *parent;
    }
}

CodexBackend::ThreadResult CodexBackend::startThread(const Transport &transport,
                                                     const AgentBackendConfiguration &configuration,
                                                     quint64 generation)
{
    QString mode;
    {
        std::lock_guard lock(m_stateLock);
        mode = m_currentPermissionMode;
    }
    ThreadResult response = request(transport, generation, u"thread/start"_qs,
                                     threadParams(configuration, mode, std::nullopt, true, false));
    if (response || configuration.dynamicTools.isEmpty())
        return response;
    // A server that predates dynamic tools refuses the field; it gets the thread without them.
    const AgentError *error = response.error().get<AgentError>();
    const auto *invalid = error ? std::get_if<AgentError::InvalidStreamData>(&error->value) : nullptr;
    if (!invalid
        || (invalid->reason != u"unknown field dynamicTools"
            && !invalid->reason.contains(u"unknown field `dynamicTools`")))
        return response;
    return request(transport, generation, u"thread/start"_qs,
                   threadParams(configuration, mode, std::nullopt, false, false));
}

CodexBackend::ThreadResult
CodexBackend::resumeRootThread(const Transport &transport,
                               const AgentBackendConfiguration &configuration,
                               const QString &rootThreadID, quint64 generation)
{
    QString mode;
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return std::unexpected(superseded());
        mode = m_currentPermissionMode;
        m_bufferingResumeGeneration = generation;
        m_bufferedResumeNotifications.clear();
    }
    const auto stopBuffering = [&] {
        std::lock_guard lock(m_stateLock);
        if (m_bufferingResumeGeneration == generation) {
            m_bufferingResumeGeneration.reset();
            m_bufferedResumeNotifications.clear();
        }
    };
    const ThreadResult response
        = request(transport, generation, u"thread/resume"_qs,
                  threadParams(configuration, mode, rootThreadID, false, true));
    if (!response) {
        stopBuffering();
        return response;
    }
    const QString returned = F::object(*response, u"thread"_qs)
                                 .and_then([](const QJsonObject &thread) {
                                     return F::string(thread, u"id"_qs);
                                 })
                                 .value_or(rootThreadID);
    if (configuration.continuationPolicy == AgentSessionContinuationPolicy::preserveOriginalThread
        && returned != rootThreadID) {
        stopBuffering();
        return std::unexpected(CodexAppServerError(AgentError{AgentError::UnsupportedContinuation{
            u"resume of thread "_qs + rootThreadID + u" returned replacement "_qs + returned}}));
    }
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation) {
            m_bufferingResumeGeneration.reset();
            m_bufferedResumeNotifications.clear();
            return std::unexpected(superseded());
        }
        m_threadID = returned;
    }
    // Notifications held back during the resume follow its response, in arrival order; those of
    // other threads are the server's replay of old work and are dropped.
    for (;;) {
        QList<std::pair<QString, QJsonObject>> held;
        {
            std::lock_guard lock(m_stateLock);
            if (m_bufferingResumeGeneration != generation)
                return std::unexpected(superseded());
            if (m_bufferedResumeNotifications.isEmpty()) {
                m_bufferingResumeGeneration.reset();
                return response;
            }
            held = std::exchange(m_bufferedResumeNotifications, {});
        }
        for (const auto &[method, params] : held)
            if (F::string(params, u"threadId"_qs) == returned)
                processNotification(method, params, generation);
    }
}

QJsonObject CodexBackend::threadParams(const AgentBackendConfiguration &configuration,
                                       const QString &permissionMode,
                                       const std::optional<QString> &threadID,
                                       bool includeDynamicTools, bool excludeTurns)
{
    QJsonObject params{
        {u"cwd"_qs, configuration.workingDirectory},
        {u"approvalPolicy"_qs, CodexBackendInternal::approvalPolicy(permissionMode)},
        {u"sandbox"_qs, permissionMode == u"plan"                ? u"read-only"_qs
                        : permissionMode == u"bypassPermissions" ? u"danger-full-access"_qs
                                                                 : u"workspace-write"_qs},
        {u"personality"_qs, u"pragmatic"_qs},
    };
    if (configuration.model)
        params.insert(u"model"_qs, *configuration.model);
    if (configuration.systemPromptAppend)
        params.insert(u"developerInstructions"_qs, *configuration.systemPromptAppend);
    if (configuration.providerHooksDisabled)
        params.insert(u"config"_qs,
                      QJsonObject{{u"features.hooks"_qs, false}, {u"notify"_qs, QJsonArray()}});
    if (includeDynamicTools && !configuration.dynamicTools.isEmpty()) {
        QJsonArray tools;
        for (const DynamicToolSpec &spec : configuration.dynamicTools)
            tools.append(dynamicToolPayload(spec));
        params.insert(u"dynamicTools"_qs, tools);
    }
    if (threadID)
        params.insert(u"threadId"_qs, *threadID);
    if (excludeTurns)
        params.insert(u"excludeTurns"_qs, true);
    return params;
}

void CodexBackend::handleNotification(const QString &method, const QJsonObject &params,
                                      quint64 generation)
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_transportGeneration != generation)
            return;
        if (params.value(u"threadId"_qs).isString() && m_bufferingResumeGeneration == generation) {
            m_bufferedResumeNotifications.append({method, params});
            return;
        }
    }
    processNotification(method, params, generation);
}

void CodexBackend::terminate()
{
    Transport transport;
    AgentEventStream stream;
    {
        std::lock_guard lock(m_stateLock);
        m_intentionallyTerminating = true;
        ++m_transportGeneration;
        m_threadID.reset();
        m_activeTurnID.reset();
        m_runningSubagentTurns.clear();
        m_pendingTurnStart = false;
        m_queuedSteerInputs.clear();
        transport = std::exchange(m_transport, nullptr);
        stream = std::exchange(m_eventContinuation, nullptr);
        m_bufferingResumeGeneration.reset();
        m_bufferedResumeNotifications.clear();
        m_requestContexts.clear();
        m_recoveryAttempts = 0;
        m_recoveryInFlight = false;
    }
    if (transport) {
        transport->terminate();
        trackTermination(transport);
    }
    if (stream)
        stream->finish();
}

void CodexBackend::trackTermination(const Transport &transport)
{
    if (auto awaiting = std::dynamic_pointer_cast<AgentTerminationAwaiting>(transport))
        m_terminationBarrier.track(std::move(awaiting));
}

void CodexBackend::yield(const AgentStreamEvent &event)
{
    AgentEventStream stream;
    {
        std::lock_guard lock(m_stateLock);
        stream = m_eventContinuation;
    }
    if (stream)
        stream->send(event);
}

} // namespace kestrune
