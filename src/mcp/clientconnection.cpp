#include "mcp/clientconnection.h"

#include "mcp/mcpserver.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QTcpSocket>

#include <limits>

namespace kestrune {

namespace {

constexpr QByteArrayView headerTerminator("\r\n\r\n");

// A Content-Length value: an optional sign and decimal digits. Negative and overflowing values
// do not read, since either would leave the body in the buffer to be parsed as a request.
std::optional<qint64> contentLength(QByteArrayView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

QByteArrayView trimmedSpacesAndTabs(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// The credentials of an "Authorization: Bearer <token>" value; the scheme in any case.
std::optional<QString> bearerToken(QByteArrayView value)
{
    constexpr QByteArrayView scheme("bearer ");
    if (value.size() <= scheme.size()
        || value.first(scheme.size()).toByteArray().toLower() != scheme)
        return std::nullopt;
    const QByteArrayView token = trimmedSpacesAndTabs(value.sliced(scheme.size()));
    if (token.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(token);
}

} // namespace

ClientConnection::ClientConnection(QTcpSocket *socket, std::chrono::milliseconds idleTimeout,
                                   Dispatch dispatch, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_idleTimeout(idleTimeout)
    , m_dispatch(std::move(dispatch))
{
    m_socket->setParent(this);
    // Bounds what the socket holds beyond our own buffer to one read.
    m_socket->setReadBufferSize(receiveSize);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, &ClientConnection::close);
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::receive);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ClientConnection::close);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        close();
        finishIfDone();
    });
    armIdleTimeout();
    if (m_socket->bytesAvailable() > 0)
        receive();
}

void ClientConnection::receive()
{
    if (m_closed)
        return;
    armIdleTimeout();
    while (!m_closed) {
        const QByteArray chunk = m_socket->read(receiveSize);
        if (chunk.isEmpty())
            return;
        m_buffer.append(chunk);
        if (!drain()) {
            close();
            return;
        }
    }
}

bool ClientConnection::drain()
{
    while (true) {
        const qsizetype terminator = m_buffer.indexOf(headerTerminator);
        if (terminator < 0)
            return m_buffer.size() <= maximumHeaderBlock;
        if (terminator > maximumHeaderBlock)
            return false;
        const QByteArrayView headerBlock = QByteArrayView(m_buffer).first(terminator);
        if (!headerBlock.isValidUtf8())
            return false;

        const QList<QByteArrayView> lines = [&] {
            QList<QByteArrayView> split;
            qsizetype start = 0;
            while (true) {
                const qsizetype end = headerBlock.indexOf(QByteArrayView("\r\n"), start);
                const qsizetype lineEnd = end < 0 ? headerBlock.size() : end;
                split.append(headerBlock.sliced(start, lineEnd - start));
                if (end < 0)
                    return split;
                start = end + 2;
            }
        }();
        QList<QByteArray> requestLine = lines.front().toByteArray().split(' ');
        requestLine.removeIf([](const QByteArray &piece) { return piece.isEmpty(); });
        const QByteArray method = requestLine.value(0);
        const QByteArray path = requestLine.size() > 1 ? requestLine.at(1) : QByteArray("/");
        std::optional<QString> sessionID = MCPServer::sessionID(QString::fromUtf8(path));

        bool chunked = false;
        bool fromBrowser = false;
        std::optional<qint64> bodyLength;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).toByteArray().toLower();
            if (!chunked && line.startsWith("transfer-encoding:") && line.contains("chunked"))
                chunked = true;
            if (line.startsWith("origin:"))
                fromBrowser = true;
            // A client that keeps the token off its command line sends it as a bearer token
            // to the bare endpoint; it passes the same authorization as one in the path.
            if (!sessionID && line.startsWith("authorization:"))
                sessionID = bearerToken(trimmedSpacesAndTabs(lines.at(i).sliced(14)));
            if (line.startsWith("content-length:")) {
                const std::optional<qint64> length =
                    contentLength(trimmedSpacesAndTabs(QByteArrayView(line).sliced(15)));
                // Two different lengths leave the body's end in doubt: refuse rather than guess.
                if (!length || (bodyLength && *bodyLength != *length))
                    return false;
                bodyLength = length;
            }
        }
        const qint64 length = bodyLength.value_or(0);
        if (length > maximumBody)
            return false;
        if (chunked) {
            m_buffer.clear();
            respondAndClose("411 Length Required");
            return true;
        }
        const qsizetype bodyStart = terminator + headerTerminator.size();
        if (m_buffer.size() - bodyStart < length)
            return true;

        const QByteArray body = m_buffer.sliced(bodyStart, length);
        m_buffer.remove(0, bodyStart + length);
        if (fromBrowser) {
            // The token in the path is the only guard of a loopback port, and a web page can
            // make the browser post to one: requests that a browser marks are refused.
            beginRequest();
            enqueueStatus("403 Forbidden");
        } else if (method == "POST") {
            enqueuePost(body, sessionID);
        } else {
            beginRequest();
            enqueueStatus("405 Method Not Allowed");
        }
    }
}

void ClientConnection::enqueuePost(const QByteArray &body, std::optional<QString> sessionID)
{
    beginRequest();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    MCPValue::Object message;
    if (document.isObject())
        message = MCPValue::fromDictionary(document.object());
    m_queue.push_back({Queued::Kind::post, {}, std::move(message), std::move(sessionID)});
    serveNext();
}

void ClientConnection::enqueueStatus(const QByteArray &status)
{
    m_queue.push_back({Queued::Kind::status, status, {}, std::nullopt});
    serveNext();
}

void ClientConnection::respondAndClose(const QByteArray &status)
{
    m_queue.push_back({Queued::Kind::closingStatus, status, {}, std::nullopt});
    serveNext();
}

void ClientConnection::serveNext()
{
    while (!m_serving && !m_queue.empty()) {
        Queued queued = std::move(m_queue.front());
        m_queue.pop_front();
        switch (queued.kind) {
        case Queued::Kind::post:
            m_serving = true;
            serve(std::move(queued));
            return;
        case Queued::Kind::status:
            send(queued.status, {}, "text/plain");
            endRequest();
            break;
        case Queued::Kind::closingStatus:
            if (m_socket->state() == QAbstractSocket::ConnectedState) {
                m_socket->write("HTTP/1.1 " + queued.status +
                                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            }
            m_closed = true;
            m_idleTimer.stop();
            m_queue.clear();
            break;
        }
    }
    finishIfDone();
}

QCoro::Task<> ClientConnection::serve(Queued queued)
{
    QPointer<ClientConnection> self(this);
    const Dispatch dispatch = m_dispatch;
    const std::optional<MCPValue::Object> reply =
        co_await dispatch(std::move(queued.message), std::move(queued.sessionID));
    if (!self)
        co_return;
    if (reply) {
        const QByteArray body =
            QJsonDocument(MCPValue::toJsonObject(*reply)).toJson(QJsonDocument::Compact);
        send("200 OK", body, "application/json");
    } else {
        send("202 Accepted", {}, "text/plain");
    }
    endRequest();
    m_serving = false;
    // Queued, so that answers that come at once do not nest one call per pipelined request.
    QMetaObject::invokeMethod(this, &ClientConnection::serveNext, Qt::QueuedConnection);
}

void ClientConnection::send(const QByteArray &status, const QByteArray &body,
                            const QByteArray &contentType)
{
    // A peer that has gone gets nothing; the request still counts as answered.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    m_socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\nConnection: keep-alive\r\n\r\n" + body);
}

void ClientConnection::beginRequest()
{
    ++m_inFlightRequests;
    m_idleTimer.stop();
}

void ClientConnection::endRequest()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_inFlightRequests = std::max<qint64>(0, m_inFlightRequests - 1);
            if (m_inFlightRequests == 0)
                armIdleTimeout();
        },
        Qt::QueuedConnection);
}

void ClientConnection::armIdleTimeout()
{
    m_idleTimer.stop();
    if (m_closed || m_inFlightRequests != 0)
        return;
    m_idleTimer.start(m_idleTimeout);
}

void ClientConnection::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_idleTimer.stop();
    finishIfDone();
}

void ClientConnection::finishIfDone()
{
    // Requests already taken from the buffer are answered before the socket closes.
    if (!m_closed || m_serving || !m_queue.empty())
        return;
    if (m_socket->state() != QAbstractSocket::UnconnectedState) {
        m_socket->disconnectFromHost(); // sends what is still buffered first
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            return; // the disconnected signal comes back here
    }
    deleteLater();
}

} // namespace kestrune
