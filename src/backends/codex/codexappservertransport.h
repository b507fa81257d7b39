#pragma once

#include "agent/runtime/agentterminationbarrier.h"
#include "backends/codex/codexappservertransporting.h"
#include "core/childprocess.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace kestrune {

class AgentBackgroundProcessMonitor;
class AgentProcessOwnershipTracker;

// Owns one `codex app-server` child for its whole life: launches it through the core process
// layer, sends requests (UUID ids), notifications and responses as single lines, matches
// responses to waiting requests, hands notifications and server requests to the handlers,
// bounds inbound messages, keeps a timestamped debug transcript, and stops the child's whole
// process tree by identity (SIGTERM, SIGKILL after 2 s, the barrier done or timed out at 5 s).
//
// Handlers run on the child's I/O thread; debug lines are written in order on a worker thread
// of the transport's own. Any thread may call the members. Make it with create().
class CodexAppServerTransport final : public CodexAppServerTransporting,
                                      public AgentTerminationAwaiting,
                                      public std::enable_shared_from_this<CodexAppServerTransport>
{
public:
    static constexpr std::chrono::seconds defaultRequestTimeout{30};

    // `childEnvironment` is laid over the child's environment.
    static std::shared_ptr<CodexAppServerTransport>
    create(QProcessEnvironment childEnvironment = {}, bool optimizedTrackingEnabled = true,
           std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor = nullptr);
    ~CodexAppServerTransport() override;

    bool isRunning() const override;
    std::optional<QString> debugLogPath() const override;
    std::shared_ptr<SessionLifecycleLog> sessionLog() const override;
    void setSessionLog(std::shared_ptr<SessionLifecycleLog> log) override;
    qint64 maximumInboundMessageBytes() const override { return m_maximumInboundBytes; }
    void setMaximumInboundMessageBytes(qint64 limit) override { m_maximumInboundBytes = limit; }
    bool capturesPayloads() const override { return m_capturesPayloads; }
    void setCapturesPayloads(bool captures) override { m_capturesPayloads = captures; }
    // How long a request waits for its response.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    std::expected<void, AgentError> start(const CodexAppServerLaunch &launch,
                                          CodexAppServerHandlers handlers) override;
    CodexRPCResult request(const QString &method, const QJsonObject &params) override;
    CodexRPCSendResult notify(const QString &method, const QJsonObject &params) override;
    CodexRPCSendResult respond(const QString &id, const QJsonValue &result) override;
    CodexRPCSendResult respondError(const QString &id, int code, const QString &message) override;
    void terminate() override;

    std::optional<AgentTerminationFailure> terminationFailure() const override;
    QFuture<void> waitForTermination() override;

    // The app-server's arguments. The tool server is registered by its endpoint without the
    // session token; the token reaches the child only in toolServerTokenVariable().
    static QStringList arguments(const CodexAppServerLaunch &launch);
    // The child's environment: the agent environment, `childEnvironment` over it, and the
    // tool server's token.
    static QProcessEnvironment environment(const CodexAppServerLaunch &launch,
                                           const QProcessEnvironment &childEnvironment,
                                           const QProcessEnvironment &baseEnvironment);
    static QString toolServerTokenVariable() { return QStringLiteral("KESTRUNE_MCP_TOKEN"); }
    // A string id is its own token; a number n is "__codex_rpc_number__:n"; others have none.
    static std::optional<QString> requestIDToken(const QJsonValue &id);

private:
    // The id as the server sent it for a request token, forgotten once answered.
    QJsonValue takeServerRequestID(const QString &id);
    struct DebugLog;
    struct PendingResponse;

    CodexAppServerTransport(QProcessEnvironment childEnvironment, bool optimizedTrackingEnabled,
                            std::shared_ptr<AgentBackgroundProcessMonitor> backgroundMonitor);

    CodexRPCSendResult sendJSONObject(QJsonObject message);
    void handleOutput(ProcessStream stream, QByteArrayView chunk);
    void handleExit();
    void handleFinish(const ProcessExit &exit);
    void consume(QByteArrayView chunk);
    void dispatch(QByteArrayView line);
    void cleanup(std::optional<qint32> status);
    void recordEvent(const QString &name, const QMap<QString, QString> &fields) const;
    void openDebugLog();
    void writeDebugLog(const QString &line);
    void closeDebugLog();

    const QProcessEnvironment m_childEnvironment;
    std::atomic<qint64> m_maximumInboundBytes;
    std::atomic<bool> m_capturesPayloads = true;
    std::atomic<std::chrono::milliseconds> m_requestTimeout{defaultRequestTimeout};

    // Guards the fields below it; never held while a handler runs, while writing to the child
    // or while signalling processes.
    mutable std::recursive_mutex m_lock;
    std::shared_ptr<SessionLifecycleLog> m_sessionLog;
    std::optional<QString> m_debugLogPath;
    std::shared_ptr<ChildProcess> m_child;
    bool m_inputClosed = false; // terminate() closed the child's standard input
    QHash<QString, std::shared_ptr<PendingResponse>> m_pendingResponses;
    QHash<QString, QJsonValue> m_serverRequestIDs;
    CodexAppServerHandlers m_handlers;
    bool m_terminationIsIntentional = false;
    QByteArray m_buffer; // standard output after the last line feed
    bool m_inboundLimitExceeded = false;

    // Keeps each line whole and the transcript in the order the lines were written.
    std::mutex m_sendLock;

    const std::shared_ptr<DebugLog> m_debugLog;
    QThreadPool m_debugLogQueue; // one thread: writes and closes in posting order
    const std::shared_ptr<AgentProcessOwnershipTracker> m_ownershipTracker;
    AgentTerminationBarrier m_terminationBarrier;
};

} // namespace kestrune
