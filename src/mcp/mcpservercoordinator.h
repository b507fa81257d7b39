#pragma once

#include "mcp/mcpserverrunning.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

// Owns the process's one tool server: starts it on the first request for its port, lets every
// caller that asks during a start wait for that same start, and starts a fresh server when the
// last one failed or stopped listening. Lives on the GUI thread and is used only there.
class MCPServerCoordinator : public QObject
{
    Q_OBJECT

public:
    class State
    {
    public:
        enum class Kind { ready, idle, starting, failed };

        static State ready(quint16 port) { return State(Kind::ready, port); }
        static State idle() { return State(Kind::idle, 0); }
        static State starting() { return State(Kind::starting, 0); }
        static State failed() { return State(Kind::failed, 0); }

        Kind kind() const { return m_kind; }
        quint16 port() const { return m_port; } // for ready
        bool operator==(const State &) const = default;

    private:
        State(Kind kind, quint16 port) : m_kind(kind), m_port(port) {}
        Kind m_kind;
        quint16 m_port;
    };

    // Builds a new, unstarted server for every start.
    using MakeServer = std::function<std::shared_ptr<MCPServerRunning>()>;

    explicit MCPServerCoordinator(MakeServer makeServer, QObject *parent = nullptr);
    ~MCPServerCoordinator() override;

    State state() const { return m_state; }
    // The port of a ready server; never starts anything.
    std::optional<quint16> readyPort() const;
    // The port of a ready server, starting one when needed; none when the start fails or a
    // stop() overtakes it.
    QCoro::Task<std::optional<quint16>> port();
    void stop();

private:
    struct Startup
    {
        QFuture<std::optional<quint16>> result;
        std::stop_source cancellation;
    };

    QFuture<std::optional<quint16>> beginStartup();
    static QCoro::Task<> runStartup(QPointer<MCPServerCoordinator> coordinator,
                                    std::shared_ptr<MCPServerRunning> server, qint64 generation,
                                    std::stop_token cancellation,
                                    std::shared_ptr<QPromise<std::optional<quint16>>> promise);

    State m_state = State::idle();
    std::optional<Startup> m_startup;
    qint64 m_generation = 0;
    std::shared_ptr<MCPServerRunning> m_server;
    MakeServer m_makeServer;
};

} // namespace kestrune
