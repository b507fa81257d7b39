#include "backends/codex/codexappservertransport.h"

#include "agent/runtime/agentprocessenvironment.h"
#include "agent/runtime/agentprocessownershiptracker.h"
#include "agent/runtime/agentprocesstreeterminator.h"
#include "agent/runtime/sessionlifecyclelog.h"
#include "agent/runtime/sessiontranscriptwriter.h"
#include "chat/transcripttimestamp.h"
#include "core/utf8.h"
#include "mcp/mcpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include <condition_variable>
#include <limits>

#include <unistd.h>

namespace kestrune {

// The open debug transcript; touched only by the tasks of the transport's debug-log queue.
struct CodexAppServerTransport::DebugLog
{
    std::unique_ptr<SessionTranscriptWriter> writer;

    void close()
    {
        if (writer) {
            writer->close();
            writer.reset();
        }
    }
};

// One request waiting for its response. Whoever completes it fills what it knows and wakes
// the waiter once; later completions change nothing.
struct CodexAppServerTransport::PendingResponse
{
    std::mutex lock;
    std::condition_variable condition;
    bool signalled = false;
    std::optional<QJsonObject> result;
    std::optional<QString> error;
    std::optional<AgentConversationImportError> importFailure;

    template<typename Fill>
    void complete(Fill fill)
    {
        {
            std::lock_guard guard(lock);
            if (signalled)
                return;
            fill(*this);
            signalled = true;
        }
        condition.notify_all();
    }

    void fail(const QString &message)
    {
        complete([&](PendingResponse &pending) {
            if (!pending.result && !pending.error)
                pending.error = message;
        });
    }
};

static QString numberToken() { return QStringLiteral("__codex_rpc_number__:"); }

std::shared_ptr<CodexAppServerTransport>
CodexAppServerTransport::create(QProcessEnvironment childEnvironment,
                                bool optimizedTrackingEnabled,
                                std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
{
    return std::shared_ptr<CodexAppServerTransport>(new CodexAppServerTransport(
        std::move(childEnvironment), optimizedTrackingEnabled, std::move(backgroundMonitor)));
}

CodexAppServerTransport::CodexAppServerTransport(
    QProcessEnvironment childEnvironment, bool optimizedTrackingEnabled,
    std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
    : m_childEnvironment(std::move(childEnvironment))
    , m_maximumInboundBytes(std::numeric_limits<qint64>::max())
    , m_debugLog(std::make_shared<DebugLog>())
    , m_ownershipTracker(AgentProcessOwnershipTracker::create(
          AgentProcessSnapshotSampler::processWide(), optimizedTrackingEnabled,
          std::move(backgroundMonitor)))
{
    m_debugLogQueue.setMaxThreadCount(1);
}

CodexAppServerTransport::~CodexAppServerTransport()
{
    m_debugLogQueue.waitForDone();
}

bool CodexAppServerTransport::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_child && m_child->isRunning();
}

std::optional<QString> CodexAppServerTransport::debugLogPath() const
{
    std::lock_guard lock(m_lock);
    return m_debugLogPath;
}

std::shared_ptr<SessionLifecycleLog> CodexAppServerTransport::sessionLog() const
{
    std::lock_guard lock(m_lock);
    return m_sessionLog;
}

void CodexAppServerTransport::setSessionLog(std::shared_ptr<SessionLifecycleLog> log)
{
    std::lock_guard lock(m_lock);
    m_sessionLog = std::move(log);
}

std::optional<AgentTerminationFailure> CodexAppServerTransport::terminationFailure() const
{
    return m_terminationBarrier.recordedFailure();
}

QFuture<void> CodexAppServerTransport::waitForTermination()
{
    return m_terminationBarrier.wait();
}

std::optional<QString> CodexAppServerTransport::requestIDToken(const QJsonValue &id)
{
    if (id.isString())
        return id.toString();
    if (!id.isDouble())
        return std::nullopt;
    const qint64 integer = id.toInteger(std::numeric_limits<qint64>::min());
    if (integer != std::numeric_limits<qint64>::min() || id.toDouble() == double(integer))
        return numberToken() + QString::number(integer);
    return numberToken() + QString::number(id.toDouble(), 'g', 17);
}

// The endpoint without its token, and the token: "http://h:p/mcp/<token>" gives
// "http://h:p/mcp" and <token>. A URL without a token is passed as it is.
static std::pair<QString, std::optional<QString>> toolServerEndpoint(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const std::optional<QString> token =
        parsed.isValid() ? MCPServer::sessionID(parsed.path(QUrl::FullyEncoded)) : std::nullopt;
    if (!token || token->isEmpty())
        return {url, std::nullopt};
    QUrl endpoint = parsed;
    endpoint.setPath(QStringLiteral("/mcp"));
    endpoint.setQuery(QString());
    endpoint.setFragment(QString());
    return {endpoint.toString(QUrl::FullyEncoded), token};
}

QStringList CodexAppServerTransport::arguments(const CodexAppServerLaunch &launch)
{
    QStringList arguments{QStringLiteral("app-server"), QStringLiteral("--listen"),
                          QStringLiteral("stdio://")};
    if (launch.rawAgentReasoning)
        arguments << QStringLiteral("-c") << QStringLiteral("show_raw_agent_reasoning=true");
    if (launch.nativeSubagentsDisabled)
        arguments << QStringLiteral("-c") << QStringLiteral("features.multi_agent=false");
    if (!launch.mcpServerURL)
        return arguments;

    // The session token is the tool server's only guard, and every local account can read a
    // command line: the child gets it through its environment, sent as a bearer token.
    const auto [endpoint, token] = toolServerEndpoint(*launch.mcpServerURL);
    QStringList toolNames = MCPServer::toolNames().values();
    std::sort(toolNames.begin(), toolNames.end());
    for (QString &name : toolNames)
        name = u'"' + name + u'"';
    arguments << QStringLiteral("-c") << QStringLiteral("mcp_servers.kestrune.url=\"") + endpoint
                                              + u'"';
    if (token) {
        arguments << QStringLiteral("-c")
                  << QStringLiteral("mcp_servers.kestrune.bearer_token_env_var=\"")
                         + toolServerTokenVariable() + u'"';
    }
    arguments << QStringLiteral("-c")
              << QStringLiteral("mcp_servers.kestrune.tool_timeout_sec=")
                     + QString::number(std::numeric_limits<qint32>::max())
              << QStringLiteral("-c")
              << QStringLiteral("mcp_servers.kestrune.supports_parallel_tool_calls=false")
              << QStringLiteral("-c")
              << QStringLiteral("mcp_servers.kestrune.default_tools_approval_mode=\"approve\"")
              << QStringLiteral("-c")
              << QStringLiteral("mcp_servers.kestrune.enabled_tools=[") + toolNames.join(u',')
                     + u']'
              << QStringLiteral("-c")
              << QStringLiteral("mcp_servers.kestrune.omit_tools_from=[\"deferred\",\"code_mode\"]");
    return arguments;
}

QProcessEnvironment CodexAppServerTransport::environment(
    const CodexAppServerLaunch &launch, const QProcessEnvironment &childEnvironment,
    const QProcessEnvironment &baseEnvironment)
{
    QProcessEnvironment environment = AgentProcessEnvironment::mergedEnvironment(
        launch.binaryPath, launch.projectID, launch.mcpServerURL, qint32(::getpid()),
        baseEnvironment);
    environment.remove(toolServerTokenVariable());
    if (launch.mcpServerURL) {
        if (const std::optional<QString> token = toolServerEndpoint(*launch.mcpServerURL).second)
            environment.insert(toolServerTokenVariable(), *token);
    }
    for (const QString &key : childEnvironment.keys())
        environment.insert(key, childEnvironment.value(key));
    return environment;
}

void CodexAppServerTransport::recordEvent(const QString &name,
                                          const QMap<QString, QString> &fields) const
{
    if (const std::shared_ptr<SessionLifecycleLog> log = sessionLog())
        log->event(name, fields);
}

std::expected<void, AgentError> CodexAppServerTransport::start(const CodexAppServerLaunch &launch,
                                                               CodexAppServerHandlers handlers)
{
    ProcessLaunch processLaunch;
    processLaunch.program = launch.binaryPath;
    processLaunch.arguments = arguments(launch);
    processLaunch.workingDirectory = launch.workingDirectory;
    processLaunch.environment =
        environment(launch, m_childEnvironment, QProcessEnvironment::systemEnvironment());
    processLaunch.standardInput = ProcessLaunch::Channel::pipe;
    processLaunch.standardOutput = ProcessLaunch::Channel::pipe;
    processLaunch.standardError = ProcessLaunch::Channel::pipe;

    // The child's handlers take the lock too, so they wait until its state is in place.
    std::lock_guard lock(m_lock);
    m_handlers = std::move(handlers);
    m_terminationIsIntentional = false;
    m_inputClosed = false;
    openDebugLog();

    const std::weak_ptr<CodexAppServerTransport> weak = weak_from_this();
    ChildProcess::Handlers processHandlers;
    processHandlers.output = [weak](ProcessStream stream, QByteArrayView chunk) {
        if (const auto self = weak.lock())
            self->handleOutput(stream, chunk);
    };
    processHandlers.exited = [weak](const ProcessExit &) {
        if (const auto self = weak.lock())
            self->handleExit();
    };
    processHandlers.finished = [weak](const ProcessExit &exit) {
        if (const auto self = weak.lock())
            self->handleFinish(exit);
    };
    auto started = ChildProcess::start(processLaunch, std::move(processHandlers));
    if (!started) {
        const QString reason = started.error().description();
        m_ownershipTracker->stop();
        recordEvent(QStringLiteral("process-launch-failed"),
                    {{QStringLiteral("backend"), QStringLiteral("codex")},
                     {QStringLiteral("error"), reason}});
        cleanup(std::nullopt);
        return std::unexpected(AgentError{AgentError::ProcessLaunchFailed{reason}});
    }
    m_child = std::move(*started);
    const qint32 pid = m_child->pid();
    m_ownershipTracker->start(pid);
    recordEvent(QStringLiteral("process-started"),
                {{QStringLiteral("backend"), QStringLiteral("codex")},
                 {QStringLiteral("pid"), QString::number(pid)}});
    return {};
}

CodexRPCSendResult CodexAppServerTransport::sendJSONObject(QJsonObject message)
{
    message.insert(QStringLiteral("jsonrpc"), QStringLiteral("2.0"));
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // Several threads send; each line goes out whole, and the transcript keeps their order.
    std::lock_guard sendLock(m_sendLock);
    std::shared_ptr<ChildProcess> child;
    bool inputClosed = false;
    {
        std::lock_guard lock(m_lock);
        child = m_child;
        inputClosed = m_inputClosed;
    }
    if (!child) {
        return std::unexpected(AgentError{
            AgentError::StdinWriteFailed{QStringLiteral("Codex app-server stdin unavailable")}});
    }
    writeDebugLog(QStringLiteral("[STDIN] ") + QString::fromUtf8(line));
    // The process layer queues the bytes; a child that has ended or whose input is closed
    // would drop them, which is what a write to its pipe would report.
    if (inputClosed || !child->isRunning())
        return std::unexpected(AgentError{AgentError::StdinWriteFailed{qt_error_string(EPIPE)}});
    line.append('\n');
    child->write(std::move(line));
    return {};
}

CodexRPCResult CodexAppServerTransport::request(const QString &method, const QJsonObject &params)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto pending = std::make_shared<PendingResponse>();
    {
        std::lock_guard lock(m_lock);
        m_pendingResponses.insert(id, pending);
    }
    const CodexRPCSendResult sent = sendJSONObject(QJsonObject{
        {QStringLiteral("id"), id}, {QStringLiteral("method"), method},
        {QStringLiteral("params"), params}});
    if (!sent) {
        std::lock_guard lock(m_lock);
        m_pendingResponses.remove(id);
        return std::unexpected(sent.error());
    }

    bool completed = false;
    {
        std::unique_lock wait(pending->lock);
        completed = pending->condition.wait_for(wait, m_requestTimeout.load(),
                                                [&] { return pending->signalled; });
    }
    {
        std::lock_guard lock(m_lock);
        m_pendingResponses.remove(id);
    }
    if (!completed)
        return std::unexpected(
            CodexAppServerError::invalidStreamData(QStringLiteral("Timed out waiting for ") + method));
    std::lock_guard read(pending->lock);
    if (pending->importFailure)
        return std::unexpected(*pending->importFailure);
    if (pending->error)
        return std::unexpected(CodexAppServerError::invalidStreamData(*pending->error));
    return pending->result.value_or(QJsonObject());
}

CodexRPCSendResult CodexAppServerTransport::notify(const QString &method,
                                                   const QJsonObject &params)
{
    return sendJSONObject(
        QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("params"), params}});
}

CodexRPCSendResult CodexAppServerTransport::respond(const QString &id, const QJsonValue &result)
{
    return sendJSONObject(
        QJsonObject{{QStringLiteral("id"), takeServerRequestID(id)}, {QStringLiteral("result"), result}});
}

CodexRPCSendResult CodexAppServerTransport::respondError(const QString &id, int code,
                                                         const QString &message)
{
    const QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return sendJSONObject(
        QJsonObject{{QStringLiteral("id"), takeServerRequestID(id)}, {QStringLiteral("error"), error}});
}

QJsonValue CodexAppServerTransport::takeServerRequestID(const QString &id)
{
    std::lock_guard lock(m_lock);
    const auto stored = m_serverRequestIDs.constFind(id);
    if (stored == m_serverRequestIDs.cend())
        return id;
    const QJsonValue wireID = *stored;
    m_serverRequestIDs.erase(stored);
    return wireID;
}

void CodexAppServerTransport::terminate()
{
    std::shared_ptr<ChildProcess> child;
    QList<std::shared_ptr<PendingResponse>> taken;
    {
        std::lock_guard lock(m_lock);
        child = m_child;
        taken = m_pendingResponses.values();
        m_pendingResponses.clear();
        m_terminationIsIntentional = true;
        m_inputClosed = child != nullptr;
    }
    recordEvent(
        QStringLiteral("terminate-requested"),
        {{QStringLiteral("backend"), QStringLiteral("codex")},
         {QStringLiteral("wasRunning"),
          child && child->isRunning() ? QStringLiteral("true") : QStringLiteral("false")}});
    for (const auto &pending : std::as_const(taken))
        pending->fail(QStringLiteral("Codex app-server request cancelled"));
    if (child) {
        // The tree is taken before input ends: a child that exits at end of input would
        // otherwise orphan its own children before they are found.
        AgentProcessTreeTerminator::stopChildTree(*child, m_ownershipTracker.get(),
                                                  m_terminationBarrier);
        child->closeStandardInput();
    } else {
        cleanup(std::nullopt);
    }
}

void CodexAppServerTransport::handleOutput(ProcessStream stream, QByteArrayView chunk)
{
    if (stream == ProcessStream::standardError) {
        writeDebugLog(QStringLiteral("[STDERR] ") + Utf8::decode(chunk));
        return;
    }
    writeDebugLog(QStringLiteral("[STDOUT] ") + Utf8::decode(chunk));
    consume(chunk);
}

void CodexAppServerTransport::consume(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    QList<std::shared_ptr<PendingResponse>> overLimit;
    bool exceeded = false;
    const qint64 limit = m_maximumInboundBytes;
    {
        std::lock_guard lock(m_lock);
        if (m_inboundLimitExceeded)
            return;
        if (chunk.size() > limit || chunk.size() > limit - m_buffer.size()) {
            exceeded = m_inboundLimitExceeded = true;
            m_buffer = QByteArray();
            overLimit = m_pendingResponses.values();
        } else {
            // Only the new bytes are searched, so a long line arriving in many chunks is
            // scanned once.
            qsizetype searchFrom = m_buffer.size();
            m_buffer.append(chunk);
            qsizetype lineStart = 0;
            for (qsizetype feed = m_buffer.indexOf('\n', searchFrom); feed >= 0;
                 feed = m_buffer.indexOf('\n', lineStart)) {
                lines.append(m_buffer.sliced(lineStart, feed - lineStart));
                lineStart = feed + 1;
            }
            if (lineStart > 0)
                m_buffer.remove(0, lineStart);
        }
    }
    if (exceeded) {
        const AgentConversationImportError failure{AgentConversationImportError::Kind::tooLarge,
                                                   {}, limit};
        for (const auto &pending : std::as_const(overLimit))
            pending->complete([&](PendingResponse &taken) { taken.importFailure = failure; });
        terminate();
        return;
    }
    for (const QByteArray &line : std::as_const(lines)) {
        if (!QByteArrayView(line).isValidUtf8()) {
            writeDebugLog(QStringLiteral("[WARN] Dropped invalid UTF-8 line"));
            continue;
        }
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            dispatch(trimmed);
    }
}

void CodexAppServerTransport::dispatch(QByteArrayView line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const std::optional<QString> token = requestIDToken(id);

    if (const QJsonValue method = object.value(QStringLiteral("method")); method.isString()) {
        const QJsonObject params = object.value(QStringLiteral("params")).toObject();
        CodexAppServerHandlers handlers;
        {
            std::lock_guard lock(m_lock);
            if (token)
                m_serverRequestIDs.insert(*token, id);
            handlers = m_handlers;
        }
        if (token) {
            if (handlers.onRequest)
                handlers.onRequest(*token, method.toString(), params);
        } else if (handlers.onNotification) {
            handlers.onNotification(method.toString(), params);
        }
        return;
    }

    if (!token)
        return;
    std::shared_ptr<PendingResponse> pending;
    {
        std::lock_guard lock(m_lock);
        pending = m_pendingResponses.value(*token);
    }
    if (!pending)
        return; // timed out or cancelled already
    pending->complete([&](PendingResponse &response) {
        if (const auto result = object.constFind(QStringLiteral("result"));
            result != object.constEnd()) {
            response.result = result->isObject()
                ? result->toObject()
                : QJsonObject{{QStringLiteral("value"), *result}};
        }
        if (const QJsonValue error = object.value(QStringLiteral("error")); error.isObject()) {
            const QJsonValue message = error.toObject().value(QStringLiteral("message"));
            response.error = message.isString() ? message.toString()
                                                : QStringLiteral("Unknown Codex error");
        }
    });
}

void CodexAppServerTransport::handleExit()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_lock);
        child = m_child;
    }
    if (!child)
        return;
    AgentProcessTreeTerminator::stopLeftoversAfterExit(*child, m_ownershipTracker.get(),
                                                        m_terminationBarrier);
}

void CodexAppServerTransport::handleFinish(const ProcessExit &exit)
{
    // A last message without its line feed is still delivered.
    QByteArray rest;
    {
        std::lock_guard lock(m_lock);
        if (!m_inboundLimitExceeded)
            rest = std::exchange(m_buffer, QByteArray());
    }
    const QString text = Utf8::decode(rest).trimmed();
    if (!text.isEmpty()) {
        writeDebugLog(QStringLiteral("[STDOUT-drain] ") + text);
        dispatch(text.toUtf8());
    }
    cleanup(exit.code);
}

void CodexAppServerTransport::cleanup(std::optional<qint32> status)
{
    m_ownershipTracker->stop();
    bool intentional = false;
    std::function<void(qint32)> terminationHandler;
    QList<std::shared_ptr<PendingResponse>> taken;
    {
        std::lock_guard lock(m_lock);
        intentional = m_terminationIsIntentional;
        terminationHandler = std::move(m_handlers.onTerminated);
        m_handlers.onTerminated = nullptr;
        m_child.reset();
        m_inputClosed = false;
        m_terminationIsIntentional = false;
        taken = m_pendingResponses.values();
        m_pendingResponses.clear();
        m_serverRequestIDs.clear();
        m_buffer = QByteArray();
        m_inboundLimitExceeded = false;
    }
    recordEvent(QStringLiteral("process-exited"),
                {{QStringLiteral("backend"), QStringLiteral("codex")},
                 {QStringLiteral("exitCode"),
                  status ? QString::number(*status) : QStringLiteral("unknown")},
                 {QStringLiteral("intentional"),
                  intentional ? QStringLiteral("true") : QStringLiteral("false")}});
    closeDebugLog();
    const QString message = status
        ? QStringLiteral("Codex app-server exited with code ") + QString::number(*status)
            + QStringLiteral(" before responding")
        : QStringLiteral("Codex app-server exited before responding");
    for (const auto &pending : std::as_const(taken))
        pending->fail(message);
    if (status && !intentional && terminationHandler)
        terminationHandler(*status);
}

void CodexAppServerTransport::openDebugLog()
{
    std::unique_ptr<SessionTranscriptWriter> writer;
    if (m_sessionLog) {
        m_debugLogPath = m_sessionLog->detailsLogURL();
        writer = m_sessionLog->openTranscriptWriter();
    } else {
        SessionLifecycleLog::StandaloneTranscript standalone =
            SessionLifecycleLog::openStandaloneTranscript(
                QStringLiteral("codex-session"), std::nullopt,
                SessionTranscriptWriter::RetentionPolicy{20 * 1024 * 1024, 5});
        m_debugLogPath = standalone.url;
        writer = std::move(standalone.writer);
    }
    // Nothing is queued before the start, so the queue's thread cannot be using it.
    m_debugLog->writer = std::move(writer);
}

void CodexAppServerTransport::writeDebugLog(const QString &line)
{
    const QString text = m_capturesPayloads ? line : QStringLiteral("[RPC transport event]");
    QByteArray bytes = TranscriptTimestamp::prefix(text + u'\n').toUtf8();
    m_debugLogQueue.start([log = m_debugLog, bytes = std::move(bytes)] {
        if (log->writer && !log->writer->writeSafely(bytes))
            log->close(); // the transcript ends for this launch
    });
}

void CodexAppServerTransport::closeDebugLog()
{
    m_debugLogQueue.start([log = m_debugLog] { log->close(); });
    m_debugLogQueue.waitForDone();
}

} // namespace kestrune
