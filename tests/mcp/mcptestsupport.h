#pragma once

#include "mcp/mcptool.h"

#include <QByteArray>
#include <QFuture>
#include <QMap>
#include <QTcpSocket>

#include <functional>
#include <optional>

namespace kestrune::test {

// A tool whose answer is the function's, or, when a future is given, that future's result, so a
// test can hold a call open as long as it likes.
class FakeTool : public MCPTool
{
public:
    using Answer = std::function<MCPToolResult(const MCPRequest &)>;

    FakeTool(QString name, Answer answer, QString description = {});
    FakeTool(QString name, QFuture<MCPToolResult> pending);

    QString name() const override { return m_name; }
    QString description() const override { return m_description; }
    MCPValue inputSchema() const override;
    QCoro::Task<MCPToolResult> call(MCPRequest request) const override;

private:
    QString m_name;
    QString m_description;
    Answer m_answer;
    std::optional<QFuture<MCPToolResult>> m_pending;
};

struct HttpResponse
{
    QByteArray statusLine;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray head;                      // the raw header block
    QByteArray body;
};

// A blocking HTTP client on a raw socket, for writing bytes split exactly where a test wants.
class RawHttpClient
{
public:
    explicit RawHttpClient(quint16 port);

    void write(const QByteArray &bytes);
    // The next response, or none when the connection closed first.
    std::optional<HttpResponse> readResponse();
    // Whether the server closed the connection (within a generous limit) without sending more.
    bool closedWithoutReply();
    QTcpSocket &socket() { return m_socket; }

private:
    bool fill(); // reads more; false at the end of the stream
    QTcpSocket m_socket;
    QByteArray m_buffer;
};

// A complete POST to "/mcp/<token>" (no token: "/mcp").
QByteArray post(const QByteArray &body, const QByteArray &token = "tok");
QByteArray rpc(int id, const QByteArray &method, const QByteArray &params = "{}");

} // namespace kestrune::test
