#include "mcp/mcpserver.h"
#include "mcp/mcpsessiontoken.h"

#include "mcptestsupport.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QPromise>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::StringLiterals;

namespace {

QJsonObject jsonBody(const HttpResponse &response)
{
    return QJsonDocument::fromJson(response.body).object();
}

class ClientConnectionTest : public ::testing::Test
{
protected:
    void startServer(std::chrono::milliseconds idleTimeout = std::chrono::seconds(30))
    {
        QList<std::shared_ptr<const MCPTool>> tools{
            std::make_shared<FakeTool>(u"kestrune_echo"_s, [](const MCPRequest &request) {
                return MCPToolResult{request.arguments.value(u"text"_s).stringValue().value_or(
                                         QString()),
                                     false, std::nullopt};
            }),
            std::make_shared<FakeTool>(u"kestrune_wait"_s, m_pending.future()),
        };
        m_server = std::make_unique<MCPServer>(tools, u"Use the tools."_s, idleTimeout);
        const auto port = QCoro::waitFor(m_server->start());
        ASSERT_TRUE(port.has_value());
        m_port = *port;
    }

    void finishWaitingCall(const QString &text)
    {
        m_pending.addResult(MCPToolResult{text, false, std::nullopt});
        m_pending.finish();
    }

    void TearDown() override
    {
        if (!m_pending.future().isFinished())
            finishWaitingCall(u"released"_s);
    }

    QPromise<MCPToolResult> m_pending = [] {
        QPromise<MCPToolResult> promise;
        promise.start();
        return promise;
    }();
    std::unique_ptr<MCPServer> m_server;
    quint16 m_port = 0;
};

QByteArray echoCall(int id, const QByteArray &text)
{
    return rpc(id, "tools/call",
               R"({"name":"kestrune_echo","arguments":{"text":")" + text + "\"}}");
}

} // namespace

TEST_F(ClientConnectionTest, AnswersInitializeWithTheExactKeptAliveFraming)
{
    startServer();
    RawHttpClient client(m_port);
    client.write(post(rpc(1, "initialize")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->head,
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(response->body.size()) + "\r\nConnection: keep-alive");
    EXPECT_EQ(jsonBody(*response)[u"result"_s][u"protocolVersion"_s], u"2025-06-18"_s);
    EXPECT_EQ(jsonBody(*response)[u"id"_s], 1);
}

TEST_F(ClientConnectionTest, CutsRequestsWhereverTheBytesAreSplit)
{
    startServer();
    RawHttpClient client(m_port);
    const QByteArray request = post(echoCall(1, "one"));
    for (const char byte : request)
        client.write(QByteArray(1, byte));
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(jsonBody(*response)[u"result"_s][u"content"_s][0][u"text"_s], u"one"_s);

    // Headers in one write, the body split over two more.
    const QByteArray second = post(echoCall(2, "two"));
    const qsizetype bodyStart = second.indexOf("\r\n\r\n") + 4;
    client.write(second.first(bodyStart));
    client.write(second.sliced(bodyStart, 5));
    client.write(second.sliced(bodyStart + 5));
    response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(jsonBody(*response)[u"id"_s], 2);
}

TEST_F(ClientConnectionTest, AnswersPipelinedRequestsInOrder)
{
    startServer();
    RawHttpClient client(m_port);
    client.write(post(echoCall(1, "a")) + post(echoCall(2, "b")));
    for (int id : {1, 2}) {
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(jsonBody(*response)[u"id"_s], id);
    }

    QByteArray many;
    for (int id = 0; id < 2000; ++id)
        many += post(id % 3 == 0 ? echoCall(id, "x") : rpc(id, "initialize"));
    client.write(many);
    for (int id = 0; id < 2000; ++id) {
        const auto response = client.readResponse();
        ASSERT_TRUE(response) << id;
        ASSERT_EQ(jsonBody(*response)[u"id"_s], id);
    }
}

TEST_F(ClientConnectionTest, RefusesOtherMethodsButKeepsTheConnection)
{
    startServer();
    RawHttpClient client(m_port);
    client.write("GET /mcp/tok HTTP/1.1\r\nHost: x\r\n\r\n");
    client.write("post /mcp/tok HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    client.write("POST /mcp/tok HTTP/1.1\r\nOrigin: http://example.com\r\n"
                 "Content-Length: 2\r\n\r\n{}");
    client.write(post(rpc(5, "initialize")));
    for (const char *status :
         {"405 Method Not Allowed", "405 Method Not Allowed", "403 Forbidden"}) {
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, QByteArray("HTTP/1.1 ") + status);
        EXPECT_EQ(response->headers.value("content-length"), "0");
        EXPECT_EQ(response->headers.value("connection"), "keep-alive");
    }
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(jsonBody(*response)[u"id"_s], 5);
}

TEST_F(ClientConnectionTest, RefusesChunkedBodiesAndCloses)
{
    startServer();
    {
        RawHttpClient client(m_port);
        client.write("POST /mcp/tok HTTP/1.1\r\nTransfer-Encoding: identity\r\n"
                     "Content-Length: 2\r\n\r\n{}");
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, "HTTP/1.1 200 OK");
    }
    RawHttpClient client(m_port);
    client.write("POST /mcp/tok HTTP/1.1\r\nTRANSFER-ENCODING: gzip, CHUNKED\r\n\r\n"
                 "2\r\n{}\r\n0\r\n\r\n");
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->head,
              "HTTP/1.1 411 Length Required\r\nContent-Length: 0\r\nConnection: close");
    EXPECT_TRUE(client.closedWithoutReply());
}

TEST_F(ClientConnectionTest, ClosesWithoutReplyOnOversizedOrUndecodableHeaders)
{
    startServer();
    const QByteArray firstLines = "POST /mcp/tok HTTP/1.1\r\nX: ";
    const QByteArray longHeaderBlock =
        firstLines + QByteArray(65537 - firstLines.size(), 'a') + "\r\n\r\n";
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"no terminator in 65,537 bytes", firstLines + QByteArray(65537, 'a')},
        {"header block of 65,537 bytes", longHeaderBlock},
        {"header block not UTF-8",
         "POST /mcp/tok HTTP/1.1\r\nX: \xff\xfe\r\nContent-Length: 2\r\n\r\n{}"},
        {"declared body over 8 MiB", "POST /mcp/tok HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n"},
        {"unreadable length", "POST /mcp/tok HTTP/1.1\r\nContent-Length: 1x\r\n\r\n{}"},
        {"negative length", "POST /mcp/tok HTTP/1.1\r\nContent-Length: -2\r\n\r\n{}"},
        {"overflowing length",
         "POST /mcp/tok HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n{}"},
        {"conflicting lengths",
         "POST /mcp/tok HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}x"},
    };
    for (const auto &testCase : cases) {
        RawHttpClient client(m_port);
        client.write(testCase.bytes);
        EXPECT_TRUE(client.closedWithoutReply()) << testCase.name;
    }
}

TEST_F(ClientConnectionTest, AcceptsTheLargestHeaderBlockAndBody)
{
    startServer();
    RawHttpClient client(m_port);
    QByteArray head = "POST /mcp/tok HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\nX: ";
    head += QByteArray(65536 - head.size(), 'a');
    client.write(head + "\r\n\r\n{}");
    auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(jsonBody(*response)[u"error"_s][u"message"_s], u"Method not found"_s);

    const QByteArray prefix = R"({"jsonrpc":"2.0","id":9,"method":"initialize","pad":")";
    QByteArray body = prefix + QByteArray(8388608 - prefix.size() - 2, 'p') + "\"}";
    ASSERT_EQ(body.size(), 8388608);
    client.write(post(body));
    response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(jsonBody(*response)[u"id"_s], 9);
}

TEST_F(ClientConnectionTest, AnswersBodiesThatAreNoRequestAndNotifications)
{
    startServer();
    RawHttpClient client(m_port);
    for (const QByteArray &body : {QByteArray(), QByteArray("not json"), QByteArray("[1,2]"),
                                  QByteArray("42")}) {
        client.write(post(body));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(jsonBody(*response)[u"error"_s][u"code"_s], -32601) << body.constData();
        EXPECT_TRUE(jsonBody(*response)[u"id"_s].isNull());
    }
    client.write(post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusLine, "HTTP/1.1 202 Accepted");
    EXPECT_EQ(response->headers.value("content-type"), "text/plain");
    EXPECT_TRUE(response->body.isEmpty());
}

TEST_F(ClientConnectionTest, IdleTimeoutClosesQuietConnectionsButNotWaitingCalls)
{
    startServer(std::chrono::milliseconds(300));
    RawHttpClient quiet(m_port);
    EXPECT_TRUE(quiet.closedWithoutReply());

    RawHttpClient waiting(m_port);
    waiting.write(post(rpc(1, "tools/call", R"({"name":"kestrune_wait"})")) +
                  post(echoCall(2, "behind")));
    // Well past the idle time, the call is still open and holds the request behind it.
    EXPECT_FALSE(waiting.socket().waitForReadyRead(1500));
    EXPECT_EQ(waiting.socket().state(), QAbstractSocket::ConnectedState);
    finishWaitingCall(u"answered"_s);
    for (int id : {1, 2}) {
        const auto response = waiting.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(jsonBody(*response)[u"id"_s], id);
    }
    EXPECT_TRUE(waiting.closedWithoutReply());
}

TEST_F(ClientConnectionTest, SurvivesAPeerThatLeavesDuringACall)
{
    startServer();
    {
        RawHttpClient leaving(m_port);
        leaving.write(post(rpc(1, "tools/call", R"({"name":"kestrune_wait"})")));
        leaving.socket().abort();
    }
    finishWaitingCall(u"nobody listens"_s);
    RawHttpClient client(m_port);
    client.write(post(echoCall(2, "still here")));
    const auto response = client.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(jsonBody(*response)[u"result"_s][u"content"_s][0][u"text"_s], u"still here"_s);
}

namespace {

QCoro::Task<std::optional<MCPSessionAuthorization>> authorizeSecret(QString token)
{
    co_return MCPSessionToken::equals(token, u"s3cret"_s) ? std::optional(MCPSessionAuthorization{})
                                                          : std::nullopt;
}

} // namespace

TEST(ClientConnection, TakesTheSessionTokenFromABearerHeaderWhenThePathHasNone)
{
    MCPServer server({}, u"Use the tools."_s, std::chrono::seconds(30), {}, authorizeSecret);
    const auto port = QCoro::waitFor(server.start());
    ASSERT_TRUE(port.has_value());
    struct Case
    {
        const char *path;
        const char *header;
        bool authorized;
    };
    const QList<Case> cases{
        {"/mcp", "Authorization: Bearer s3cret\r\n", true},
        {"/mcp", "authorization:  bearer   s3cret \r\n", true},
        {"/mcp/s3cret", "", true},
        {"/mcp/wrong", "Authorization: Bearer s3cret\r\n", false}, // the path's token counts
        {"/mcp", "Authorization: Bearer s3cre\r\n", false},
        {"/mcp", "Authorization: Basic s3cret\r\n", false},
        {"/mcp", "Authorization: Bearer \r\n", false},
        {"/mcp", "", false},
    };
    RawHttpClient client(*port);
    for (const Case &c : cases) {
        const QByteArray body = rpc(1, "initialize");
        client.write(QByteArray("POST ") + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.header
                     + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        const auto response = client.readResponse();
        ASSERT_TRUE(response) << c.path << c.header;
        const QJsonObject reply = jsonBody(*response);
        EXPECT_EQ(reply.contains(u"result"_s), c.authorized) << c.path << c.header;
        if (!c.authorized) {
            EXPECT_EQ(reply[u"error"_s][u"message"_s], u"Invalid or expired Kestrune session"_s)
                << c.path << c.header;
        }
    }
}
