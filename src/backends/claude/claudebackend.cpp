#include "backends/claude/claudebackend.h"

#include "agent/runtime/agentbackgroundprocessmonitor.h"
#include "agent/runtime/agentbinaryresolver.h"
#include "backends/claude/agentstreamwriter.h"
#include "core/kestrunelogger.h"

#include <QProcessEnvironment>

namespace kestrune {

static const KestruneLogger &backendLog()
{
    static const KestruneLogger logger(QStringLiteral("ClaudeBackend"));
    return logger;
}

std::shared_ptr<ClaudeBackend>
ClaudeBackend::create(std::optional<ResolvedAgentExecutable> resolvedExecutable,
                      std::shared_ptr<AgentBinaryResolver> binaryResolver,
                      std::optional<ModelCatalog> catalog, CatalogProvider catalogProvider,
                      std::shared_ptr<ClaudeModelCatalogCache> modelCache,
                      bool optimizedTrackingEnabled)
{
    return std::shared_ptr<ClaudeBackend>(
        new ClaudeBackend(std::move(resolvedExecutable), std::move(binaryResolver),
                          std::move(catalog), std::move(catalogProvider), std::move(modelCache),
                          optimizedTrackingEnabled));
}

ClaudeBackend::ClaudeBackend(std::optional<ResolvedAgentExecutable> resolvedExecutable,
                             std::shared_ptr<AgentBinaryResolver> binaryResolver,
                             std::optional<ModelCatalog> catalog, CatalogProvider catalogProvider,
                             std::shared_ptr<ClaudeModelCatalogCache> modelCache,
                             bool optimizedTrackingEnabled)
    : m_binaryPathOverride(resolvedExecutable ? std::optional(resolvedExecutable->invocationPath)
                                              : std::nullopt)
    , m_cliVersion(resolvedExecutable ? std::optional(resolvedExecutable->version) : std::nullopt)
    , m_binaryResolver(binaryResolver ? std::move(binaryResolver) : AgentBinaryResolver::create())
    , m_injectedCatalog(std::move(catalog))
    , m_catalogProvider(std::move(catalogProvider))
    , m_modelCache(std::move(modelCache))
    , m_backgroundProcessMonitor(std::make_shared<AgentBackgroundProcessMonitor>(true, QStringList(), true))
{
    m_processFactory = [optimizedTrackingEnabled, monitor = m_backgroundProcessMonitor](
                           const AgentProcessConfiguration &configuration) {
        return std::static_pointer_cast<AgentProcessing>(
            AgentProcess::create(configuration, optimizedTrackingEnabled, monitor));
    };
}

bool ClaudeBackend::supportsSilentSessionResume() const
{
    std::lock_guard lock(m_lock);
    return m_sessionID.has_value();
}

bool ClaudeBackend::isRunning() const
{
    std::shared_ptr<AgentProcessing> process;
    {
        std::lock_guard lock(m_lock);
        process = m_process;
    }
    return process && process->isRunning();
}

std::optional<QString> ClaudeBackend::debugLogPath() const
{
    std::shared_ptr<AgentProcessing> process;
    {
        std::lock_guard lock(m_lock);
        process = m_process;
    }
    return process ? process->debugLogPath() : std::nullopt;
}

QSet<QString> ClaudeBackend::hiddenToolNames() const
{
    return {QStringLiteral("EnterPlanMode"), QStringLiteral("ExitPlanMode"),
            QStringLiteral("AskUserQuestion")};
}

std::optional<AgentTerminationFailure> ClaudeBackend::terminationFailure() const
{
    return m_terminationBarrier.recordedFailure();
}

QFuture<void> ClaudeBackend::waitForTermination()
{
    return m_terminationBarrier.wait();
}

ClaudeTurnCostLedger ClaudeBackend::turnCostLedger() const
{
    std::lock_guard lock(m_lock);
    return m_turnCostLedger;
}

void ClaudeBackend::trackTermination(const std::shared_ptr<AgentProcessing> &process)
{
    if (auto awaiting = std::dynamic_pointer_cast<AgentTerminationAwaiting>(process))
        m_terminationBarrier.track(std::move(awaiting));
}

std::expected<AgentEventStream, AgentError>
ClaudeBackend::start(AgentBackendConfiguration configuration)
{
    std::lock_guard lifecycle(m_processLifecycleLock);
    return startProcessLifecycle(std::move(configuration));
}

std::expected<AgentEventStream, AgentError>
ClaudeBackend::startProcessLifecycle(AgentBackendConfiguration configuration)
{
    std::optional<QString> binaryPath = m_binaryPathOverride;
    if (!binaryPath)
        binaryPath = m_binaryResolver->resolve(QStringLiteral("claude"),
                                               QProcessEnvironment::systemEnvironment());
    if (!binaryPath)
        return std::unexpected(AgentError{AgentError::BinaryNotFound{}});

    quint64 generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = ++m_currentProcessGeneration;
    }
    terminateProcessLifecycle();
    m_intentionallyTerminating = false;

    AgentProcessConfiguration processConfiguration;
    processConfiguration.binaryPath = *binaryPath;
    processConfiguration.workingDirectory = configuration.workingDirectory;
    processConfiguration.sessionID = configuration.sessionID;
    processConfiguration.projectID = configuration.projectID;
    processConfiguration.mcpServerURL = configuration.mcpServerURL;
    processConfiguration.permissionMode = configuration.permissionMode;
    processConfiguration.allowedTools = configuration.allowedTools;
    processConfiguration.additionalDirectories
        = configuration.additionalDirectories + configuration.readOnlyDirectories;
    processConfiguration.maxTurns = configuration.maxTurns;
    processConfiguration.maxBudgetUSD = configuration.maxBudgetUSD;
    if (configuration.model)
        processConfiguration.model = ClaudeModelID::cliArgument(
            *configuration.model, supportsOneMillionContext(*configuration.model));
    processConfiguration.effort = configuration.effort;
    processConfiguration.systemPromptAppend = configuration.systemPromptAppend;
    processConfiguration.additionalArguments = configuration.additionalArguments;
    processConfiguration.sessionLog = configuration.sessionLog;

    const AgentEventStream stream = std::make_shared<AsyncChannel<AgentStreamEvent>>();
    {
        std::lock_guard lock(m_lock);
        m_sessionID = configuration.sessionID;
        m_configuration = std::move(configuration);
        m_processConfiguration = processConfiguration;
        m_eventContinuation = stream;
        m_receivedResult = false;
        m_recoveryInFlight = false;
    }
    if (auto started = startProcess(processConfiguration, generation); !started) {
        {
            std::lock_guard lock(m_lock);
            m_eventContinuation.reset();
            m_process.reset();
        }
        stream->finish();
        return std::unexpected(started.error());
    }
    return stream;
}

std::expected<std::shared_ptr<AgentProcessing>, AgentError>
ClaudeBackend::startProcess(const AgentProcessConfiguration &configuration, quint64 generation)
{
    const std::shared_ptr<AgentProcessing> process = m_processFactory(configuration);
    bool current = false;
    {
        std::lock_guard lock(m_lock);
        current = generation == m_currentProcessGeneration;
        if (current) {
            m_process = process;
            m_turnCostLedger.resetForNewChild(configuration.sessionID);
        }
    }
    const std::weak_ptr<ClaudeBackend> weak = weak_from_this();
    const std::weak_ptr<AgentProcessing> weakProcess = process;
    AgentProcessHandlers handlers{
        [weak, weakProcess, generation](AgentStreamEvent event) {
            if (const auto self = weak.lock())
                self->consumeProcessEvent(std::move(event), weakProcess, generation);
        },
        [weak, generation] {
            if (const auto self = weak.lock())
                self->handleProcessStreamEnded(generation);
        }};
    if (auto started = process->start(std::move(handlers)); !started)
        return std::unexpected(started.error());
    {
        std::lock_guard lock(m_lock);
        current = current && generation == m_currentProcessGeneration;
    }
    if (!current) {
        // A newer start or stop won the race.
        process->terminate();
        trackTermination(process);
    }
    return process;
}

void ClaudeBackend::terminate()
{
    std::lock_guard lifecycle(m_processLifecycleLock);
    terminateProcessLifecycle();
}

void ClaudeBackend::terminateProcessLifecycle()
{
    m_intentionallyTerminating = true;
    std::shared_ptr<AgentProcessing> process;
    {
        std::lock_guard lock(m_lock);
        process = std::exchange(m_process, nullptr);
        if (m_eventContinuation)
            std::exchange(m_eventContinuation, nullptr)->finish();
        m_receivedResult = false;
        m_recoveryInFlight = false;
    }
    if (process) {
        process->terminate();
        trackTermination(process);
    }
}

std::expected<void, AgentError> ClaudeBackend::send(AgentBackendCommand command)
{
    QByteArray line;
    if (const auto *message = std::get_if<AgentBackendCommand::SendMessage>(&command.value))
        line = AgentStreamWriter::encodeUserMessage(message->text, message->attachments);
    else if (const auto *next = std::get_if<AgentBackendCommand::SendMessageNext>(&command.value))
        line = AgentStreamWriter::encodeUserMessage(next->text, next->attachments);
    else if (const auto *answer = std::get_if<AgentBackendCommand::RespondToPermission>(&command.value))
        line = AgentStreamWriter::encodePermissionResponse(answer->requestID, answer->allowed,
                                                           answer->input, answer->denyMessage);
    else if (const auto *mode = std::get_if<AgentBackendCommand::SetPermissionMode>(&command.value))
        line = AgentStreamWriter::encodeSetPermissionMode(mode->mode);
    else
        return {}; // queued prompts and live configuration changes have no line of their own
    std::shared_ptr<AgentProcessing> process;
    {
        std::lock_guard lock(m_lock);
        process = m_process;
    }
    if (!process)
        return {};
    return process->send(std::move(line));
}

void ClaudeBackend::interrupt()
{
    std::shared_ptr<AgentProcessing> process;
    {
        std::lock_guard lock(m_lock);
        process = m_process;
    }
    if (process)
        process->interrupt();
}

void ClaudeBackend::consumeProcessEvent(AgentStreamEvent event,
                                        const std::weak_ptr<AgentProcessing> &from,
                                        quint64 generation)
{
    std::optional<std::pair<QString, QString>> declined;
    if (auto *error = std::get_if<AgentStreamEvent::StreamError>(&event.payload)) {
        if (error->category == AgentStreamEvent::StreamError::Category::general)
            error->category = AgentStreamEvent::StreamError::structuredCategory(error->code);
        if (error->controlRequestID)
            declined.emplace(*error->controlRequestID, error->message);
    }
    std::shared_ptr<AgentProcessing> stale;
    {
        std::lock_guard lock(m_lock);
        stale = handleProcessEvent(std::move(event), generation);
    }
    if (stale) {
        stale->terminate();
        trackTermination(stale);
    }
    if (!declined)
        return;
    // The child waits for an answer to every control request; one we cannot serve is refused.
    if (const std::shared_ptr<AgentProcessing> process = from.lock()) {
        if (!process->send(AgentStreamWriter::encodeControlErrorResponse(declined->first,
                                                                          declined->second)))
            backendLog().error(QStringLiteral("Unable to decline unsupported control request"));
    }
}

std::shared_ptr<AgentProcessing> ClaudeBackend::handleProcessEvent(AgentStreamEvent event,
                                                                   quint64 generation)
{
    if (generation != m_currentProcessGeneration)
        return nullptr;
    if (const auto *init = event.get<AgentStreamEvent::SystemInit>()) {
        if (m_configuration
            && m_configuration->continuationPolicy
                == AgentSessionContinuationPolicy::preserveOriginalThread
            && m_configuration->sessionID && init->sessionID != m_configuration->sessionID) {
            // The child did not resume the conversation it was asked to resume.
            ++m_currentProcessGeneration;
            std::shared_ptr<AgentProcessing> stale = std::exchange(m_process, nullptr);
            if (m_eventContinuation) {
                AgentStreamEvent::StreamError error;
                error.message = QStringLiteral(
                    "The provider could not restore the conversation with its original identity.");
                m_eventContinuation->send(AgentStreamEvent{std::move(error)});
                std::exchange(m_eventContinuation, nullptr)->finish();
            }
            return stale;
        }
        if (init->sessionID)
            m_sessionID = init->sessionID;
        if (init->cliVersion)
            m_turnCostLedger.cliVersion = init->cliVersion;
    } else if (auto *result = std::get_if<AgentStreamEvent::Result>(&event.payload)) {
        m_receivedResult = true;
        m_recoveryAttempts = 0;
        result->costUSD = m_turnCostLedger.turnCost(result->costUSD, result->sessionID);
    }
    if (m_eventContinuation)
        m_eventContinuation->send(std::move(event));
    return nullptr;
}

} // namespace kestrune
