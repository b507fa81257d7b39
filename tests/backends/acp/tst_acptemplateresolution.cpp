#include "backends/acp/acpproviderruntime.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrune;
using Definition = ACPProviderDefinition;
using LaunchError = ACPLaunchTemplateResolutionError;

static Definition providerWith(const QStringList &arguments,
                               const QMap<QString, QString> &environment = {})
{
    Definition provider;
    provider.id = ACPProviderID{u"acme"_qs};
    provider.endpointModes = {Definition::EndpointMode::managedProcess};
    provider.launch = Definition::LaunchTemplate{
        Definition::LaunchTemplate::Executable::resolvedBinary,
        arguments,
        environment,
        Definition::LaunchTemplate::WorkingDirectory::agentSessionWorktree,
        30,
        5};
    return provider;
}

static ACPLaunchResolutionContext context(const QMap<QString, QString> &settings = {})
{
    ACPLaunchResolutionContext c;
    c.resolvedBinaryPath = u"/bin/agent"_qs;
    c.worktreePath = u"/work/tree"_qs;
    c.settings = settings;
    c.environment.insert(u"PATH"_qs, u"/usr/bin"_qs);
    c.environment.insert(u"KEEP"_qs, u"base"_qs);
    return c;
}

static std::expected<ACPResolvedLaunch, LaunchError>
launching(const QStringList &arguments, const QMap<QString, QString> &settings = {})
{
    return ACPLaunchTemplateResolver::resolve(providerWith(arguments), context(settings));
}

TEST(ACPLaunchTemplateResolver, ResolvesArgumentsAndDropsOnlyLoneEmptyPlaceholders)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        QMap<QString, QString> settings;
        QStringList expected;
    };
    const QList<Case> cases{
        {"flag value stays",
         {u"--model"_qs, u"${settings.model}"_qs},
         {{u"model"_qs, {}}},
         {u"--model"_qs, QString()}},
        {"lone placeholder goes",
         {u"agent"_qs, u"--model"_qs, u"${settings.model}"_qs, u"${settings.approvalFlag}"_qs,
          u"stdio"_qs},
         {{u"model"_qs, u"m"_qs}, {u"approvalFlag"_qs, {}}},
         {u"agent"_qs, u"--model"_qs, u"m"_qs, u"stdio"_qs}},
        {"first argument goes", {u"${settings.a}"_qs, u"x"_qs}, {{u"a"_qs, {}}}, {u"x"_qs}},
        {"compound kept",
         {u"${settings.a}${settings.b}"_qs},
         {{u"a"_qs, {}}, {u"b"_qs, {}}},
         {QString()}},
        {"literal empty kept", {QString(), u"x"_qs}, {}, {QString(), u"x"_qs}},
        {"text around", {u"--dir=${worktree}/sub"_qs}, {}, {u"--dir=/work/tree/sub"_qs}},
        {"unterminated is literal", {u"a${b"_qs}, {}, {u"a${b"_qs}},
        {"env from the base", {u"${env.KEEP}"_qs}, {}, {u"base"_qs}},
        {"setting brings an env placeholder",
         {u"${settings.p}"_qs},
         {{u"p"_qs, u"${env.PATH}"_qs}},
         {u"/usr/bin"_qs}},
    };
    for (const Case &c : cases) {
        const auto launch = launching(c.arguments, c.settings);
        ASSERT_TRUE(launch) << c.name;
        EXPECT_EQ(launch->arguments, c.expected) << c.name;
    }
}

TEST(ACPLaunchTemplateResolver, NamesTheFirstPlaceholderNothingSupplied)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        QMap<QString, QString> settings;
        QString missing;
    };
    const QList<Case> cases{
        {"port", {u"${port}"_qs}, {}, u"port"_qs},
        {"baseURL", {u"--url=${baseURL}"_qs}, {}, u"baseURL"_qs},
        {"mcp.url", {u"${mcp.url}"_qs}, {}, u"mcp.url"_qs},
        {"unset setting", {u"--model"_qs, u"${settings.model}"_qs}, {}, u"settings.model"_qs},
        {"unknown name", {u"${what ever}"_qs}, {}, u"what ever"_qs},
        {"inserted value", {u"${settings.c}"_qs}, {{u"c"_qs, u"{\"k\":\"${x}\"}"_qs}}, u"x"_qs},
        {"built-in inside a value",
         {u"${settings.c}"_qs},
         {{u"c"_qs, u"${worktree}"_qs}},
         u"worktree"_qs},
    };
    for (const Case &c : cases) {
        const auto launch = launching(c.arguments, c.settings);
        ASSERT_FALSE(launch) << c.name;
        EXPECT_EQ(launch.error(), (LaunchError{LaunchError::Kind::missingPlaceholder, c.missing}))
            << c.name;
    }
    EXPECT_EQ(launching({u"${port}"_qs}).error().errorDescription(),
              u"ACP launch template placeholder port could not be resolved."_qs);

    Definition withoutLaunch = providerWith({});
    withoutLaunch.launch.reset();
    EXPECT_EQ(
        ACPLaunchTemplateResolver::resolve(withoutLaunch, context()).error().errorDescription(),
        u"ACP provider acme does not declare a launch template."_qs);
}

TEST(ACPLaunchTemplateResolver, BuildsTheEnvironmentExecutableAndFolder)
{
    Definition provider = providerWith({},
                                       {{u"KEEP"_qs, u"${settings.empty}"_qs},
                                        {u"SET"_qs, u"${settings.value}"_qs},
                                        {u"PATH"_qs, u"/opt:${env.PATH}"_qs},
                                        {u"SEES_BASE"_qs, u"${env.PATH}"_qs}});
    ACPLaunchResolutionContext c = context({{u"empty"_qs, {}}, {u"value"_qs, u"v"_qs}});
    auto launch = ACPLaunchTemplateResolver::resolve(provider, c);
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->executablePath, u"/bin/agent"_qs);
    EXPECT_EQ(launch->environment.value(u"KEEP"_qs), u"base"_qs); // empty result: base kept
    EXPECT_EQ(launch->environment.value(u"SET"_qs), u"v"_qs);
    EXPECT_EQ(launch->environment.value(u"PATH"_qs), u"/opt:/usr/bin"_qs);
    // Another entry's value is never visible to a template: the base PATH is.
    EXPECT_EQ(launch->environment.value(u"SEES_BASE"_qs), u"/usr/bin"_qs);
    EXPECT_EQ(launch->workingDirectory, u"/work/tree"_qs);

    provider.launch->executable = Definition::LaunchTemplate::Executable::configuredPath;
    EXPECT_EQ(ACPLaunchTemplateResolver::resolve(provider, c).error().value,
              u"settings.binaryPath"_qs);
    c.settings.insert(u"binaryPath"_qs, u"/opt/${x}"_qs); // taken as is, not expanded
    EXPECT_EQ(ACPLaunchTemplateResolver::resolve(provider, c)->executablePath, u"/opt/${x}"_qs);

    provider.launch->workingDirectory = Definition::LaunchTemplate::WorkingDirectory::inherited;
    EXPECT_EQ(ACPLaunchTemplateResolver::resolve(provider, c)->workingDirectory, std::nullopt);
    provider.launch->workingDirectory
        = Definition::LaunchTemplate::WorkingDirectory::configuredPath;
    EXPECT_EQ(ACPLaunchTemplateResolver::resolve(provider, c).error().value,
              u"configuredWorkingDirectory"_qs);
}

TEST(ACPLaunchTemplateResolver, RedactsValuesThatNameSecretSettings)
{
    Definition provider = providerWith({});
    provider.settings = {{u"configContent"_qs,
                          u"Inline"_qs,
                          Definition::SettingDefinition::ValueType::string,
                          std::nullopt,
                          {},
                          false,
                          std::nullopt,
                          true,
                          true},
                         {u"model"_qs,
                          u"Model"_qs,
                          Definition::SettingDefinition::ValueType::string,
                          std::nullopt,
                          {},
                          false,
                          std::nullopt,
                          false,
                          false}};
    const QMap<QString, QString> redacted = ACPLaunchTemplateResolver::redactedEnvironment(
        {{u"CONFIG"_qs, u"x ${settings.configContent}"_qs},
         {u"MODEL"_qs, u"${settings.model}"_qs},
         {u"PLAIN"_qs, u"text"_qs}},
        provider);
    EXPECT_EQ(redacted,
              (QMap<QString, QString>{{u"CONFIG"_qs, u"<redacted>"_qs},
                                      {u"MODEL"_qs, u"${settings.model}"_qs},
                                      {u"PLAIN"_qs, u"text"_qs}}));
}

TEST(ACPMCPTemplateResolver, ResolvesOrDegradesEachMode)
{
    using Error = ACPMCPTemplateResolutionError;
    Definition::MCPTemplate http{
        Definition::BuiltInHTTPMCPTemplate{u"k"_qs, u"${mcp.url}"_qs, false}};
    ACPLaunchResolutionContext c = context();
    c.mcpURL = QString();
    EXPECT_EQ(ACPMCPTemplateResolver::resolve(http, c), ACPMCPDescriptor{});
    std::get<0>(http.value).required = true;
    EXPECT_EQ(errorDescription(ACPMCPTemplateResolver::resolve(http, c).error()),
              u"ACP provider requires Kestrune MCP, but no MCP URL was available."_qs);
    c.mcpURL = u"http://127.0.0.1:1/mcp/t"_qs;
    EXPECT_EQ(ACPMCPTemplateResolver::resolve(http, c),
              (ACPMCPDescriptor{ACPMCPDescriptor::BuiltInHTTP{u"k"_qs, *c.mcpURL, true}}));

    Definition::ExternalStdioMCPTemplate stdio;
    stdio.executable = u"${mcp.bridgeExecutable}"_qs;
    stdio.arguments
        = {u"--url"_qs, u"${mcp.url}"_qs, QString(), u"${env.HOME}"_qs, u"${settings.s}"_qs};
    stdio.environment = {{u"E"_qs, QString()}};
    stdio.required = true;
    ACPLaunchResolutionContext none = context();
    EXPECT_EQ(ACPMCPTemplateResolver::resolve({stdio}, none).error(),
              Error::missingRequiredMCPURL);
    none.mcpURL = u"u"_qs;
    EXPECT_EQ(ACPMCPTemplateResolver::resolve({stdio}, none).error(),
              Error::missingRequiredMCPBridgeExecutable);
    stdio.required = false;
    EXPECT_EQ(ACPMCPTemplateResolver::resolve({stdio}, none), ACPMCPDescriptor{});

    none.mcpBridgeExecutablePath = u"/app/kestrune"_qs;
    none.settings = {{u"s"_qs, u"v"_qs}};
    const auto resolved = ACPMCPTemplateResolver::resolve({stdio}, none);
    ASSERT_TRUE(resolved);
    const auto &entry = std::get<ACPMCPDescriptor::ExternalStdio>(resolved->value);
    EXPECT_EQ(entry.executable, u"/app/kestrune"_qs);
    EXPECT_EQ(entry.arguments,
              (QStringList{u"--url"_qs, u"u"_qs, QString(), u"${env.HOME}"_qs, u"v"_qs}));
    EXPECT_EQ(entry.environment, (QMap<QString, QString>{{u"E"_qs, QString()}}));
    EXPECT_EQ(ACPMCPTemplateResolver::resolve({}, none), ACPMCPDescriptor{});
}

TEST(ACPProviderRuntime, ResolvesManagedProcessesInTheFixedOrder)
{
    QTemporaryDir root;
    const QString real = root.filePath(u"real"_qs);
    QDir().mkpath(real);
    QFile::link(real, root.filePath(u"link"_qs));

    Definition provider = providerWith({u"--workspace"_qs, u"${worktree}"_qs},
                                       {{u"KEEP"_qs, u"${settings.k}"_qs}, {u"SET"_qs, u"x"_qs}});
    provider.mcp.value = Definition::ExternalStdioMCPTemplate{
        u"kestrune"_qs, u"${mcp.bridgeExecutable}"_qs, {}, {}, {}, true};
    ACPProviderRuntimeContext c;
    c.binaryPath = u"/bin/agent"_qs;
    c.worktreeURL = root.filePath(u"link"_qs);
    c.mcpBridgeExecutablePath = u"/app/kestrune"_qs;
    c.settings = {{u"k"_qs, {}}};
    c.baseEnvironment.insert(u"KEEP"_qs, u"base"_qs);
    c.baseEnvironment.insert(u"SET"_qs, u"base"_qs);

    const auto resolved = ACPProviderRuntime(provider).resolveManagedProcess(c);
    ASSERT_TRUE(resolved) << resolved.error().errorDescription().toStdString();
    const QString canonical = QFileInfo(real).canonicalFilePath();
    EXPECT_EQ(resolved->launch.arguments, (QStringList{u"--workspace"_qs, canonical}));
    EXPECT_EQ(resolved->launch.workingDirectory, canonical);
    EXPECT_EQ(resolved->launch.environment.value(u"KEEP"_qs), u"base"_qs);
    EXPECT_EQ(resolved->launch.environment.value(u"SET"_qs), u"x"_qs);

    // The launch fails before the tool server is looked at.
    c.mcpBridgeExecutablePath.reset();
    c.settings.clear();
    const auto launchFirst = ACPProviderRuntime(provider).resolveManagedProcess(c);
    EXPECT_TRUE(std::holds_alternative<LaunchError>(launchFirst.error().value));
    c.settings = {{u"k"_qs, {}}};
    EXPECT_EQ(
        ACPProviderRuntime(provider).resolveManagedProcess(c).error().errorDescription(),
        u"ACP provider requires Kestrune MCP, but no stdio bridge executable was available."_qs);

    for (const QList<Definition::EndpointMode> &modes :
         {QList<Definition::EndpointMode>{}, {Definition::EndpointMode::remoteURL}}) {
        Definition remote = provider;
        remote.endpointModes = modes;
        remote.launch.reset();
        EXPECT_EQ(ACPProviderRuntime(remote).resolveManagedProcess(c).error().errorDescription(),
                  u"ACP provider acme cannot be launched as a managed process."_qs);
    }
}
