#include "mcp/mcpserver.h"

#include "core/processrun.h"
#include "mcptestsupport.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

using namespace kestrune;
using namespace kestrune::test;
using namespace Qt::StringLiterals;

namespace {

QCoro::Task<std::optional<MCPSessionAuthorization>> authorizePeer(QString token)
{
    co_return token == u"peer-token"_s ? std::optional(MCPSessionAuthorization{}) : std::nullopt;
}

class OfficialSDKClient : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(OfficialSDKClient, InitializesListsAndCallsATool)
{
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    const QString sdk = QStringLiteral(KESTRUNE_MCP_SDK_DIR);
    if (node.isEmpty() || !QDir(sdk + u"/node_modules/@modelcontextprotocol/sdk"_s).exists())
        GTEST_SKIP() << "node or the MCP SDK is missing (scripts/setup installs the SDK into "
                     << sdk.toStdString() << ")";

    MCPServer server({std::make_shared<FakeTool>(u"kestrune_echo"_s,
                                                 [](const MCPRequest &request) {
                                                     return MCPToolResult{
                                                         request.arguments.value(u"text"_s)
                                                             .stringValue()
                                                             .value_or(QString()),
                                                         false, std::nullopt};
                                                 })},
                     u"Use the tools."_s, std::chrono::seconds(30), {}, authorizePeer);
    const auto port = QCoro::waitFor(server.start());
    ASSERT_TRUE(port);

    ProcessLaunch launch;
    launch.program = node;
    launch.arguments = {QStringLiteral(KESTRUNE_MCP_PEER_SCRIPT), QString::fromLatin1(GetParam()),
                        sdk, u"http://127.0.0.1:%1/mcp/peer-token"_s.arg(*port),
                        QStringLiteral(KESTRUNE_DESKTOP_PATH)};
    launch.standardInput = ProcessLaunch::Channel::null;
    const auto run = QCoro::waitFor(
        runProcess(launch, std::nullopt, std::chrono::milliseconds(120000)));
    ASSERT_TRUE(run.has_value());
    ASSERT_EQ(run->exit, (ProcessExit{ProcessExit::Reason::exited, 0}))
        << run->standardError.constData();

    const QJsonObject seen = QJsonDocument::fromJson(run->standardOutput).object();
    if (QByteArrayView(GetParam()) == "http")
        EXPECT_EQ(seen[u"protocolVersion"_s], u"2025-06-18"_s);
    EXPECT_EQ(seen[u"serverInfo"_s].toObject(),
              (QJsonObject{{u"name"_s, u"kestrune"_s}, {u"version"_s, u"0.1.0"_s}}));
    EXPECT_EQ(seen[u"instructions"_s], u"Use the tools."_s);
    EXPECT_EQ(seen[u"tools"_s], QJsonArray{u"kestrune_echo"_s});
    EXPECT_EQ(seen[u"result"_s][u"content"_s][0][u"text"_s], u"hello"_s);
    EXPECT_EQ(seen[u"result"_s][u"isError"_s], false);
}

INSTANTIATE_TEST_SUITE_P(Transports, OfficialSDKClient, ::testing::Values("http", "stdio"));
