#pragma once

#include "mcp/mcprequesthandler.h"
#include "mcp/mcpserverrunning.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

class QTcpServer;

namespace kestrune {

// The application's tool server: one listener on 127.0.0.1 with a port the system chooses, one
// ClientConnection per accepted connection, and the JSON-RPC handler over the tools given at
// construction. The listener and every connection run on the server's own thread
// ("net.kestrune.mcp.server"), which also runs the tool calls; requests of different
// connections run concurrently there, those of one connection in order. The listener, the
// port and the ready flag are guarded by one mutex, so port() and isReady() answer on any
// thread. Destroying the server closes its connections.
class MCPServer final : public MCPServerRunning
{
public:
    static QString protocolVersion() { return QStringLiteral("2025-06-18"); }
    static QString serverName() { return QStringLiteral("kestrune"); }
    static QString serverVersion() { return QStringLiteral("0.1.0"); }
    static QString toolNamePrefix() { return QStringLiteral("kestrune_"); }
    static constexpr std::chrono::seconds startTimeout{5};
    static const QSet<QString> &toolNames();

    MCPServer(const QList<std::shared_ptr<const MCPTool>> &tools, QString instructions,
              std::chrono::milliseconds idleTimeout,
              MCPRequestHandler::SessionToolFilter sessionToolFilter = {},
              MCPRequestHandler::SessionAuthorizer sessionAuthorizer = {});
    ~MCPServer() override;
    MCPServer(const MCPServer &) = delete;
    MCPServer &operator=(const MCPServer &) = delete;

    QCoro::Task<std::expected<quint16, MCPServerError>> start(std::stop_token token = {}) override;
    // Stops listening; connections already accepted end on their own.
    void stop() override;
    bool isReady() const override;
    quint16 port() const;

    // Whether the name is one of the application's tools, bare or as "mcp__kestrune__<name>".
    static bool isKestruneToolName(const QString &name);
    // The token after the "mcp" path segment, percent-decoded.
    static std::optional<QString> sessionID(const QString &path);

private:
    void acceptConnections(QTcpServer *listener);

    std::chrono::milliseconds m_idleTimeout;
    std::shared_ptr<const MCPRequestHandler> m_handler;
    QThread m_thread;
    QObject *m_threadContext; // lives on m_thread; parent of the listener and the connections
    mutable QMutex m_stateLock;
    QTcpServer *m_listener = nullptr;
    quint16 m_port = 0;
    bool m_ready = false;
};

} // namespace kestrune
