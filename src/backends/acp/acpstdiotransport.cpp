#include "backends/acp/acpstdiotransport.h"

#include "agent/runtime/agentprocessownershiptracker.h"
#include "agent/runtime/agentprocesstreeterminator.h"
#include "agent/runtime/sessionlifecyclelog.h"
#include "agent/runtime/sessiontranscriptwriter.h"
#include "chat/transcripttimestamp.h"
#include "core/kestrunelogger.h"
#include "core/utf8.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <csignal>

namespace kestrune {

static const KestruneLogger &transportLog()
{
    static const KestruneLogger logger(QStringLiteral("ACPStdioTransport"));
    return logger;
}

// The open debug transcript; touched only by the tasks of the transport's debug-log queue.
struct ACPStdioTransport::DebugLog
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

std::shared_ptr<ACPStdioTransport>
ACPStdioTransport::create(bool optimizedTrackingEnabled,
                          std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
{
    return std::shared_ptr<ACPStdioTransport>(
        new ACPStdioTransport(optimizedTrackingEnabled, std::move(backgroundMonitor)));
}

ACPStdioTransport::ACPStdioTransport(
    bool optimizedTrackingEnabled,
    std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
    : m_maximumInboundBytes(std::numeric_limits<qint64>::max())
    , m_debugLog(std::make_shared<DebugLog>())
    , m_ownershipTracker(AgentProcessOwnershipTracker::create(
          AgentProcessSnapshotSampler::processWide(), optimizedTrackingEnabled,
          std::move(backgroundMonitor)))
{
    m_debugLogQueue.setMaxThreadCount(1);
}

ACPStdioTransport::~ACPStdioTransport()
{
    m_debugLogQueue.waitForDone();
}

void ACPStdioTransport::setOnReadFailure(ReadFailureHandler handler)
{
    std::lock_guard lock(m_lock);
    m_onReadFailure = std::move(handler);
}

bool ACPStdioTransport::isRunning() const
{
    std::lock_guard lock(m_lock);
    return m_child && m_child->isRunning();
}

std::optional<QString> ACPStdioTransport::debugLogPath() const
{
    std::lock_guard lock(m_lock);
    return m_debugLogPath;
}

std::shared_ptr<SessionLifecycleLog> ACPStdioTransport::sessionLog() const
{
    std::lock_guard lock(m_lock);
    return m_sessionLog;
}

void ACPStdioTransport::setSessionLog(std::shared_ptr<SessionLifecycleLog> log)
{
    std::lock_guard lock(m_lock);
    m_sessionLog = std::move(log);
}

QString ACPStdioTransport::lifecycleBackendName() const
{
    std::lock_guard lock(m_lock);
    return m_lifecycleBackendName;
}

void ACPStdioTransport::setLifecycleBackendName(const QString &name)
{
    std::lock_guard lock(m_lock);
    m_lifecycleBackendName = name;
}

std::optional<AgentTerminationFailure> ACPStdioTransport::terminationFailure() const
{
    return m_terminationBarrier.recordedFailure();
}

QFuture<void> ACPStdioTransport::waitForTermination()
{
    return m_terminationBarrier.wait();
}

QString ACPStdioTransport::redactingSessionTokens(QString text)
{
    static const QRegularExpression token(QStringLiteral(R"((/mcp/)[^/\s"'?#\\]+)"));
    if (text.contains(QStringLiteral("/mcp/")))
        text.replace(token, QStringLiteral("\\1redacted"));
    return text;
}

void ACPStdioTransport::recordEvent(const QString &name,
                                    const QMap<QString, QString> &fields) const
{
    if (const std::shared_ptr<SessionLifecycleLog> log = sessionLog())
        log->event(name, fields);
}

std::expected<void, AgentError>
ACPStdioTransport::start(const QString &binaryPath, const QString &workingDirectory,
                         const QStringList &arguments, const QProcessEnvironment &environment,
                         EventHandler onEvent, TerminationHandler onTerminated)
{
    ProcessLaunch launch;
    launch.program = binaryPath;
    launch.arguments = arguments;
    launch.workingDirectory = workingDirectory;
    launch.environment = environment; // exactly this; nothing of the application's own
    launch.standardInput = ProcessLaunch::Channel::pipe;
    launch.standardOutput = ProcessLaunch::Channel::pipe;
    launch.standardError = ProcessLaunch::Channel::pipe;

    // The child's handlers take the lock too, so they wait until its state is in place.
    std::lock_guard lock(m_lock);
    m_eventHandler = std::move(onEvent);
    m_terminationHandler = std::move(onTerminated);
    openDebugLog();
    m_terminationIsIntentional = false;

    const std::weak_ptr<ACPStdioTransport> weak = weak_from_this();
    ChildProcess::Handlers handlers;
    handlers.output = [weak](ProcessStream stream, QByteArrayView chunk) {
        if (const auto self = weak.lock())
            self->handleOutput(stream, chunk);
    };
    handlers.exited = [weak](const ProcessExit &) {
        if (const auto self = weak.lock())
            self->handleExit();
    };
    handlers.finished = [weak](const ProcessExit &exit) {
        if (const auto self = weak.lock())
            self->handleFinish(exit);
    };
    auto started = ChildProcess::start(launch, std::move(handlers));
    if (!started) {
        const QString reason = started.error().description();
        m_ownershipTracker->stop();
        recordEvent(QStringLiteral("process-launch-failed"),
                    {{QStringLiteral("backend"), m_lifecycleBackendName},
                     {QStringLiteral("error"), reason}});
        cleanup();
        return std::unexpected(AgentError{AgentError::ProcessLaunchFailed{reason}});
    }
    m_child = std::move(*started);
    const qint32 pid = m_child->pid();
    m_ownershipTracker->start(pid);
    transportLog().debug([backend = m_lifecycleBackendName, pid]() -> QString {
        return QStringLiteral("ACP process started backend=") + backend + QStringLiteral(" PID=")
            + QString::number(pid);
    });
    recordEvent(QStringLiteral("process-started"),
                {{QStringLiteral("backend"), m_lifecycleBackendName},
                 {QStringLiteral("pid"), QString::number(pid)}});
    return {};
}

std::expected<void, AgentError> ACPStdioTransport::send(const QJsonObject &message)
{
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // Several threads send; each line goes out whole, and the transcript keeps their order.
    std::lock_guard sendLock(m_sendLock);
    writeDebugLog(QStringLiteral("[STDIN] ") + QString::fromUtf8(line));
    line.append('\n');
    std::shared_ptr<ChildProcess> child;
    bool inputClosed = false;
    {
        std::lock_guard lock(m_lock);
        child = m_child;
        inputClosed = m_inputClosed;
    }
    if (!child)
        return std::unexpected(
            AgentError{AgentError::StdinWriteFailed{QStringLiteral("ACP stdin unavailable")}});
    // The process layer queues the bytes; a child that has ended or whose input is closed
    // would drop them, which is what a write to its pipe would report.
    if (inputClosed || !child->isRunning())
        return std::unexpected(AgentError{AgentError::StdinWriteFailed{qt_error_string(EPIPE)}});
    child->write(std::move(line));
    return {};
}

void ACPStdioTransport::interrupt()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_lock);
        child = m_child;
    }
    if (child)
        child->signal(SIGINT);
}

void ACPStdioTransport::terminate()
{
    std::shared_ptr<ChildProcess> child;
    QString backend;
    {
        std::lock_guard lock(m_lock);
        m_terminationIsIntentional = true;
        child = m_child;
        m_inputClosed = child != nullptr;
        backend = m_lifecycleBackendName;
    }
    recordEvent(
        QStringLiteral("terminate-requested"),
        {{QStringLiteral("backend"), backend},
         {QStringLiteral("wasRunning"),
          child && child->isRunning() ? QStringLiteral("true") : QStringLiteral("false")}});
    // Nothing more of this child reaches the transcript, its exit line included.
    closeDebugLog(true);
    if (child) {
        // The tree is taken before input ends: a child that exits at end of input would
        // otherwise orphan its own children before they are found.
        AgentProcessTreeTerminator::stopChildTree(*child, m_ownershipTracker.get(),
                                                  m_terminationBarrier);
        child->closeStandardInput();
    } else {
        cleanup();
    }
}

void ACPStdioTransport::handleOutput(ProcessStream stream, QByteArrayView chunk)
{
    if (stream == ProcessStream::standardError) {
        writeDebugLog(QStringLiteral("[STDERR] ") + Utf8::decode(chunk));
        return;
    }
    bool drained = false;
    {
        std::lock_guard lock(m_lock);
        drained = m_childExited;
    }
    writeDebugLog((drained ? QStringLiteral("[STDOUT-DRAIN] ") : QStringLiteral("[STDOUT] "))
                  + Utf8::decode(chunk));
    consume(chunk);
}

void ACPStdioTransport::consume(QByteArrayView chunk)
{
    QList<QJsonObject> objects;
    EventHandler eventHandler;
    std::optional<ReadFailureHandler> failed;
    const qint64 limit = m_maximumInboundBytes;
    {
        std::lock_guard lock(m_lock);
        if (m_readFailed)
            return;
        // Checked before splitting: the incomplete object held plus the whole new chunk.
        const qint64 room = limit - std::min<qint64>(limit, m_jsonStream.bufferedByteCount());
        if (chunk.size() > room) {
            m_readFailed = true;
            m_jsonStream.clear();
            failed = m_onReadFailure;
        } else {
            objects = m_jsonStream.append(chunk);
            eventHandler = m_eventHandler;
        }
    }
    if (failed) {
        if (*failed)
            (*failed)(AgentConversationImportError{
                AgentConversationImportError::Kind::tooLarge, {}, limit});
        terminate();
        return;
    }
    for (const QJsonObject &object : std::as_const(objects)) {
        if (eventHandler)
            eventHandler(object);
    }
}

void ACPStdioTransport::handleExit()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_lock);
        m_childExited = true;
        child = m_child;
    }
    if (!child)
        return;
    AgentProcessTreeTerminator::stopLeftoversAfterExit(*child, m_ownershipTracker.get(),
                                                        m_terminationBarrier);
}

void ACPStdioTransport::handleFinish(const ProcessExit &exit)
{
    writeDebugLog(QStringLiteral("[EXIT] code=") + QString::number(exit.code));
    bool intentional = false;
    QString backend;
    TerminationHandler terminationHandler;
    {
        std::lock_guard lock(m_lock);
        intentional = m_terminationIsIntentional;
        backend = m_lifecycleBackendName;
        terminationHandler = m_terminationHandler;
    }
    recordEvent(QStringLiteral("process-exited"),
                {{QStringLiteral("backend"), backend},
                 {QStringLiteral("exitCode"), QString::number(exit.code)},
                 {QStringLiteral("intentional"),
                  intentional ? QStringLiteral("true") : QStringLiteral("false")}});
    cleanup();
    if (terminationHandler)
        terminationHandler(exit.code);
}

void ACPStdioTransport::cleanup()
{
    m_ownershipTracker->stop();
    {
        std::lock_guard lock(m_lock);
        m_child.reset();
        m_jsonStream.clear();
        m_readFailed = false;
    }
    closeDebugLog(false);
}

void ACPStdioTransport::openDebugLog()
{
    std::unique_ptr<SessionTranscriptWriter> writer;
    if (m_sessionLog) {
        m_debugLogPath = m_sessionLog->detailsLogURL();
        writer = m_sessionLog->openTranscriptWriter();
    } else {
        SessionLifecycleLog::StandaloneTranscript standalone
            = SessionLifecycleLog::openStandaloneTranscript(
                m_lifecycleBackendName + QStringLiteral("-session"), std::nullopt,
                SessionTranscriptWriter::RetentionPolicy{20 * 1024 * 1024, 5});
        m_debugLogPath = standalone.url;
        writer = std::move(standalone.writer);
    }
    // Nothing is queued before the start, so the queue's thread cannot be using it.
    m_debugLog->writer = std::move(writer);
}

void ACPStdioTransport::writeDebugLog(const QString &line)
{
    const QString text = m_capturesPayloads ? redactingSessionTokens(line)
                                            : QStringLiteral("[ACP import transport activity]");
    QByteArray bytes = TranscriptTimestamp::prefix(text + u'\n').toUtf8();
    m_debugLogQueue.start([log = m_debugLog, bytes = std::move(bytes)] {
        if (log->writer && !log->writer->writeSafely(bytes))
            log->close(); // no later line is attempted
    });
}

void ACPStdioTransport::closeDebugLog(bool waitForWrites)
{
    m_debugLogQueue.start([log = m_debugLog] { log->close(); });
    if (waitForWrites)
        m_debugLogQueue.waitForDone();
}

} // namespace kestrune
