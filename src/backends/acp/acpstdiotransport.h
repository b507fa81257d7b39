#pragma once

#include "agent/runtime/agentterminationbarrier.h"
#include "backends/acp/acpjsonstream.h"
#include "backends/acp/acptransporting.h"
#include "core/childprocess.h"

#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

namespace kestrune {

class AgentBackgroundProcessMonitor;
class AgentProcessOwnershipTracker;
class SessionTranscriptWriter;

// Owns one ACP agent process for its whole life: launches it through the core process layer,
// writes each message as one line on its standard input, cuts its standard output into JSON
// objects for the consumer, keeps a timestamped debug transcript of the traffic (session tokens
// in tool-server URLs redacted), records lifecycle events, and stops its whole process tree by
// identity (SIGTERM, SIGKILL after 2 s, the termination barrier done or timed out after 5 s).
//
// Handlers run on the child's I/O thread: objects in arrival order, those drained after the
// child's exit included, and then the termination handler. Debug lines are written in order on
// a worker thread of the transport's own. Any thread may call the members. One transport runs
// one child; a new child gets a new transport. Make it with create().
class ACPStdioTransport : public ACPTransporting,
                          public AgentTerminationAwaiting,
                          public std::enable_shared_from_this<ACPStdioTransport>
{
public:
    static std::shared_ptr<ACPStdioTransport>
    create(bool optimizedTrackingEnabled = true,
           std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor = nullptr);
    ~ACPStdioTransport() override;

    qint64 maximumInboundMessageBytes() const override { return m_maximumInboundBytes; }
    void setMaximumInboundMessageBytes(qint64 limit) override { m_maximumInboundBytes = limit; }
    bool capturesPayloads() const override { return m_capturesPayloads; }
    void setCapturesPayloads(bool captures) override { m_capturesPayloads = captures; }
    void setOnReadFailure(ReadFailureHandler handler) override;

    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override;
    std::shared_ptr<SessionLifecycleLog> sessionLog() const override;
    void setSessionLog(std::shared_ptr<SessionLifecycleLog> log) override;
    QString lifecycleBackendName() const override;
    void setLifecycleBackendName(const QString &name) override;

    std::expected<void, AgentError> start(const QString &binaryPath,
                                          const QString &workingDirectory,
                                          const QStringList &arguments,
                                          const QProcessEnvironment &environment,
                                          EventHandler onEvent,
                                          TerminationHandler onTerminated) override;
    std::expected<void, AgentError> send(const QJsonObject &message) override;
    void interrupt() override;
    void terminate() override;

    std::optional<AgentTerminationFailure> terminationFailure() const override;
    QFuture<void> waitForTermination() override;

    // "/mcp/<token>" in `text` with the token replaced, so transcripts never hold it.
    static QString redactingSessionTokens(QString text);

private:
    struct DebugLog;

    ACPStdioTransport(bool optimizedTrackingEnabled,
                      std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor);

    void openDebugLog();
    void writeDebugLog(const QString &line);
    void closeDebugLog(bool waitForWrites);

    // The child's handlers, on its I/O thread.
    void handleOutput(ProcessStream stream, QByteArrayView chunk);
    void handleExit();
    void handleFinish(const ProcessExit &exit);

    void consume(QByteArrayView chunk);
    void cleanup();
    void recordEvent(const QString &name, const QMap<QString, QString> &fields) const;

    std::atomic<qint64> m_maximumInboundBytes;
    std::atomic<bool> m_capturesPayloads = true;

    // Guards the fields below it; never held while a consumer's handler runs, while writing to
    // the child or while signalling processes.
    mutable std::recursive_mutex m_lock;
    ReadFailureHandler m_onReadFailure;
    std::shared_ptr<SessionLifecycleLog> m_sessionLog;
    QString m_lifecycleBackendName = QStringLiteral("acp");
    std::optional<QString> m_debugLogPath;
    std::shared_ptr<ChildProcess> m_child;
    bool m_childExited = false;  // output from now on is the drain after exit
    bool m_inputClosed = false;  // terminate() closed the child's standard input
    EventHandler m_eventHandler;
    TerminationHandler m_terminationHandler;
    bool m_terminationIsIntentional = false;
    ACPJSONStream m_jsonStream;
    bool m_readFailed = false;

    // Keeps each line whole and the transcript in the order the lines were written.
    std::mutex m_sendLock;

    const std::shared_ptr<DebugLog> m_debugLog;
    QThreadPool m_debugLogQueue; // one thread: writes and closes in posting order
    const std::shared_ptr<AgentProcessOwnershipTracker> m_ownershipTracker;
    AgentTerminationBarrier m_terminationBarrier;
};

} // namespace kestrune
