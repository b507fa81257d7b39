#include "mcp/mcpserver.h"
#include "mcp/mcpsessiontoken.h"

#include "mcptestsupport.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QStringList>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::StringLiterals;

namespace {

QCoro::Task<std::optional<MCPSessionAuthorization>> authorizeGoodToken(QString token)
{
    co_return token == u"good token"_s ? std::optional(MCPSessionAuthorization{}) : std::nullopt;
}

// "narrow" sees only kestrune_b, "none" sees nothing, everybody else sees every tool.
QCoro::Task<std::optional<QSet<QString>>> filterBySession(std::optional<QString> token)
{
    if (token == u"narrow"_s)
        co_return QSet<QString>{u"kestrune_b"_s};
    if (token == u"none"_s)
        co_return QSet<QString>{};
    co_return std::nullopt;
}

std::shared_ptr<const MCPTool> tool(const QString &name, const QString &text, bool isError = false)
{
    return std::make_shared<FakeTool>(
        name,
        [text, isError](const MCPRequest &) { return MCPToolResult{text, isError, std::nullopt}; },
        name + u" does things"_s);
}

MCPValue::Object message(const char *json)
{
    return MCPValue::fromDictionary(jsonObject(json));
}

QJsonObject reply(const MCPRequestHandler &handler, const char *json,
                  std::optional<QString> session = u"tok"_s)
{
    const auto answer = QCoro::waitFor(handler.handleRPC(message(json), session));
    return answer ? MCPValue::toJsonObject(*answer) : QJsonObject{{u"none"_s, true}};
}

QJsonValue errorOf(const QJsonObject &reply)
{
    return reply[u"error"_s];
}

QJsonValue errorWith(int code, const QString &message)
{
    return QJsonObject{{u"code"_s, code}, {u"message"_s, message}};
}

} // namespace

TEST(MCPRequestHandler, AnswersInitializeAndTheTwoNotifications)
{
    const MCPRequestHandler handler({}, u"Use the tools."_s);
    EXPECT_EQ(reply(handler, R"({"jsonrpc":"2.0","id":"a","method":"initialize",
                                 "params":{"protocolVersion":"2099-01-01"}})"),
              jsonObject(R"({"jsonrpc":"2.0","id":"a","result":{
                  "protocolVersion":"2025-06-18","capabilities":{"tools":{}},
                  "instructions":"Use the tools.",
                  "serverInfo":{"name":"kestrune","version":"0.1.0"}}})"));
    for (const char *notification :
         {R"({"method":"notifications/initialized"})",
          R"({"id":3,"method":"notifications/cancelled"})"})
        EXPECT_EQ(reply(handler, notification), QJsonObject({{u"none"_s, true}}));
}

TEST(MCPRequestHandler, RefusesUnknownMethodsWithTheRequestIdOrNull)
{
    const MCPRequestHandler handler({}, {});
    const QJsonValue notFound = errorWith(-32601, u"Method not found"_s);
    const QJsonObject ping = reply(handler, R"({"id":7,"method":"ping"})");
    EXPECT_EQ(errorOf(ping), notFound);
    EXPECT_EQ(ping[u"id"_s], 7);
    EXPECT_EQ(ping[u"jsonrpc"_s], u"2.0"_s);
    for (const char *json : {R"({"method":5})", R"({})", R"({"method":"tools/List"})"}) {
        const QJsonObject answer = reply(handler, json);
        EXPECT_EQ(errorOf(answer), notFound) << json;
        EXPECT_TRUE(answer[u"id"_s].isNull()) << json;
    }
}

TEST(MCPRequestHandler, TheAuthorizerGuardsEveryMessageNotificationsIncluded)
{
    const MCPRequestHandler guarded({}, {}, {}, authorizeGoodToken);
    const QJsonValue refused = errorWith(-32602, u"Invalid or expired Kestrune session"_s);
    EXPECT_EQ(errorOf(reply(guarded, R"({"id":1,"method":"initialize"})", std::nullopt)), refused);
    EXPECT_EQ(errorOf(reply(guarded, R"({"method":"notifications/initialized"})", u"bad"_s)),
              refused);
    EXPECT_EQ(errorOf(reply(guarded, R"({"id":1,"method":"ping"})", u"bad"_s)), refused);
    EXPECT_EQ(reply(guarded, R"({"id":2,"method":"kestrune/session/authorize"})", u"good token"_s),
              jsonObject(R"({"jsonrpc":"2.0","id":2,"result":{"authorized":true}})"));

    const MCPRequestHandler open({}, {});
    EXPECT_EQ(errorOf(reply(open, R"({"id":2,"method":"kestrune/session/authorize"})")),
              errorWith(-32602, u"Session authorization unavailable"_s));
}

TEST(MCPRequestHandler, ListsVisibleToolsSortedByName)
{
    const MCPRequestHandler handler({tool(u"kestrune_c"_s, {}), tool(u"kestrune_a"_s, {}),
                                     tool(u"kestrune_b"_s, {})},
                                    {}, filterBySession);
    const auto names = [&](std::optional<QString> session) {
        QStringList listed;
        const QJsonObject answer = reply(handler, R"({"id":1,"method":"tools/list"})", session);
        for (const QJsonValue &entry : answer[u"result"_s][u"tools"_s].toArray())
            listed.append(entry[u"name"_s].toString());
        return listed;
    };
    EXPECT_EQ(names(u"all"_s), (QStringList{u"kestrune_a"_s, u"kestrune_b"_s, u"kestrune_c"_s}));
    EXPECT_EQ(names(std::nullopt), names(u"all"_s));
    EXPECT_EQ(names(u"narrow"_s), QStringList{u"kestrune_b"_s});
    EXPECT_EQ(names(u"none"_s), QStringList{});

    const QJsonObject listed = reply(handler, R"({"id":1,"method":"tools/list"})", u"narrow"_s);
    EXPECT_EQ(listed[u"result"_s][u"tools"_s][0].toObject(),
              jsonObject(R"({"name":"kestrune_b","description":"kestrune_b does things",
                             "inputSchema":{"type":"object"}})"));
}

TEST(MCPRequestHandler, CallsTheVisibleToolOfThatName)
{
    const MCPRequestHandler handler({tool(u"kestrune_a"_s, u"first"_s), tool(u"kestrune_b"_s, {}),
                                     tool(u"kestrune_a"_s, u"later"_s),
                                     tool(u"kestrune_fail"_s, u"it broke"_s, true)},
                                    {}, filterBySession);
    EXPECT_EQ(reply(handler, R"({"id":1,"method":"tools/call","params":{"name":"kestrune_a"}})"),
              jsonObject(R"({"jsonrpc":"2.0","id":1,"result":{
                  "content":[{"type":"text","text":"later"}],"isError":false}})"));
    const QJsonObject failed =
        reply(handler, R"({"id":1,"method":"tools/call","params":{"name":"kestrune_fail"}})");
    EXPECT_EQ(failed[u"result"_s][u"isError"_s], true);

    const QJsonValue invalid = errorWith(-32602, u"Invalid params"_s);
    for (const char *json : {R"({"id":1,"method":"tools/call"})",
                             R"({"id":1,"method":"tools/call","params":{}})",
                             R"({"id":1,"method":"tools/call","params":[1]})",
                             R"({"id":1,"method":"tools/call","params":{"name":5}})"})
        EXPECT_EQ(errorOf(reply(handler, json)), invalid) << json;

    EXPECT_EQ(errorOf(reply(handler,
                            R"({"id":1,"method":"tools/call","params":{"name":"nope"}})")),
              errorWith(-32602, u"Unknown tool: nope"_s));
    EXPECT_EQ(errorOf(reply(handler,
                            R"({"id":1,"method":"tools/call","params":{"name":"kestrune_a"}})",
                            u"narrow"_s)),
              errorWith(-32602, u"Unknown tool: kestrune_a"_s));
}

TEST(MCPRequestHandler, HandsTheToolItsSessionAndObjectArgumentsOnly)
{
    std::optional<MCPRequest> seen;
    QMutex lock;
    const MCPRequestHandler handler({std::make_shared<FakeTool>(
                                        u"kestrune_a"_s,
                                        [&](const MCPRequest &request) {
                                            QMutexLocker locker(&lock);
                                            seen = request;
                                            return MCPToolResult{};
                                        })},
                                    {});
    reply(handler, R"({"method":"tools/call","params":{"name":"kestrune_a","arguments":{"x":1}}})",
          u"abc"_s);
    EXPECT_EQ(seen, (MCPRequest{u"abc"_s, {{u"x"_s, MCPValue::number(1)}}}));
    reply(handler, R"({"method":"tools/call","params":{"name":"kestrune_a","arguments":[1]}})",
          std::nullopt);
    EXPECT_EQ(seen, (MCPRequest{std::nullopt, {}}));
}

TEST(MCPServer, TakesTheSessionTokenFromThePath)
{
    const struct
    {
        QString path;
        std::optional<QString> token;
    } cases[] = {
        {u"/mcp/abc%20def?x=1"_s, u"abc def"_s},
        {u"/mcp/abc/extra"_s, u"abc"_s},
        {u"//mcp//abc"_s, u"abc"_s},
        {u"/mcp"_s, std::nullopt},
        {u"/mcp?token=abc"_s, std::nullopt},
        {u"/other/abc"_s, std::nullopt},
        {u"/"_s, std::nullopt},
        {u"/mcp/%ff"_s, u"%ff"_s},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(MCPServer::sessionID(testCase.path), testCase.token)
            << testCase.path.toStdString();
}

TEST(MCPServer, RecognisesItsOwnToolNamesBareAndQualified)
{
    EXPECT_EQ(MCPServer::toolNames().size(), 14);
    EXPECT_TRUE(MCPServer::isKestruneToolName(u"kestrune_plan"_s));
    EXPECT_TRUE(MCPServer::isKestruneToolName(u"mcp__kestrune__kestrune_plan"_s));
    EXPECT_FALSE(MCPServer::isKestruneToolName(u"mcp__kestrune__kestrune_other"_s));
    EXPECT_FALSE(MCPServer::isKestruneToolName(u"mcp__other__kestrune_plan"_s));
    EXPECT_FALSE(MCPServer::isKestruneToolName(u"kestrune_"_s));
}

namespace {

QStringList capturedLog;
QMutex capturedLogLock;

void captureLog(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker locker(&capturedLogLock);
    capturedLog.append(text);
}

} // namespace

TEST(MCPServer, ServesOverLoopbackAndNeverLogsTheToken)
{
    MCPServer server({tool(u"kestrune_a"_s, u"done"_s, true)}, {}, std::chrono::seconds(30), {},
                     authorizeGoodToken);
    EXPECT_FALSE(server.isReady());
    const auto port = QCoro::waitFor(server.start());
    ASSERT_TRUE(port);
    EXPECT_TRUE(server.isReady());
    EXPECT_EQ(server.port(), *port);

    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    RawHttpClient client(*port);
    for (const QByteArray &body : {rpc(1, "initialize"), rpc(2, "tools/list"),
                                   rpc(3, "tools/call", R"({"name":"kestrune_a"})")})
        client.write(post(body, "good%20token"));
    QList<QJsonObject> replies;
    for (int i = 0; i < 3; ++i) {
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        replies.append(QJsonDocument::fromJson(response->body).object());
    }
    client.write(post(rpc(4, "initialize"), "wrong"));
    const auto refused = client.readResponse();
    qInstallMessageHandler(previous);

    EXPECT_EQ(replies[2][u"result"_s][u"isError"_s], true);
    ASSERT_TRUE(refused);
    EXPECT_EQ(QJsonDocument::fromJson(refused->body).object()[u"error"_s][u"code"_s], -32602);
    const QString log = capturedLog.join(u'\n');
    EXPECT_TRUE(log.contains(u"initialize session=redacted"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"tools/list session=redacted \u2192 1 tools"_s))
        << log.toStdString();
    EXPECT_TRUE(log.contains(u"tools/call kestrune_a returned an error: done"_s));
    EXPECT_FALSE(log.contains(u"good"_s));

    server.stop();
    EXPECT_FALSE(server.isReady());
    EXPECT_EQ(server.port(), 0);
    // The listener closes on the server's thread, shortly after stop() returns.
    EXPECT_TRUE(eventually([&] {
        QTcpSocket connection;
        connection.connectToHost(QHostAddress::LocalHost, *port);
        return !connection.waitForConnected(5000);
    }));
}

TEST(MCPServer, AStartCancelledBeforehandBindsNothing)
{
    MCPServer server({}, {}, std::chrono::seconds(30));
    std::stop_source cancellation;
    cancellation.request_stop();
    EXPECT_EQ(QCoro::waitFor(server.start(cancellation.get_token())),
              std::unexpected(MCPServerError::cancelled));
    EXPECT_FALSE(server.isReady());
}

TEST(MCPSessionToken, MatchesOnlyTheWholeToken)
{
    EXPECT_TRUE(MCPSessionToken::equals(u"abc-123", u"abc-123"));
    EXPECT_FALSE(MCPSessionToken::equals(u"abc-124", u"abc-123"));
    EXPECT_FALSE(MCPSessionToken::equals(u"abc", u"abc-123"));
    EXPECT_FALSE(MCPSessionToken::equals(u"abc-1234", u"abc-123"));
    EXPECT_FALSE(MCPSessionToken::equals(u"", u"abc"));
    EXPECT_TRUE(MCPSessionToken::equals(u"", u""));
}
