#include "backends/codex/codeximportbatchclient.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace kestrune {

// One launch guarded against cancellation: launch and cancellation take the same lock, so a
// cancellation during the launch terminates the child just launched, and a startup cancelled
// before it began never launches.
class CodexImportBatchClient::Startup
{
public:
    Startup(CodexAppServerClient client, std::shared_ptr<CodexAppServerTransporting> transport)
        : m_client(std::move(client))
        , m_transport(std::move(transport))
    {
    }

    std::expected<void, CodexAppServerError> start(const QString &workingDirectory)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_cancelled)
                return std::unexpected(CodexAppServerError::Cancelled{});
            if (auto launched = m_client.launchImportTransport(m_transport, workingDirectory);
                !launched)
                return launched;
        }
        return CodexAppServerClient::handshake(*m_transport);
    }

    void cancel()
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
        m_transport->terminate();
    }

private:
    std::mutex m_lock;
    bool m_cancelled = false;
    const CodexAppServerClient m_client;
    const std::shared_ptr<CodexAppServerTransporting> m_transport;
};

CodexImportBatchClient::CodexImportBatchClient(CodexAppServerClient client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
{
}

CodexImportBatchClient::~CodexImportBatchClient()
{
    if (m_startup)
        m_startup->cancel();
    if (m_transport)
        m_transport->terminate();
}

void CodexImportBatchClient::finish()
{
    ++m_generation;
    if (const std::shared_ptr<Startup> startup = std::exchange(m_startup, nullptr))
        startup->cancel();
    if (const auto transport = std::exchange(m_transport, nullptr))
        transport->terminate();
}

CodexAppServerError CodexImportBatchClient::failed(const CodexAppServerError &error,
                                                   const std::stop_token &stop)
{
    finish();
    m_busy = false;
    return stop.stop_requested() ? CodexAppServerError(CodexAppServerError::Cancelled{}) : error;
}

static QJsonObject plainJSON(const AgentJSONValue::Object &params)
{
    return AgentJSONValue::toJsonObject(params);
}

QCoro::Task<CodexRPCResult> CodexImportBatchClient::request(QString method,
                                                            AgentJSONValue::Object params,
                                                            QString workingDirectory,
                                                            std::stop_token stop)
{
    const CodexAppServerError cancelled(CodexAppServerError::Cancelled{});
    if (m_busy) {
        co_return std::unexpected(CodexAppServerError(AgentConversationImportError{
            AgentConversationImportError::Kind::busySession,
            QStringLiteral("The import reader is already loading a session."), 0}));
    }
    m_busy = true;
    if (stop.stop_requested()) {
        m_busy = false;
        co_return std::unexpected(cancelled);
    }
    const QPointer<CodexImportBatchClient> self(this);
    const quint64 generation = m_generation;

    if (!m_transport) {
        const std::shared_ptr<CodexAppServerTransporting> transport =
            m_client.transportFactory()();
        transport->setMaximumInboundMessageBytes(maximumInboundMessageBytes);
        transport->setCapturesPayloads(false);
        m_transport = transport;
        const auto startup = std::make_shared<Startup>(m_client, transport);
        m_startup = startup;
        std::expected<void, CodexAppServerError> started;
        {
            const std::stop_callback onStop(stop, [startup] { startup->cancel(); });
            QFuture<std::expected<void, CodexAppServerError>> launching =
                QtConcurrent::run([startup, workingDirectory] {
                    return startup->start(workingDirectory);
                });
            started = co_await launching;
        }
        if (!self)
            co_return std::unexpected(cancelled);
        if (m_startup == startup)
            m_startup.reset();
        if (!started)
            co_return std::unexpected(failed(started.error(), stop));
    }
    if (stop.stop_requested() || m_generation != generation || !m_transport)
        co_return std::unexpected(failed(cancelled, stop));

    const std::shared_ptr<CodexAppServerTransporting> transport = m_transport;
    CodexRPCResult result;
    {
        const std::stop_callback onStop(stop, [transport] { transport->terminate(); });
        const QJsonObject plain = plainJSON(params);
        QFuture<CodexRPCResult> sending = QtConcurrent::run(
            [transport, method, plain] { return transport->request(method, plain); });
        result = co_await sending;
    }
    if (!self)
        co_return std::unexpected(cancelled);
    if (!result)
        co_return std::unexpected(failed(result.error(), stop));
    if (stop.stop_requested() || m_generation != generation)
        co_return std::unexpected(failed(cancelled, stop));
    m_busy = false;
    co_return result;
}

} // namespace kestrune
