#include "mcp/mcpserver.h"
#include "mcp/mcpstdiobridge.h"

#include "chat/prompts.h"
#include "core/childprocess.h"
#include "mcptestsupport.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QPromise>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::StringLiterals;

namespace {

QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(MCPStdioBridge, ResolvesOnlyLoopbackHttpEndpoints)
{
    QProcessEnvironment withVariable;
    withVariable.insert(u"KESTRUNE_MCP_URL"_s, u"http://127.0.0.1:9/mcp/env"_s);
    const QProcessEnvironment empty;
    const struct
    {
        QStringList arguments;
        QProcessEnvironment environment;
        std::optional<QString> endpoint;
    } cases[] = {
        {{u"--url"_s, u"http://127.0.0.1:8/mcp/a"_s}, withVariable, u"http://127.0.0.1:8/mcp/a"_s},
        {{u"--url"_s, u"http://[::1]:8/mcp/a"_s}, empty, u"http://[::1]:8/mcp/a"_s},
        {{u"--url"_s, u"http://localhost:8/mcp/a"_s}, empty, u"http://localhost:8/mcp/a"_s},
        {{u"--url"_s, u"not a url"_s}, withVariable, u"http://127.0.0.1:9/mcp/env"_s},
        {{u"--url"_s}, withVariable, u"http://127.0.0.1:9/mcp/env"_s},
        {{u"--url"_s}, empty, std::nullopt},
        {{u"--url"_s, u"http://example.com/mcp/a"_s}, empty, std::nullopt},
        {{u"--url"_s, u"http://10.1.2.3:8/mcp/a"_s}, empty, std::nullopt},
        {{u"--url"_s, u"https://127.0.0.1:8/mcp/a"_s}, empty, std::nullopt},
    };
    for (const auto &testCase : cases) {
        const std::optional<QUrl> url =
            MCPStdioBridge::resolveURL(testCase.arguments, testCase.environment);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, testCase.endpoint)
            << testCase.arguments.join(u' ').toStdString();
    }
}

TEST(MCPStdioBridge, FindsProgressTokensOfToolCallsOnly)
{
    const struct
    {
        const char *line;
        std::optional<QJsonValue> token;
    } cases[] = {
        {R"({"method":"tools/call","params":{"_meta":{"progressToken":"t1"}}})",
         QJsonValue(u"t1"_s)},
        {R"({"method":"tools/call","params":{"_meta":{"progressToken":5}}})", QJsonValue(5)},
        {R"({"method":"tools/call","params":{"name":"x"}})", std::nullopt},
        {R"({"method":"tools/call","params":{"_meta":{"progressToken":null}}})", std::nullopt},
        {R"({"method":"tools/call","params":{"_meta":{"progressToken":true}}})", std::nullopt},
        {R"({"method":"tools/call","params":{"_meta":"x"}})", std::nullopt},
        {R"({"method":"tools/list","params":{"_meta":{"progressToken":"t1"}}})", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(MCPStdioBridge::progressToken(testCase.line), testCase.token) << testCase.line;
}

TEST(MCPStdioBridge, AnswersHiddenHumanInteractionToolsItself)
{
    EXPECT_TRUE(MCPStdioBridge::isHumanInteractionToolCall(
        R"({"method":"tools/call","params":{"name":"kestrune_plan"}})"));
    EXPECT_FALSE(MCPStdioBridge::isHumanInteractionToolCall(
        R"({"method":"tools/call","params":{"name":"mcp__kestrune__kestrune_plan"}})"));
    EXPECT_FALSE(MCPStdioBridge::isHumanInteractionToolCall(
        R"({"method":"tools/list","params":{"name":"kestrune_plan"}})"));

    const auto unavailable = [](const QString &name) -> QString { return u"no "_s + name; };
    EXPECT_EQ(object(MCPStdioBridge::responseForExcludedHumanInteractionToolCall(
                  R"({"id":7,"method":"tools/call","params":{"name":"kestrune_plan"}})",
                  unavailable)),
              jsonObject(R"({"jsonrpc":"2.0","id":7,"result":{
                  "content":[{"type":"text","text":"no kestrune_plan"}],"isError":true}})"));
    const QByteArray fallback = MCPStdioBridge::responseForExcludedHumanInteractionToolCall(
        R"({"method":"tools/call","params":{"name":"kestrune_plan"}})", unavailable);
    EXPECT_EQ(fallback, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":""}})");
    EXPECT_EQ(fallback.size(), 64);
}

TEST(MCPStdioBridge, HidesHumanInteractionToolsFromToolLists)
{
    const auto filtered = MCPStdioBridge::responseByExcludingHumanInteractionTools(
        R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"kestrune_plan"},{"name":"b"},
            {"name":"kestrune_ask_user"},{"title":"nameless"},{"name":"kestrune_notify"},
            {"name":"a"}]}})");
    ASSERT_TRUE(filtered);
    EXPECT_EQ(object(*filtered), jsonObject(R"({"jsonrpc":"2.0","id":1,"result":{
                  "tools":[{"name":"b"},{"title":"nameless"},{"name":"a"}]}})"));
    EXPECT_EQ(MCPStdioBridge::responseByExcludingHumanInteractionTools(
                  R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"x"}})"),
              std::nullopt);
}

TEST(MCPStdioBridge, AppendsATextRenderingOfStructuredContent)
{
    const auto appended = MCPStdioBridge::responseByAppendingStructuredContentTextFallback(
        R"({"id":1,"result":{"content":[{"type":"text","text":"t"}],"isError":false,
            "structuredContent":{"b":"x/y","a":1}}})");
    ASSERT_TRUE(appended);
    EXPECT_TRUE(appended->contains(R"(x/y)")) << appended->constData();
    const QJsonArray content = object(*appended)[u"result"_s][u"content"_s].toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[1][u"text"_s],
              Prompts::mcpBridgeStructuredResult(u"{\"a\":1,\"b\":\"x/y\"}"_s));
    for (const char *body : {R"({"id":1,"result":{"content":[],"structuredContent":"text"}})",
                             R"({"id":1,"result":{"content":[]}})",
                             R"({"id":1,"result":{"content":["x"],"structuredContent":{}}})",
                             R"({"id":1,"error":{}})"})
        EXPECT_EQ(MCPStdioBridge::responseByAppendingStructuredContentTextFallback(body),
                  std::nullopt)
            << body;
}

namespace {

// The application executable in bridge mode, its output collected line by line.
class Bridge
{
public:
    Bridge(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        ProcessLaunch launch;
        launch.program = QStringLiteral(KESTRUNE_DESKTOP_PATH);
        launch.arguments = QStringList{u"--mcp-stdio-bridge"_s} + arguments;
        launch.environment = environment;
        launch.standardInput = ProcessLaunch::Channel::pipe;
        auto started = ChildProcess::start(
            launch, {.output = [this](ProcessStream stream, QByteArrayView bytes) {
                QMutexLocker locker(&m_lock);
                (stream == ProcessStream::standardOutput ? m_output : m_error).append(bytes);
            }});
        EXPECT_TRUE(started.has_value());
        if (started)
            m_process = *started;
    }

    ~Bridge()
    {
        if (m_process && m_process->isRunning())
            m_process->stopTree(std::chrono::milliseconds(500));
    }

    void write(const QByteArray &bytes) { m_process->write(bytes); }
    void endInput() { m_process->closeStandardInput(); }

    QList<QByteArray> lines() const
    {
        QMutexLocker locker(&m_lock);
        QList<QByteArray> complete = m_output.split('\n');
        complete.removeLast(); // what follows the last line feed
        return complete;
    }
    QByteArray standardError() const
    {
        QMutexLocker locker(&m_lock);
        return m_error;
    }
    bool waitForLines(qsizetype count, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return eventually([&] { return lines().size() >= count; }, limit);
    }
    ProcessExit exit() { return m_process->finished().result(); }

private:
    std::shared_ptr<ChildProcess> m_process;
    mutable QMutex m_lock;
    QByteArray m_output;
    QByteArray m_error;
};

QProcessEnvironment environmentWithout(const QString &name)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(name);
    return environment;
}

QJsonObject answerWithID(const QList<QByteArray> &lines, int id)
{
    for (const QByteArray &line : lines) {
        const QJsonObject answer = object(line);
        if (answer[u"id"_s] == id)
            return answer;
    }
    return {};
}

class BridgeProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pending.start();
        const auto structured = [](const MCPRequest &) {
            return MCPToolResult{u"done"_s, false,
                                 MCPValue::object({{u"path"_s, MCPValue::string(u"a/b"_s)}})};
        };
        const auto planned = [this](const MCPRequest &) {
            m_planCalls.fetch_add(1);
            return MCPToolResult{u"planned"_s, false, std::nullopt};
        };
        m_server = std::make_unique<MCPServer>(
            QList<std::shared_ptr<const MCPTool>>{
                std::make_shared<FakeTool>(u"kestrune_structured"_s, structured),
                std::make_shared<FakeTool>(u"kestrune_plan"_s, planned),
                std::make_shared<FakeTool>(u"kestrune_wait"_s, m_pending.future())},
            QString(), std::chrono::seconds(30));
        const auto port = QCoro::waitFor(m_server->start());
        ASSERT_TRUE(port);
        m_url = u"http://127.0.0.1:%1/mcp/tok"_s.arg(*port);
    }

    void TearDown() override
    {
        if (!m_pending.future().isFinished()) {
            m_pending.addResult(MCPToolResult{});
            m_pending.finish();
        }
    }

    QPromise<MCPToolResult> m_pending;
    std::atomic<int> m_planCalls = 0;
    std::unique_ptr<MCPServer> m_server;
    QString m_url;
};

} // namespace

TEST(MCPStdioBridgeProcess, ExitsWithStatusTwoWithoutAUsableEndpoint)
{
    for (const QStringList &arguments :
         {QStringList{}, QStringList{u"--url"_s},
          QStringList{u"--url"_s, u"http://example.com/mcp/t"_s}}) {
        Bridge bridge(arguments, environmentWithout(u"KESTRUNE_MCP_URL"_s));
        EXPECT_EQ(bridge.exit(), (ProcessExit{ProcessExit::Reason::exited, 2}));
        EXPECT_EQ(bridge.standardError(), "kestrune mcp-bridge: missing --url <http mcp url>\n");
        EXPECT_TRUE(bridge.lines().isEmpty());
    }
}

TEST_F(BridgeProcessTest, RelaysLinesAndDrainsAtTheEndOfInput)
{
    QProcessEnvironment environment = environmentWithout(u"KESTRUNE_MCP_URL"_s);
    environment.insert(u"KESTRUNE_MCP_URL"_s, m_url);
    Bridge bridge({u"--url"_s, u"not a url"_s}, environment);
    bridge.write("\r\n" + rpc(1, "initialize") + "\r\n\r\r\n" +
                 R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" +
                 rpc(2, "tools/call", R"({"name":"kestrune_structured"})") + "\n" +
                 R"([{"jsonrpc":"2.0","id":3,"method":"initialize"}])" "\n" + "not json\n" +
                 rpc(4, "tools/list") + "\n" + rpc(99, "initialize"));
    bridge.endInput();
    EXPECT_EQ(bridge.exit(), (ProcessExit{ProcessExit::Reason::exited, 0}));

    const QList<QByteArray> lines = bridge.lines();
    EXPECT_EQ(lines.size(), 5) << bridge.standardError().constData();
    EXPECT_EQ(answerWithID(lines, 1)[u"result"_s][u"protocolVersion"_s], u"2025-06-18"_s);
    const QJsonArray content = answerWithID(lines, 2)[u"result"_s][u"content"_s].toArray();
    ASSERT_EQ(content.size(), 2);
    EXPECT_EQ(content[1][u"text"_s], Prompts::mcpBridgeStructuredResult(u"{\"path\":\"a/b\"}"_s));
    EXPECT_EQ(answerWithID(lines, 4)[u"result"_s][u"tools"_s].toArray().size(), 3);
    const auto methodNotFound = std::count_if(lines.begin(), lines.end(), [](const QByteArray &l) {
        return object(l)[u"error"_s][u"code"_s] == -32601 && object(l)[u"id"_s].isNull();
    });
    EXPECT_EQ(methodNotFound, 2); // the batch and the line that is no JSON
}

TEST_F(BridgeProcessTest, HidesAndAnswersHumanInteractionToolsWhenAsked)
{
    Bridge bridge({u"--url"_s, m_url, u"--exclude-human-interaction-tools"_s},
                  environmentWithout(u"KESTRUNE_MCP_URL"_s));
    bridge.write(rpc(1, "tools/list") + "\n" +
                 rpc(7, "tools/call", R"({"name":"kestrune_plan"})") + "\n");
    bridge.endInput();
    EXPECT_EQ(bridge.exit(), (ProcessExit{ProcessExit::Reason::exited, 0}));
    const QList<QByteArray> lines = bridge.lines();
    QStringList listed;
    for (const QJsonValue &tool : answerWithID(lines, 1)[u"result"_s][u"tools"_s].toArray())
        listed.append(tool[u"name"_s].toString());
    EXPECT_EQ(listed, (QStringList{u"kestrune_structured"_s, u"kestrune_wait"_s}));
    const QJsonObject refused = answerWithID(lines, 7)[u"result"_s].toObject();
    EXPECT_EQ(refused[u"isError"_s], true);
    EXPECT_EQ(refused[u"content"_s][0][u"text"_s],
              Prompts::mcpBridgeToolUnavailable(u"kestrune_plan"_s));
    EXPECT_EQ(m_planCalls.load(), 0);
}

TEST_F(BridgeProcessTest, AnswersARequestWhosePostFailedWithAnErrorForItsID)
{
    const QString url = m_url;
    m_server.reset(); // nothing listens on that port any more
    Bridge bridge({u"--url"_s, url}, environmentWithout(u"KESTRUNE_MCP_URL"_s));
    bridge.write(rpc(3, "tools/list") + "\n" +
                 R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n");
    bridge.endInput();
    EXPECT_EQ(bridge.exit(), (ProcessExit{ProcessExit::Reason::exited, 0}));
    const QList<QByteArray> lines = bridge.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(object(lines[0])[u"id"_s], 3);
    EXPECT_EQ(object(lines[0])[u"error"_s][u"code"_s], -32603);
    EXPECT_TRUE(bridge.standardError().startsWith("kestrune mcp-bridge: POST failed: "));
}

TEST_F(BridgeProcessTest, DropsOverlongLinesAndGoesOn)
{
    Bridge bridge({u"--url"_s, m_url}, environmentWithout(u"KESTRUNE_MCP_URL"_s));
    bridge.write(QByteArray(9 * 1024 * 1024, 'x') + "\n" + rpc(5, "initialize") + "\n");
    bridge.endInput();
    EXPECT_EQ(bridge.exit(), (ProcessExit{ProcessExit::Reason::exited, 0}));
    const QList<QByteArray> lines = bridge.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(object(lines[0])[u"id"_s], 5);
    EXPECT_EQ(bridge.standardError(),
              "kestrune mcp-bridge: dropped a line longer than 8388608 bytes\n");
}

TEST_F(BridgeProcessTest, SendsProgressWhileAToolCallWaitsAndNothingAfterItsAnswer)
{
    Bridge bridge({u"--url"_s, m_url}, environmentWithout(u"KESTRUNE_MCP_URL"_s));
    bridge.write(rpc(1, "tools/call",
                     R"({"name":"kestrune_wait","_meta":{"progressToken":"call-1"}})") + "\n" +
                 rpc(2, "tools/call", R"({"name":"kestrune_structured"})") + "\n");
    // The other call is not held up by the waiting one.
    ASSERT_TRUE(bridge.waitForLines(1));
    EXPECT_EQ(object(bridge.lines()[0])[u"id"_s], 2);
    ASSERT_TRUE(bridge.waitForLines(2, std::chrono::seconds(40)));
    EXPECT_EQ(object(bridge.lines()[1]),
              jsonObject(R"({"jsonrpc":"2.0","method":"notifications/progress",
                             "params":{"progressToken":"call-1","progress":1}})"));
    m_pending.addResult(MCPToolResult{u"answered"_s, false, std::nullopt});
    m_pending.finish();
    bridge.endInput();
    EXPECT_EQ(bridge.exit(), (ProcessExit{ProcessExit::Reason::exited, 0}));
    const QList<QByteArray> lines = bridge.lines();
    EXPECT_EQ(object(lines.back())[u"id"_s], 1);
    EXPECT_EQ(object(lines.back())[u"result"_s][u"content"_s][0][u"text"_s], u"answered"_s);
}
