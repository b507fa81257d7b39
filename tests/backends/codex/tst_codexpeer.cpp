#include "backends/codex/codexappserverclient.h"
#include "backends/codex/codexappservertransport.h"
#include "mcp/mcpserver.h"
#include "mcp/mcpsessiontoken.h"
#include "support/testsupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <mutex>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

// The tokens the tool server was shown, from its own thread.
struct SeenTokens
{
    std::mutex lock;
    QStringList tokens;
};

std::shared_ptr<SeenTokens> seen = std::make_shared<SeenTokens>();

QCoro::Task<std::optional<MCPSessionAuthorization>> authorizePeerToken(QString token)
{
    {
        std::lock_guard lock(seen->lock);
        seen->tokens << token;
    }
    co_return MCPSessionToken::equals(token, u"peer-session-token-1234"_qs)
        ? std::optional(MCPSessionAuthorization{})
        : std::nullopt;
}

QStringList seenTokens()
{
    std::lock_guard lock(seen->lock);
    return seen->tokens;
}

} // namespace

// The real app-server reaches the tool server on the bare endpoint with the session token as
// a bearer token, which its command line never holds.
TEST(CodexAppServerPeer, ReachesTheToolServerWithTheBearerToken)
{
    const QString codex = QStringLiteral(KESTRUNE_CODEX_PEER_BINARY);
    if (!QFileInfo(codex).isExecutable())
        GTEST_SKIP() << "the pinned codex is missing (scripts/setup installs it under "
                        "$XDG_CACHE_HOME/kestrune-peer): " << codex.toStdString();
    if (qEnvironmentVariable("KESTRUNE_PEER_OFFLINE") != u"1")
        GTEST_SKIP() << "no network namespace for the real app-server (unshare and ip are needed)";

    MCPServer server({}, u"Peer test."_qs, 30s, {}, authorizePeerToken);
    const auto port = QCoro::waitFor(server.start());
    ASSERT_TRUE(port.has_value());

    QTemporaryDir codexHome(QDir::homePath() + u"/codex-home-XXXXXX"_qs);
    QProcessEnvironment environment;
    environment.insert(u"CODEX_HOME"_qs, codexHome.path());
    const auto transport = CodexAppServerTransport::create(environment);
    CodexAppServerLaunch launch;
    launch.binaryPath = codex;
    launch.workingDirectory = codexHome.path();
    launch.mcpServerURL = u"http://127.0.0.1:%1/mcp/peer-session-token-1234"_qs.arg(*port);
    ASSERT_TRUE(transport->start(launch, {}));

    // Blocking calls stay off this thread, whose event loop the tool server's start needed.
    QFuture<CodexRPCResult> thread = QtConcurrent::run([transport, launch]() -> CodexRPCResult {
        if (const CodexRPCSendResult greeted = CodexAppServerClient::handshake(*transport);
            !greeted)
            return std::unexpected(greeted.error());
        return transport->request(u"thread/start"_qs,
                                  QJsonObject{{u"cwd"_qs, launch.workingDirectory}});
    });
    EXPECT_TRUE(test::eventually([&] { return thread.isFinished(); }, 60s));
    ASSERT_TRUE(thread.isFinished());
    const CodexRPCResult started = thread.result();
    ASSERT_TRUE(started) << started.error().errorDescription().toStdString();

    EXPECT_TRUE(test::eventually([] { return !seenTokens().isEmpty(); }, 60s))
        << "the app-server never reached the tool server";
    for (const QString &token : seenTokens())
        EXPECT_EQ(token, u"peer-session-token-1234"_qs);
    transport->terminate();
    EXPECT_TRUE(test::eventually([&] { return !transport->isRunning(); }, 20s));
}
