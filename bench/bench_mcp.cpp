// Round trips of a trivial tool call through the tool server, over one kept-alive connection
// and over 32 at once, beside the same bytes sent to a bare echo server on a raw socket.

#include "mcp/mcpserver.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kestrune;

namespace {

class TrivialTool : public MCPTool
{
public:
    QString name() const override { return QStringLiteral("kestrune_ping"); }
    QString description() const override { return {}; }
    MCPValue inputSchema() const override { return MCPValue::object({}); }
    QCoro::Task<MCPToolResult> call(MCPRequest) const override
    {
        co_return MCPToolResult{QStringLiteral("pong"), false, std::nullopt};
    }
};

QByteArray toolCall()
{
    const QByteArray body =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kestrune_ping"}})";
    return "POST /mcp/token HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Echoes every byte back, on a thread of its own: the floor any loopback server stands on.
class EchoServer
{
public:
    EchoServer()
    {
        m_context->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                auto *server = new QTcpServer(m_context);
                server->listen(QHostAddress::LocalHost, 0);
                m_port = server->serverPort();
                QObject::connect(server, &QTcpServer::newConnection, server, [server] {
                    while (QTcpSocket *socket = server->nextPendingConnection()) {
                        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                         [socket] { socket->write(socket->readAll()); });
                    }
                });
            },
            Qt::BlockingQueuedConnection);
    }
    ~EchoServer()
    {
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_port; }

private:
    QThread m_thread;
    QObject *m_context = new QObject;
    quint16 m_port = 0;
};

// Reads until one reply is complete: `expected` bytes, or a whole HTTP response when 0.
void readReply(QTcpSocket &socket, QByteArray &buffer, qsizetype expected)
{
    while (true) {
        if (expected > 0 && buffer.size() >= expected) {
            buffer.remove(0, expected);
            return;
        }
        if (expected == 0) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                const qsizetype lengthAt = buffer.indexOf("Content-Length: ") + 16;
                const qsizetype length =
                    buffer.mid(lengthAt, buffer.indexOf("\r\n", lengthAt) - lengthAt).toLongLong();
                if (buffer.size() >= end + 4 + length) {
                    buffer.remove(0, end + 4 + length);
                    return;
                }
            }
        }
        socket.waitForReadyRead(10000);
        buffer.append(socket.readAll());
    }
}

void roundTrips(benchmark::State &state, quint16 port, qsizetype echoedBytes)
{
    const int connections = int(state.range(0));
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> buffers(connections);
    for (int i = 0; i < connections; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
        sockets.back()->waitForConnected(10000);
    }
    const QByteArray request = toolCall();
    for (auto _ : state) {
        for (auto &socket : sockets) {
            socket->write(request);
            socket->flush();
        }
        for (int i = 0; i < connections; ++i)
            readReply(*sockets[i], buffers[i], echoedBytes);
    }
    state.SetItemsProcessed(state.iterations() * connections);
}

void ToolCall(benchmark::State &state)
{
    MCPServer server({std::make_shared<TrivialTool>()}, {}, std::chrono::seconds(30));
    const auto port = QCoro::waitFor(server.start());
    roundTrips(state, *port, 0);
}
BENCHMARK(ToolCall)->Arg(1)->Arg(32)->UseRealTime();

void RawEcho(benchmark::State &state)
{
    EchoServer echo;
    roundTrips(state, echo.port(), toolCall().size());
}
BENCHMARK(RawEcho)->Arg(1)->Arg(32)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
