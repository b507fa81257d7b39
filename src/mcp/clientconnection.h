#pragma once

#include "mcp/mcpvalue.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTcpSocket;

namespace kestrune {

// One accepted connection of the tool server, speaking the HTTP/1.1 subset its clients use:
// pipelined POSTs with a Content-Length body, each body one JSON-RPC message, answered in
// request order on the kept-alive connection. Lives on the server's thread and deletes itself
// once its socket has closed and every request taken from the buffer has been answered.
class ClientConnection : public QObject
{
    Q_OBJECT

public:
    // The server's JSON-RPC handler; no reply object means a notification ("202 Accepted").
    using Dispatch = std::function<QCoro::Task<std::optional<MCPValue::Object>>(
        MCPValue::Object message, std::optional<QString> sessionID)>;

    static constexpr qint64 receiveSize = 65536;
    static constexpr qsizetype maximumHeaderBlock = 65536;
    static constexpr qint64 maximumBody = 8 * 1024 * 1024;

    // Takes over `socket` and starts reading it at once.
    ClientConnection(QTcpSocket *socket, std::chrono::milliseconds idleTimeout, Dispatch dispatch,
                     QObject *parent = nullptr);

private:
    struct Queued
    {
        enum class Kind { post, status, closingStatus };
        Kind kind = Kind::post;
        QByteArray status;
        MCPValue::Object message;
        std::optional<QString> sessionID;
    };

    void receive();
    bool drain();
    void enqueuePost(const QByteArray &body, std::optional<QString> sessionID);
    void enqueueStatus(const QByteArray &status);
    void respondAndClose(const QByteArray &status);
    void send(const QByteArray &status, const QByteArray &body, const QByteArray &contentType);
    void beginRequest();
    void endRequest();
    void armIdleTimeout();
    void close();
    void serveNext();
    QCoro::Task<> serve(Queued queued);
    void finishIfDone();

    QTcpSocket *m_socket;
    std::chrono::milliseconds m_idleTimeout;
    Dispatch m_dispatch;
    QByteArray m_buffer;
    std::deque<Queued> m_queue; // taken from the buffer, not yet answered, in arrival order
    bool m_serving = false;     // the head of the queue is being dispatched
    QTimer m_idleTimer;
    bool m_closed = false;
    qint64 m_inFlightRequests = 0;
};

} // namespace kestrune
