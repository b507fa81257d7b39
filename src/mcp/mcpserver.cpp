#include "mcp/mcpserver.h"

#include "agent/kestrunetoolnames.h"
#include "mcp/clientconnection.h"
#include "mcp/mcplog.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMutexLocker>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kestrune {

namespace {

using StartResult = std::expected<quint16, MCPServerError>;

// The listener's readiness, the start time-out and the caller's cancellation race to end one
// start; the first outcome wins and the later ones find nothing to resolve.
class StartOutcome
{
public:
    StartOutcome() { m_promise.start(); }
    ~StartOutcome() { resolve(std::unexpected(MCPServerError::failedToBind)); }

    QFuture<StartResult> future() { return m_promise.future(); }

    bool isResolved() const
    {
        QMutexLocker locker(&m_lock);
        return m_resolved;
    }

    // Whether this outcome was the first.
    bool resolve(const StartResult &outcome)
    {
        QMutexLocker locker(&m_lock);
        if (m_resolved)
            return false;
        m_resolved = true;
        m_promise.addResult(outcome);
        m_promise.finish();
        return true;
    }

private:
    mutable QMutex m_lock;
    bool m_resolved = false;
    QPromise<StartResult> m_promise;
};

QCoro::Task<std::optional<MCPValue::Object>>
dispatchTo(std::weak_ptr<const MCPRequestHandler> weakHandler, MCPValue::Object message,
           std::optional<QString> sessionID)
{
    // A connection that outlives its server answers "202 Accepted".
    const std::shared_ptr<const MCPRequestHandler> handler = weakHandler.lock();
    if (!handler)
        co_return std::nullopt;
    co_return co_await handler->handleRPC(std::move(message), std::move(sessionID));
}

} // namespace

const QSet<QString> &MCPServer::toolNames()
{
    return KestruneToolNames::all();
}

MCPServer::MCPServer(const QList<std::shared_ptr<const MCPTool>> &tools, QString instructions,
                     std::chrono::milliseconds idleTimeout,
                     MCPRequestHandler::SessionToolFilter sessionToolFilter,
                     MCPRequestHandler::SessionAuthorizer sessionAuthorizer)
    : m_idleTimeout(idleTimeout)
    , m_handler(std::make_shared<const MCPRequestHandler>(tools, std::move(instructions),
                                                          std::move(sessionToolFilter),
                                                          std::move(sessionAuthorizer)))
    , m_threadContext(new QObject)
{
    m_thread.setObjectName(QStringLiteral("net.kestrune.mcp.server"));
    m_threadContext->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_threadContext, &QObject::deleteLater);
}

MCPServer::~MCPServer()
{
    stop();
    if (!m_thread.isRunning()) {
        delete m_threadContext;
        return;
    }
    m_thread.quit();
    m_thread.wait();
}

QCoro::Task<StartResult> MCPServer::start(std::stop_token token)
{
    if (token.stop_requested())
        co_return std::unexpected(MCPServerError::cancelled);
    const auto outcome = std::make_shared<StartOutcome>();
    m_thread.start();
    QMetaObject::invokeMethod(m_threadContext, [outcome] {
        QTimer::singleShot(startTimeout, [outcome] {
            outcome->resolve(std::unexpected(MCPServerError::startTimedOut));
        });
    });
    QMetaObject::invokeMethod(m_threadContext, [this, outcome] {
        if (outcome->isResolved())
            return;
        auto *listener = new QTcpServer(m_threadContext);
        QObject::connect(listener, &QTcpServer::newConnection, m_threadContext,
                         [this, listener] { acceptConnections(listener); });
        if (!listener->listen(QHostAddress::LocalHost, 0) || listener->serverPort() == 0) {
            delete listener;
            outcome->resolve(std::unexpected(MCPServerError::failedToBind));
            return;
        }
        {
            QMutexLocker locker(&m_stateLock);
            m_listener = listener;
            m_port = listener->serverPort();
            m_ready = true;
        }
        if (!outcome->resolve(listener->serverPort()))
            stop(); // the time-out or the caller's cancellation came first
    });
    const std::stop_callback cancellation(token, [outcome] {
        outcome->resolve(std::unexpected(MCPServerError::cancelled));
    });

    const StartResult result = co_await outcome->future();
    if (!result) {
        stop();
        co_return result;
    }
    const quint16 boundPort = port();
    if (!isReady() || boundPort == 0) {
        stop();
        co_return std::unexpected(MCPServerError::failedToBind);
    }
    qCInfo(mcpLog, "mcp server started port=%hu", boundPort);
    co_return boundPort;
}

void MCPServer::stop()
{
    QTcpServer *listener = nullptr;
    {
        QMutexLocker locker(&m_stateLock);
        listener = std::exchange(m_listener, nullptr);
        m_port = 0;
        m_ready = false;
    }
    if (listener) {
        QMetaObject::invokeMethod(listener, [listener] {
            listener->close();
            listener->deleteLater();
        });
    }
}

bool MCPServer::isReady() const
{
    QMutexLocker locker(&m_stateLock);
    return m_ready;
}

quint16 MCPServer::port() const
{
    QMutexLocker locker(&m_stateLock);
    return m_port;
}

void MCPServer::acceptConnections(QTcpServer *listener)
{
    const std::weak_ptr<const MCPRequestHandler> handler = m_handler;
    while (QTcpSocket *socket = listener->nextPendingConnection()) {
        new ClientConnection(
            socket, m_idleTimeout,
            [handler](MCPValue::Object message, std::optional<QString> sessionID) {
                return dispatchTo(handler, std::move(message), std::move(sessionID));
            },
            m_threadContext);
    }
}

bool MCPServer::isKestruneToolName(const QString &name)
{
    return KestruneToolNames::contains(name);
}

std::optional<QString> MCPServer::sessionID(const QString &path)
{
    const QStringList queryPieces = path.split(u'?', Qt::SkipEmptyParts);
    const QString withoutQuery = queryPieces.isEmpty() ? path : queryPieces.front();
    const QStringList segments = withoutQuery.split(u'/', Qt::SkipEmptyParts);
    if (segments.size() < 2 || segments.front() != u"mcp")
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(segments.at(1).toUtf8());
    if (!decoded.isValidUtf8())
        return segments.at(1);
    return QString::fromUtf8(decoded);
}

} // namespace kestrune
