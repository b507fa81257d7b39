// ACPBackend's JSON-RPC plumbing: requests and their answers, notifications, replies to the
// agent's requests, and the texts, codes and kinds of agent errors.
#include "backends/acp/acpbackend.h"

#include "agent/runtime/agentsignindescriptor.h"
#include "backends/acp/acpbackendinternal.h"
#include "agent/agentjsonfields.h"
#include "mcp/mcpserver.h"

#include <condition_variable>

namespace kestrune {

namespace Fields = AgentJSONFields;

namespace {

const QString jsonRPCVersion = QStringLiteral("2.0");

QJsonObject requestObject(qint64 id, const QString &method, const QJsonObject &params)
{
    return {{QStringLiteral("jsonrpc"), jsonRPCVersion},
            {QStringLiteral("id"), id},
            {QStringLiteral("method"), method},
            {QStringLiteral("params"), params}};
}

// One caller waiting for the answer to its request.
struct ResponseWaiter
{
    std::mutex lock;
    std::condition_variable answered;
    std::optional<std::expected<std::optional<QJsonValue>, AgentError>> outcome;

    void resolve(std::expected<std::optional<QJsonValue>, AgentError> value)
    {
        {
            std::lock_guard guard(lock);
            outcome = std::move(value);
        }
        answered.notify_all();
    }
};

} // namespace

ACPBackend::RequestResult ACPBackend::sendRequest(const QString &method, const QJsonObject &params)
{
    const auto waiter = std::make_shared<ResponseWaiter>();
    qint64 id = 0;
    std::shared_ptr<ACPTransporting> transport;
    {
        std::lock_guard lock(m_lock);
        id = ++m_nextRequestID;
        // Registered before sending, so an answer arriving at once finds its handler.
        m_awaitedResponseIDs.insert(id);
        m_pendingResponses.insert(id, [waiter](std::optional<QJsonValue> result,
                                               std::optional<QJsonObject> error) {
            if (error) {
                const QString message = Fields::string(*error, QStringLiteral("message"))
                                            .value_or(QStringLiteral("OpenCode error"));
                waiter->resolve(std::unexpected(AgentError{AgentError::ProcessLaunchFailed{message}}));
            } else {
                waiter->resolve(std::move(result));
            }
        });
        transport = m_transport;
    }
    std::expected<void, AgentError> sent
        = transport ? transport->send(requestObject(id, method, params))
                    : std::unexpected(AgentError{AgentError::SessionNotStarted{}});
    if (!sent) {
        std::lock_guard lock(m_lock);
        m_awaitedResponseIDs.remove(id);
        m_pendingResponses.remove(id);
        return std::unexpected(sent.error());
    }
    // No time limit here: the answer, or failAwaitedResponses(), ends the wait.
    std::unique_lock lock(waiter->lock);
    waiter->answered.wait(lock, [&] { return waiter->outcome.has_value(); });
    return std::move(*waiter->outcome);
}

std::expected<void, AgentError> ACPBackend::sendOnTransport(const QJsonObject &message)
{
    std::shared_ptr<ACPTransporting> transport;
    {
        std::lock_guard lock(m_lock);
        transport = m_transport;
    }
    if (!transport)
        return std::unexpected(AgentError{AgentError::SessionNotStarted{}});
    return transport->send(message);
}

std::expected<void, AgentError> ACPBackend::sendNotification(const QString &method,
                                                             const QJsonObject &params)
{
    return sendOnTransport({{QStringLiteral("jsonrpc"), jsonRPCVersion},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}});
}

std::expected<void, AgentError> ACPBackend::sendServerRequestResult(qint64 id,
                                                                    const QJsonObject &result)
{
    return sendOnTransport({{QStringLiteral("jsonrpc"), jsonRPCVersion},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("result"), result}});
}

std::expected<void, AgentError> ACPBackend::sendServerRequestError(qint64 id, int code,
                                                                   const QString &message)
{
    return sendOnTransport(
        {{QStringLiteral("jsonrpc"), jsonRPCVersion},
         {QStringLiteral("id"), id},
         {QStringLiteral("error"),
          QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
}

void ACPBackend::handleServerRequest(qint64 id, const QString &method, const QJsonObject &params)
{
    if (method == u"session/request_permission")
        return handlePermissionRequest(id, params);
    if (method == u"_cursor/update_todos")
        return handleCursorUpdateTodos(id, params);
    // The client serves neither files nor terminals; a failed reply is of no further use.
    (void)sendServerRequestError(id, -32601, QStringLiteral("Unsupported ACP server request: ") + method);
}

void ACPBackend::failAwaitedResponses(const QString &message)
{
    QList<ResponseHandler> handlers;
    {
        std::lock_guard lock(m_lock);
        for (const qint64 id : std::exchange(m_awaitedResponseIDs, {})) {
            if (auto handler = m_pendingResponses.take(id))
                handlers.append(std::move(handler));
        }
    }
    const QJsonObject error{{QStringLiteral("message"), message},
                            {QStringLiteral("code"), QStringLiteral("process_exit")}};
    for (const ResponseHandler &handler : handlers)
        handler(std::nullopt, error);
}

bool ACPBackend::isMethodNotFound(const AgentError &error)
{
    const auto *failed = std::get_if<AgentError::ProcessLaunchFailed>(&error.value);
    return failed
        && (failed->reason.contains(QStringLiteral("method not found"), Qt::CaseInsensitive)
            || failed->reason.contains(QStringLiteral("method_not_found"), Qt::CaseInsensitive));
}

std::optional<QString> ACPBackend::normalizedErrorMessage(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

QString ACPBackend::promptErrorMessage(const QJsonObject &error)
{
    if (const auto data = Fields::object(error, QStringLiteral("data"))) {
        if (auto message = normalizedErrorMessage(Fields::string(*data, QStringLiteral("message"))))
            return *message;
    }
    if (auto message = normalizedErrorMessage(Fields::string(error, QStringLiteral("message"))))
        return *message;
    return QStringLiteral("ACP prompt failed");
}

std::optional<QString> ACPBackend::promptErrorCode(const QJsonObject &error, const QString &message)
{
    if (const auto data = Fields::object(error, QStringLiteral("data"))) {
        const std::optional<qint64> status = Fields::integer(*data, QStringLiteral("http_status"));
        if (status == 402 || status == 429)
            return QStringLiteral("rate_limit");
    }
    if (isUsageLimitMessage(message))
        return QStringLiteral("rate_limit");
    const QJsonValue code = error.value(QStringLiteral("code"));
    if (code.isUndefined())
        return std::nullopt;
    if (code.isString())
        return code.toString();
    if (const auto integral = Fields::integer(error, QStringLiteral("code")))
        return QString::number(*integral);
    if (code.isDouble())
        return QString::number(code.toDouble());
    if (code.isBool())
        return code.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

bool ACPBackend::isUsageLimitMessage(const QString &text)
{
    const QString lowered = text.toLower();
    for (const char16_t *phrase : {u"rate limit", u"usage limit", u"usage balance exhausted",
                                   u"upgrade your plan to continue"}) {
        if (lowered.contains(QString::fromUtf16(phrase)))
            return true;
    }
    return false;
}

SessionError::Kind ACPBackend::classifyError(const AgentStreamEvent::StreamError &error)
{
    if (error.code == u"rate_limit"_qs)
        return SessionError::Kind::rateLimit;
    if (error.code == u"auth_required"_qs)
        return SessionError::Kind::signInRequired;
    if (isUsageLimitMessage(error.message))
        return SessionError::Kind::rateLimit;
    if (AgentSignInErrorSignature::indicatesSignedOut(error.message))
        return SessionError::Kind::signInRequired;
    return SessionError::Kind::fatal;
}

// Only a call the permission request positively identified as one of the application's own
// tools runs unasked; a name the agent merely mentions in a title is no such identification.
PermissionAction
ACPBackend::classifyPermissionRequest(const AgentStreamEvent::PermissionRequest &request)
{
    bool identified = false;
    {
        std::lock_guard lock(m_lock);
        identified = m_appToolPermissionRequestIDs.contains(request.requestID);
    }
    PermissionAction action;
    action.kind = identified && MCPServer::isKestruneToolName(request.toolName)
        ? PermissionAction::Kind::autoApprove
        : PermissionAction::Kind::presentToUser;
    return action;
}

} // namespace kestrune
