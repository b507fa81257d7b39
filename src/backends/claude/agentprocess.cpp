#include "backends/claude/agentprocess.h"

#include "agent/runtime/agentprocessenvironment.h"
#include "agent/runtime/agentprocessownershiptracker.h"
#include "agent/runtime/agentprocesstreeterminator.h"
#include "agent/runtime/sessionlifecyclelog.h"
#include "agent/runtime/sessiontranscriptwriter.h"
#include "backends/claude/agentstreameventdescription.h"
#include "chat/agentdiagnostics.h"
#include "chat/transcripttimestamp.h"
#include "core/kestrunelogger.h"
#include "core/utf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

#include <csignal>

namespace kestrune {

static const KestruneLogger &processLog()
{
    static const KestruneLogger logger(QStringLiteral("AgentProcess"));
    return logger;
}

static AgentStreamEvent stdinWriteFailure(const QString &reason)
{
    AgentStreamEvent::StreamError error;
    error.message = QStringLiteral("Failed to write to agent stdin: ") + reason;
    error.code = QStringLiteral("stdin_write_failed");
    return AgentStreamEvent{std::move(error)};
}

// The open debug transcript; touched only by the tasks of the object's debug-log queue.
struct AgentProcess::DebugLog
{
    std::shared_ptr<SessionTranscriptWriter> writer;

    void close()
    {
        if (writer) {
            writer->close();
            writer.reset();
        }
    }
};

QString AgentProcess::ProcessState::description() const
{
    switch (kind) {
    case Kind::terminated:
        return QStringLiteral("terminated(exitCode: ") + QString::number(exitCode) + u')';
    case Kind::failed:
        return QStringLiteral("failed(reason: ") + reason + u')';
    case Kind::notStarted:
        return QStringLiteral("notStarted");
    case Kind::running:
        return QStringLiteral("running");
    }
    return {};
}

std::shared_ptr<AgentProcess>
AgentProcess::create(AgentProcessConfiguration configuration, bool optimizedTrackingEnabled,
                     std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
{
    return std::shared_ptr<AgentProcess>(new AgentProcess(
        std::move(configuration), optimizedTrackingEnabled, std::move(backgroundMonitor)));
}

AgentProcess::AgentProcess(AgentProcessConfiguration configuration, bool optimizedTrackingEnabled,
                           std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor)
    : m_configuration(std::move(configuration))
    , m_debugLog(std::make_shared<DebugLog>())
    , m_ownershipTracker(AgentProcessOwnershipTracker::create(
          AgentProcessSnapshotSampler::processWide(), optimizedTrackingEnabled,
          std::move(backgroundMonitor)))
{
    m_debugLogQueue.setMaxThreadCount(1);
}

AgentProcess::~AgentProcess()
{
    m_debugLogQueue.start([log = m_debugLog] { log->close(); });
    m_debugLogQueue.waitForDone();
}

QString AgentProcess::redactedArgumentLine(const QStringList &arguments)
{
    static const QRegularExpression token(QStringLiteral("/mcp/[A-Za-z0-9._~-]+"));
    QString line = arguments.join(u' ');
    line.replace(token, QStringLiteral("/mcp/<redacted>"));
    return line;
}

AgentProcess::ProcessState AgentProcess::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

bool AgentProcess::isRunning() const
{
    return state().kind == ProcessState::Kind::running;
}

std::optional<QString> AgentProcess::debugLogPath() const
{
    std::lock_guard lock(m_lock);
    return m_debugLogPath;
}

std::optional<qint32> AgentProcess::terminatedExitCode() const
{
    const ProcessState current = state();
    if (current.kind != ProcessState::Kind::terminated)
        return std::nullopt;
    return current.exitCode;
}

std::optional<AgentTerminationFailure> AgentProcess::terminationFailure() const
{
    return m_terminationBarrier.recordedFailure();
}

QFuture<void> AgentProcess::waitForTermination()
{
    return m_terminationBarrier.wait();
}

void AgentProcess::recordEvent(const QString &name, const QMap<QString, QString> &fields) const
{
    if (m_configuration.sessionLog)
        m_configuration.sessionLog->event(name, fields);
}

std::expected<void, AgentError> AgentProcess::start(AgentProcessHandlers handlers)
{
    {
        std::lock_guard lock(m_lock);
        if (m_state.kind == ProcessState::Kind::running)
            return std::unexpected(AgentError{
                AgentError::ProcessLaunchFailed{QStringLiteral("Process is already running")}});
    }
    // No child of this object runs now, so its I/O thread is done with these.
    m_parser.reset();
    m_pendingStdoutBytes.clear();
    m_outputAbandoned = false;

    ProcessLaunch launch;
    launch.program = m_configuration.binaryPath;
    launch.arguments = m_configuration.arguments();
    launch.workingDirectory = m_configuration.workingDirectory;
    launch.environment = AgentProcessEnvironment::mergedEnvironment(
        m_configuration.binaryPath, m_configuration.projectID, m_configuration.mcpServerURL,
        qint32(QCoreApplication::applicationPid()), QProcessEnvironment::systemEnvironment());
    launch.standardInput = ProcessLaunch::Channel::pipe;
    launch.standardOutput = ProcessLaunch::Channel::pipe;
    launch.standardError = ProcessLaunch::Channel::pipe;

    openDebugLog();
    const QString argumentLine = redactedArgumentLine(launch.arguments);
    writeDebugLog(QStringLiteral("=== Session started at ")
                  + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)
                  + QStringLiteral(" ==="));
    writeDebugLog(QStringLiteral("Binary: ") + launch.program);
    writeDebugLog(QStringLiteral("Args: ") + argumentLine);
    writeDebugLog(QStringLiteral("CWD: ") + m_configuration.workingDirectory);
    writeDebugLog(QString());

    const std::weak_ptr<AgentProcess> weak = weak_from_this();
    ChildProcess::Handlers childHandlers;
    childHandlers.output = [weak](ProcessStream stream, QByteArrayView chunk) {
        if (const auto self = weak.lock())
            self->handleOutput(stream, chunk);
    };
    childHandlers.exited = [weak](const ProcessExit &) {
        if (const auto self = weak.lock())
            self->handleExit();
    };
    childHandlers.finished = [weak](const ProcessExit &exit) {
        if (const auto self = weak.lock())
            self->handleFinish(exit);
    };

    processLog().debug([&]() -> QString {
        return QStringLiteral("Launching: ") + launch.program + u' ' + argumentLine;
    });
    processLog().debug([&]() -> QString { return QStringLiteral("CWD: ") + m_configuration.workingDirectory; });

    // The child's handlers take the lock too, so they wait until its state is in place.
    std::unique_lock lock(m_lock);
    auto started = ChildProcess::start(launch, std::move(childHandlers));
    if (!started) {
        const QString reason = started.error().description();
        m_state = ProcessState{ProcessState::Kind::failed, 0, reason};
        lock.unlock();
        m_ownershipTracker->stop();
        processLog().error([&]() -> QString { return QStringLiteral("Failed to launch claude: ") + reason; });
        cleanup();
        return std::unexpected(AgentError{AgentError::ProcessLaunchFailed{reason}});
    }
    m_child = std::move(*started);
    m_handlers = std::make_shared<const AgentProcessHandlers>(std::move(handlers));
    m_state = ProcessState{ProcessState::Kind::running, 0, {}};
    const qint32 pid = m_child->pid();
    lock.unlock();

    m_ownershipTracker->start(pid);
    processLog().debug([pid]() -> QString { return QStringLiteral("Started PID=") + QString::number(pid); });
    recordEvent(QStringLiteral("process-started"),
                {{QStringLiteral("backend"), QStringLiteral("claude")},
                 {QStringLiteral("pid"), QString::number(pid)}});
    return {};
}

std::expected<void, AgentError> AgentProcess::send(QByteArray bytes)
{
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<const AgentProcessHandlers> handlers;
    {
        std::lock_guard lock(m_lock);
        if (m_state.kind == ProcessState::Kind::running) {
            child = m_child;
            handlers = m_handlers;
        }
        if (!child) {
            const QString state = m_state.description();
            processLog().debug([&]() -> QString { return QStringLiteral("Cannot write to stdin: state=") + state; });
            return std::unexpected(
                AgentError{AgentError::StdinWriteFailed{QStringLiteral("Process is not running")}});
        }
    }
    if (bytes.isEmpty())
        return {};
    const QString text = Utf8::decode(bytes);
    processLog().debug([&]() -> QString {
        return QStringLiteral("Queueing stdin write (") + QString::number(bytes.size())
            + QStringLiteral(" bytes): ") + text.left(300);
    });
    // Several threads send; each message goes out whole, and the transcript keeps their order.
    std::lock_guard sendLock(m_sendLock);
    writeDebugLog(QStringLiteral("[STDIN] ") + text.chopped(text.endsWith(u'\n') ? 1 : 0));
    // The child has died but its exit is not handled yet: the write would meet a closed pipe.
    if (!child->isRunning()) {
        const QString reason = qt_error_string(EPIPE);
        processLog().debug([&]() -> QString { return QStringLiteral("stdin write FAILED: ") + reason; });
        if (handlers && handlers->event)
            handlers->event(stdinWriteFailure(reason));
        return {};
    }
    child->write(std::move(bytes));
    return {};
}

void AgentProcess::closeStdin()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_lock);
        child = m_child;
    }
    if (child)
        child->closeStandardInput();
}

void AgentProcess::interrupt()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_lock);
        child = m_child;
    }
    if (child)
        child->signal(SIGINT);
}

void AgentProcess::terminate()
{
    std::shared_ptr<ChildProcess> child;
    {
        std::lock_guard lock(m_lock);
        m_terminationIsIntentional = true;
        child = m_child;
    }
    recordEvent(QStringLiteral("terminate-requested"),
                {{QStringLiteral("backend"), QStringLiteral("claude")},
                 {QStringLiteral("wasRunning"), child && child->isRunning() ? QStringLiteral("true")
                                                                            : QStringLiteral("false")}});
    if (child)
        AgentProcessTreeTerminator::stopChildTree(*child, m_ownershipTracker.get(),
                                                  m_terminationBarrier);
}

void AgentProcess::deliver(const QList<AgentStreamEvent> &events, bool toTranscript)
{
    if (events.isEmpty())
        return;
    std::shared_ptr<const AgentProcessHandlers> handlers;
    {
        std::lock_guard lock(m_lock);
        handlers = m_handlers;
    }
    for (const AgentStreamEvent &event : events) {
        if (toTranscript)
            writeDebugLog(QStringLiteral("[EVENT] ") + AgentStreamEventDescription::describe(event));
        if (handlers && handlers->event)
            handlers->event(event);
    }
}

void AgentProcess::handleOutput(ProcessStream stream, QByteArrayView chunk)
{
    if (stream == ProcessStream::standardError) {
        processLog().debug([&]() -> QString { return QStringLiteral("stderr: ") + Utf8::decode(chunk).left(500); });
        return;
    }
    if (isAgentStreamVerboseLoggingEnabled())
        processLog().debug([&]() -> QString {
            return QStringLiteral("stdout (") + QString::number(chunk.size()) + QStringLiteral(" bytes)");
        });
    if (m_outputAbandoned)
        return;
    // Only the new bytes can hold a new line feed: a long line costs no rescans.
    const qsizetype feedInChunk = chunk.lastIndexOf('\n');
    const qsizetype lastFeed
        = feedInChunk < 0 ? -1 : m_pendingStdoutBytes.size() + feedInChunk;
    m_pendingStdoutBytes.append(chunk);
    if (m_pendingStdoutBytes.size() - (lastFeed + 1) > m_maximumPendingLineBytes) {
        m_outputAbandoned = true;
        m_pendingStdoutBytes.clear();
        m_parser.reset();
        AgentStreamEvent::StreamError error;
        error.message = QStringLiteral("The agent printed a line longer than %1 bytes; it was stopped.")
                            .arg(qsizetype(m_maximumPendingLineBytes));
        error.code = QStringLiteral("output_line_too_long");
        processLog().error([&]() -> QString { return error.message; });
        writeDebugLog(QStringLiteral("[ERROR] ") + error.message);
        deliver({AgentStreamEvent{std::move(error)}}, false);
        terminate();
        return;
    }
    if (lastFeed < 0)
        return; // the line waits for more output
    // A line feed byte never falls inside a multi-byte character.
    const QString text = Utf8::decode(QByteArrayView(m_pendingStdoutBytes).first(lastFeed + 1));
    m_pendingStdoutBytes.remove(0, lastFeed + 1);
    writeDebugLog(QStringLiteral("[STDOUT] ") + QStringView(text).chopped(1));
    deliver(m_parser.parse(text), true);
}

void AgentProcess::handleExit()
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

void AgentProcess::handleFinish(const ProcessExit &exit)
{
    // Every chunk read before the end was handled already; what is left is an unterminated
    // last line.
    if (!m_outputAbandoned) {
        QList<AgentStreamEvent> events;
        if (!m_pendingStdoutBytes.isEmpty())
            events = m_parser.parse(Utf8::decode(std::exchange(m_pendingStdoutBytes, QByteArray())));
        events.append(m_parser.flush());
        deliver(events, false);
    }
    const int reason = exit.reason == ProcessExit::Reason::exited ? 1 : 2;
    processLog().debug([&]() -> QString {
        return QStringLiteral("EXITED code=") + QString::number(exit.code)
            + QStringLiteral(" reason=") + QString::number(reason);
    });
    writeDebugLog(QStringLiteral("\n=== Process exited code=") + QString::number(exit.code)
                  + QStringLiteral(" ==="));
    bool intentional = false;
    std::shared_ptr<const AgentProcessHandlers> handlers;
    {
        std::lock_guard lock(m_lock);
        intentional = m_terminationIsIntentional;
    }
    AgentDiagnostics::recordBackendExit(QStringLiteral("claude"), exit.code, intentional,
                                        QString::number(reason));
    recordEvent(QStringLiteral("process-exited"),
                {{QStringLiteral("backend"), QStringLiteral("claude")},
                 {QStringLiteral("exitCode"), QString::number(exit.code)},
                 {QStringLiteral("intentional"),
                  intentional ? QStringLiteral("true") : QStringLiteral("false")},
                 {QStringLiteral("reason"), QString::number(reason)}});
    {
        std::lock_guard lock(m_lock);
        handlers = std::exchange(m_handlers, nullptr);
        m_state = ProcessState{ProcessState::Kind::terminated, exit.code, {}};
    }
    cleanup();
    if (handlers && handlers->ended)
        handlers->ended();
}

void AgentProcess::cleanup()
{
    m_ownershipTracker->stop();
    {
        std::lock_guard lock(m_lock);
        m_child.reset();
        m_handlers.reset();
    }
    // Behind every transcript line queued so far.
    m_debugLogQueue.start([log = m_debugLog] { log->close(); });
}

void AgentProcess::openDebugLog()
{
    std::unique_ptr<SessionTranscriptWriter> writer;
    QString path;
    if (m_configuration.sessionLog) {
        path = m_configuration.sessionLog->detailsLogURL();
        writer = m_configuration.sessionLog->openTranscriptWriter();
    } else {
        SessionLifecycleLog::StandaloneTranscript standalone
            = SessionLifecycleLog::openStandaloneTranscript(
                QStringLiteral("session"), std::nullopt,
                SessionTranscriptWriter::RetentionPolicy{20 * 1024 * 1024, 5});
        path = standalone.url;
        writer = std::move(standalone.writer);
    }
    {
        std::lock_guard lock(m_lock);
        m_debugLogPath = path;
    }
    // Installed behind the close of an earlier launch's transcript.
    m_debugLogQueue.start([log = m_debugLog,
                           shared = std::shared_ptr<SessionTranscriptWriter>(std::move(writer))] {
        log->close();
        log->writer = shared;
    });
}

void AgentProcess::writeDebugLog(const QString &message)
{
    QByteArray bytes = TranscriptTimestamp::prefix(message + u'\n').toUtf8();
    m_debugLogQueue.start([log = m_debugLog, bytes = std::move(bytes)] {
        if (log->writer && !log->writer->writeSafely(bytes))
            log->close(); // one failed write ends the transcript of this launch
    });
}

} // namespace kestrune
