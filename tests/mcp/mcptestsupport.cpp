#include "mcptestsupport.h"

#include <QCoroFuture>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace kestrune::test {

FakeTool::FakeTool(QString name, Answer answer, QString description)
    : m_name(std::move(name))
    , m_description(std::move(description))
    , m_answer(std::move(answer))
{
}

FakeTool::FakeTool(QString name, QFuture<MCPToolResult> pending)
    : m_name(std::move(name))
    , m_pending(std::move(pending))
{
}

MCPValue FakeTool::inputSchema() const
{
    return MCPValue::object(
        {{QStringLiteral("type"), MCPValue::string(QStringLiteral("object"))}});
}

QCoro::Task<MCPToolResult> FakeTool::call(MCPRequest request) const
{
    if (m_pending)
        co_return co_await *m_pending;
    co_return m_answer(request);
}

RawHttpClient::RawHttpClient(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(m_socket.waitForConnected(10000));
}

void RawHttpClient::write(const QByteArray &bytes)
{
    m_socket.write(bytes);
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(10000))
            break;
    }
}

bool RawHttpClient::fill()
{
    if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(10000))
        return false;
    m_buffer.append(m_socket.readAll());
    return true;
}

std::optional<HttpResponse> RawHttpClient::readResponse()
{
    qsizetype end = -1;
    while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
        if (!fill())
            return std::nullopt;
    }
    HttpResponse response;
    response.head = m_buffer.first(end);
    const QList<QByteArray> lines = response.head.split('\n');
    response.statusLine = lines.front().trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        response.headers.insert(lines[i].first(colon).toLower(),
                                lines[i].sliced(colon + 1).trimmed());
    }
    const qsizetype length = response.headers.value("content-length").toLongLong();
    while (m_buffer.size() < end + 4 + length) {
        if (!fill())
            return std::nullopt;
    }
    response.body = m_buffer.sliced(end + 4, length);
    m_buffer.remove(0, end + 4 + length);
    return response;
}

bool RawHttpClient::closedWithoutReply()
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            return m_buffer.isEmpty();
        m_socket.waitForReadyRead(100);
        m_buffer.append(m_socket.readAll());
    }
    return false;
}

QByteArray post(const QByteArray &body, const QByteArray &token)
{
    return "POST /mcp" + (token.isEmpty() ? QByteArray() : "/" + token) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray rpc(int id, const QByteArray &method, const QByteArray &params)
{
    return R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":")" + method +
           R"(","params":)" + params + "}";
}

} // namespace kestrune::test
