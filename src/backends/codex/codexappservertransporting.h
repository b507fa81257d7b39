#pragma once

#include "backends/codex/codexappservererror.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class SessionLifecycleLog;

// What a Codex app-server child is started with.
struct CodexAppServerLaunch
{
    QString binaryPath;
    QString workingDirectory;
    std::optional<QString> projectID;
    // The session's tool-server URL ("http://127.0.0.1:<port>/mcp/<token>").
    std::optional<QString> mcpServerURL;
    bool rawAgentReasoning = false;
    bool nativeSubagentsDisabled = false;
};

// The consumer's side of one app-server connection. Called on the transport's reading thread,
// one call at a time and in arrival order; a handler may respond, notify or terminate, but must
// not wait for a response of the same transport (none can arrive while it runs).
struct CodexAppServerHandlers
{
    std::function<void(const QString &method, const QJsonObject &params)> onNotification;
    // `token` is what respond() takes ("__codex_rpc_number__:7" for the numeric id 7).
    std::function<void(const QString &token, const QString &method, const QJsonObject &params)>
        onRequest;
    // Only for an unexpected end of a launched child, after waiting requests were released.
    std::function<void(qint32 status)> onTerminated;
};

using CodexRPCResult = std::expected<QJsonObject, CodexAppServerError>;
using CodexRPCSendResult = std::expected<void, CodexAppServerError>;

// JSON-RPC 2.0 with one `codex app-server` child over its standard input and output, one
// object per line. Every part of the Codex backend talks to the app-server through it.
class CodexAppServerTransporting
{
public:
    virtual ~CodexAppServerTransporting() = default;

    virtual bool isRunning() const = 0;
    virtual std::optional<QString> debugLogPath() const = 0;
    virtual std::shared_ptr<SessionLifecycleLog> sessionLog() const = 0;
    virtual void setSessionLog(std::shared_ptr<SessionLifecycleLog> log) = 0;
    virtual qint64 maximumInboundMessageBytes() const = 0;
    virtual void setMaximumInboundMessageBytes(qint64 limit) = 0;
    virtual bool capturesPayloads() const = 0;
    virtual void setCapturesPayloads(bool captures) = 0;

    virtual std::expected<void, AgentError> start(const CodexAppServerLaunch &launch,
                                                  CodexAppServerHandlers handlers) = 0;
    // Blocks the calling thread (never the GUI thread) until the response, the child's end, a
    // termination or the time-out; the result object, empty when the response had none.
    virtual CodexRPCResult request(const QString &method, const QJsonObject &params) = 0;
    virtual CodexRPCSendResult notify(const QString &method, const QJsonObject &params) = 0;
    // Answers the server request whose token is `id`, with the id as the server sent it.
    virtual CodexRPCSendResult respond(const QString &id, const QJsonValue &result) = 0;
    // Answers the server request whose token is `id` with a JSON-RPC error.
    virtual CodexRPCSendResult respondError(const QString &id, int code, const QString &message)
    {
        Q_UNUSED(id);
        Q_UNUSED(code);
        return std::unexpected(CodexAppServerError::invalidStreamData(message));
    }
    // Stops the child and its process tree; returns at once; may be called repeatedly.
    virtual void terminate() = 0;
};

} // namespace kestrune
