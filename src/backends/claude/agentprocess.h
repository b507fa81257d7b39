#pragma once

#include "agent/agenterror.h"
#include "agent/agentstreamevent.h"
#include "agent/runtime/agentterminationbarrier.h"
#include "backends/claude/agentprocessconfiguration.h"
#include "backends/claude/agentstreamparser.h"
#include "core/childprocess.h"

#include <QByteArray>
#include <QThreadPool>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune {

class AgentBackgroundProcessMonitor;
class AgentProcessOwnershipTracker;

// What a started Claude child reports: each parsed event in output order, then its end, once,
// on the child's own thread. A send that finds the child dead reports its failure event on the
// sender's thread.
struct AgentProcessHandlers
{
    std::function<void(AgentStreamEvent)> event;
    std::function<void()> ended;
};

// How the Claude backend holds its child.
class AgentProcessing
{
public:
    virtual ~AgentProcessing() = default;
    virtual bool isRunning() const = 0;
    virtual std::optional<QString> debugLogPath() const = 0;
    virtual std::expected<void, AgentError> start(AgentProcessHandlers handlers) = 0;
    // Queues one encoded message for standard input; empty bytes write nothing.
    virtual std::expected<void, AgentError> send(QByteArray bytes) = 0;
    virtual void interrupt() = 0;
    virtual void terminate() = 0;
    // The exit status once the child has ended and its output was drained.
    virtual std::optional<qint32> terminatedExitCode() const { return std::nullopt; }
};

// Runs one Claude Code child for a chat and is the only user of its pipes: launches it through
// the core process layer with the configuration's arguments and the agent environment, parses
// every complete line of its output into events, writes messages to its input in call order,
// logs its standard error, keeps a timestamped debug transcript (tool-server tokens redacted),
// and stops the child with everything it spawned (SIGTERM, SIGKILL after 2 s, the termination
// barrier done or timed out after 5 s).
//
// Output is parsed and handlers run on the child's I/O thread, so events keep output order; the
// exit drains the rest of the output, parses an unterminated last line, then reports the end.
// A line of output may grow to the pending-line limit (64 MiB); beyond it the child is stopped
// after an error event, since a child printing without line feeds would exhaust memory.
// Transcript lines are written in order on a worker thread of the object's own. The same object
// may launch again once its child has ended. Any thread may call the members; make it with
// create().
class AgentProcess : public AgentProcessing,
                     public AgentTerminationAwaiting,
                     public std::enable_shared_from_this<AgentProcess>
{
public:
    struct ProcessState
    {
        enum class Kind { terminated, failed, notStarted, running };
        Kind kind = Kind::notStarted;
        qint32 exitCode = 0; // terminated
        QString reason;      // failed
        QString description() const;
        bool operator==(const ProcessState &) const = default;
    };

    static constexpr qsizetype defaultMaximumPendingLineBytes = 64 * 1024 * 1024;

    static std::shared_ptr<AgentProcess>
    create(AgentProcessConfiguration configuration, bool optimizedTrackingEnabled = true,
           std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor = nullptr);
    ~AgentProcess() override;

    const AgentProcessConfiguration &configuration() const { return m_configuration; }
    void setMaximumPendingLineBytes(qsizetype limit) { m_maximumPendingLineBytes = limit; }

    std::expected<void, AgentError> start(AgentProcessHandlers handlers) override;
    std::expected<void, AgentError> send(QByteArray bytes) override;
    void closeStdin();
    void interrupt() override;
    void terminate() override;

    ProcessState state() const;
    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override;
    std::optional<qint32> terminatedExitCode() const override;

    std::optional<AgentTerminationFailure> terminationFailure() const override;
    QFuture<void> waitForTermination() override;

    // The argument line with every "/mcp/<token>" shown as "/mcp/<redacted>".
    static QString redactedArgumentLine(const QStringList &arguments);

private:
    struct DebugLog;

    AgentProcess(AgentProcessConfiguration configuration, bool optimizedTrackingEnabled,
                 std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor);

    void openDebugLog();
    void writeDebugLog(const QString &message);
    void recordEvent(const QString &name, const QMap<QString, QString> &fields) const;

    // The child's handlers, on its I/O thread.
    void handleOutput(ProcessStream stream, QByteArrayView chunk);
    void handleExit();
    void handleFinish(const ProcessExit &exit);

    void deliver(const QList<AgentStreamEvent> &events, bool toTranscript);
    void cleanup();

    const AgentProcessConfiguration m_configuration;
    std::atomic<qsizetype> m_maximumPendingLineBytes = defaultMaximumPendingLineBytes;

    // The I/O thread's own: output after the last line feed, the parser, and whether the output
    // was given up after an overlong line.
    QByteArray m_pendingStdoutBytes;
    AgentStreamParser m_parser;
    bool m_outputAbandoned = false;

    // Guards the fields below; never held while parsing, writing, signalling or running a
    // handler.
    mutable std::mutex m_lock;
    std::shared_ptr<ChildProcess> m_child;
    std::shared_ptr<const AgentProcessHandlers> m_handlers;
    std::optional<QString> m_debugLogPath;
    ProcessState m_state;
    bool m_terminationIsIntentional = false;

    // Keeps each message whole and the transcript in the order the messages were sent.
    std::mutex m_sendLock;

    const std::shared_ptr<DebugLog> m_debugLog;
    QThreadPool m_debugLogQueue; // one thread: writes and closes in posting order
    const std::shared_ptr<AgentProcessOwnershipTracker> m_ownershipTracker;
    AgentTerminationBarrier m_terminationBarrier;
};

} // namespace kestrune
