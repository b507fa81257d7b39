#include "backends/acp/acpproviderruntime.h"
#include "backends/acp/builtinacpproviders.h"
#include "chat/prompts.h"
#include "support/testsupport.h"

#include <QTemporaryDir>

using namespace kestrune;
using Definition = ACPProviderDefinition;

namespace {

struct Start
{
    QTemporaryDir worktree;
    ACPProviderRuntimeContext context;

    explicit Start(const QMap<QString, QString> &settings)
    {
        context.binaryPath = u"/usr/local/bin/agent"_qs;
        context.worktreeURL = worktree.path();
        context.mcpURL = u"http://127.0.0.1:4100/mcp/token"_qs;
        context.mcpBridgeExecutablePath = u"/opt/kestrune/kestrune-desktop"_qs;
        context.settings = settings;
        context.baseEnvironment.insert(u"PATH"_qs, u"/usr/bin"_qs);
    }
    QString realPath() const { return QFileInfo(worktree.path()).canonicalFilePath(); }
};

} // namespace

TEST(BuiltInACPProviders, ListsTheThreeAgentsWithTheirFixedValues)
{
    const QList<Definition> all = BuiltInACPProviders::all();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].id.rawValue, u"opencode"_qs);
    EXPECT_EQ(all[1].id.rawValue, u"cursor"_qs);
    EXPECT_EQ(all[2].id.rawValue, u"grok"_qs);
    EXPECT_EQ(all[0], Definition::openCode());
    for (const Definition &d : all) {
        EXPECT_EQ(d.endpointModes, QList{Definition::EndpointMode::managedProcess});
        EXPECT_EQ(d.promptSteeringPolicy, Definition::PromptSteeringPolicy::queueWhileRunning);
        EXPECT_EQ(d.validation->prompt, Prompts::acpProviderValidation());
        EXPECT_EQ(d.validation->requiredReadOnlyMCPCapability, u"kestrune_worktree_list"_qs);
        EXPECT_EQ(d.launch->startupTimeoutSeconds, 30);
        EXPECT_FALSE(d.validation->prompt.isEmpty());
        EXPECT_EQ(Definition::fromJson(d.toJson()), d) << d.id.rawValue.toStdString();
        for (const Definition::SettingDefinition &setting : d.settings) {
            const bool inlineConfig
                = d.id.rawValue == u"opencode" && setting.key == u"configContent";
            EXPECT_EQ(setting.isSecret, inlineConfig);
            EXPECT_EQ(setting.isAdvanced, inlineConfig);
        }
    }
    EXPECT_EQ(Definition::cursor().authentication->methodID, u"cursor_login"_qs);
    EXPECT_EQ(Definition::grok().modelEffortUpdatePolicy,
              Definition::ModelEffortUpdatePolicy::advertisedConfigOptions(
                  u"model"_qs, u"reasoning_effort"_qs));
    EXPECT_EQ(Definition::grok().settings[1].options.size(), 2);
}

TEST(BuiltInACPProviders, LaunchOpenCodeWithItsFixedEnvironment)
{
    Start start({{u"configContent"_qs, QString()}});
    const auto resolved
        = ACPProviderRuntime(Definition::openCode()).resolveManagedProcess(start.context);
    ASSERT_TRUE(resolved) << resolved.error().errorDescription().toStdString();
    EXPECT_EQ(resolved->launch.executablePath, u"/usr/local/bin/agent"_qs);
    EXPECT_EQ(resolved->launch.arguments, QStringList{u"acp"_qs});
    EXPECT_EQ(resolved->launch.workingDirectory, start.realPath());
    EXPECT_EQ(resolved->launch.environment.value(u"OPENCODE_CLIENT"_qs), u"Kestrune"_qs);
    EXPECT_EQ(resolved->launch.environment.keys().size(), 1 + 8);
    EXPECT_FALSE(resolved->launch.environment.contains(u"OPENCODE_CONFIG_CONTENT"_qs));

    start.context.settings[u"configContent"_qs] = u"{\"model\":\"x\"}"_qs;
    const auto configured
        = ACPProviderRuntime(Definition::openCode()).resolveManagedProcess(start.context);
    EXPECT_EQ(configured->launch.environment.value(u"OPENCODE_CONFIG_CONTENT"_qs),
              u"{\"model\":\"x\"}"_qs);

    // The tool server's URL travels in the bridge's environment, never on its command line.
    const auto &bridge = std::get<ACPMCPDescriptor::ExternalStdio>(configured->mcp.value);
    EXPECT_EQ(bridge.executable, u"/opt/kestrune/kestrune-desktop"_qs);
    EXPECT_EQ(bridge.arguments, QStringList{u"--mcp-stdio-bridge"_qs});
    EXPECT_EQ(bridge.environment.value(u"KESTRUNE_MCP_URL"_qs), *start.context.mcpURL);
    EXPECT_FALSE(bridge.required);

    start.context.mcpBridgeExecutablePath.reset();
    EXPECT_EQ(ACPProviderRuntime(Definition::openCode()).resolveManagedProcess(start.context)->mcp,
              ACPMCPDescriptor{});
}

TEST(BuiltInACPProviders, LaunchCursorInTheRealWorktreeAndRequireTheToolServer)
{
    Start start({{u"model"_qs, QString()}, {u"mcpURL"_qs, u"http://127.0.0.1:4100/mcp/token"_qs}});
    const auto resolved
        = ACPProviderRuntime(Definition::cursor()).resolveManagedProcess(start.context);
    ASSERT_TRUE(resolved) << resolved.error().errorDescription().toStdString();
    EXPECT_EQ(resolved->launch.arguments,
              (QStringList{u"--workspace"_qs, start.realPath(), u"--model"_qs, QString(),
                           u"--approve-mcps"_qs, u"acp"_qs}));
    EXPECT_EQ(resolved->launch.environment.value(u"KESTRUNE_MCP_URL"_qs),
              u"http://127.0.0.1:4100/mcp/token"_qs);
    const auto &bridge = std::get<ACPMCPDescriptor::ExternalStdio>(resolved->mcp.value);
    EXPECT_EQ(bridge.arguments,
              (QStringList{u"--mcp-stdio-bridge"_qs, u"--exclude-human-interaction-tools"_qs}));
    EXPECT_TRUE(bridge.required);

    start.context.mcpBridgeExecutablePath.reset();
    EXPECT_EQ(
        ACPProviderRuntime(Definition::cursor())
            .resolveManagedProcess(start.context)
            .error()
            .errorDescription(),
        u"ACP provider requires Kestrune MCP, but no stdio bridge executable was available."_qs);

    start.context.settings.remove(u"mcpURL"_qs);
    EXPECT_EQ(ACPProviderRuntime(Definition::cursor())
                  .resolveManagedProcess(start.context)
                  .error()
                  .errorDescription(),
              u"ACP launch template placeholder settings.mcpURL could not be resolved."_qs);
}

TEST(BuiltInACPProviders, LaunchGrokWithTheApprovalFlagOnlyWhenGiven)
{
    Start start({{u"model"_qs, u"grok-4"_qs}, {u"approvalFlag"_qs, QString()}});
    const ACPProviderRuntime grok(Definition::grok());
    EXPECT_EQ(grok.resolveManagedProcess(start.context)->launch.arguments,
              (QStringList{u"agent"_qs, u"--model"_qs, u"grok-4"_qs, u"stdio"_qs}));
    start.context.settings[u"approvalFlag"_qs] = u"--always-approve"_qs;
    EXPECT_EQ(grok.resolveManagedProcess(start.context)->launch.arguments,
              (QStringList{u"agent"_qs, u"--model"_qs, u"grok-4"_qs, u"--always-approve"_qs,
                           u"stdio"_qs}));
}
