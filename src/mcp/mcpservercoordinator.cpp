#include "mcp/mcpservercoordinator.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>

namespace kestrune {

MCPServerCoordinator::MCPServerCoordinator(MakeServer makeServer, QObject *parent)
    : QObject(parent)
    , m_makeServer(std::move(makeServer))
{
}

MCPServerCoordinator::~MCPServerCoordinator()
{
    if (m_startup)
        m_startup->cancellation.request_stop();
    if (m_server)
        m_server->stop();
}

std::optional<quint16> MCPServerCoordinator::readyPort() const
{
    if (m_state.kind() == State::Kind::ready && m_server && m_server->isReady())
        return m_state.port();
    return std::nullopt;
}

QCoro::Task<std::optional<quint16>> MCPServerCoordinator::port()
{
    if (const std::optional<quint16> ready = readyPort())
        co_return ready;
    // Checking the state and beginning a start happen in one step on this thread, so concurrent
    // callers share one start.
    const QFuture<std::optional<quint16>> startup =
        m_state.kind() == State::Kind::starting && m_startup ? m_startup->result : beginStartup();
    co_return co_await startup;
}

QFuture<std::optional<quint16>> MCPServerCoordinator::beginStartup()
{
    if (m_server)
        m_server->stop();
    m_server.reset();
    const qint64 generation = ++m_generation;
    std::shared_ptr<MCPServerRunning> server = m_makeServer();
    m_state = State::starting();

    auto promise = std::make_shared<QPromise<std::optional<quint16>>>();
    promise->start();
    m_startup = Startup{promise->future(), {}};
    runStartup(this, std::move(server), generation, m_startup->cancellation.get_token(), promise);
    return promise->future();
}

QCoro::Task<> MCPServerCoordinator::runStartup(
    QPointer<MCPServerCoordinator> coordinator, std::shared_ptr<MCPServerRunning> server,
    qint64 generation, std::stop_token cancellation,
    std::shared_ptr<QPromise<std::optional<quint16>>> promise)
{
    const std::expected<quint16, MCPServerError> started = co_await server->start(cancellation);
    std::optional<quint16> port;
    const bool current = coordinator && coordinator->m_generation == generation;
    if (current) {
        coordinator->m_startup.reset();
        if (started && *started != 0) {
            coordinator->m_server = server;
            coordinator->m_state = State::ready(*started);
            port = *started;
        } else {
            server->stop();
            coordinator->m_state = State::failed();
        }
    } else {
        // Overtaken by stop() or a newer start: leave that generation's state alone.
        server->stop();
    }
    promise->addResult(port);
    promise->finish();
}

void MCPServerCoordinator::stop()
{
    ++m_generation;
    if (m_startup) {
        m_startup->cancellation.request_stop();
        m_startup.reset();
    }
    if (m_server) {
        m_server->stop();
        m_server.reset();
    }
    m_state = State::idle();
}

} // namespace kestrune
