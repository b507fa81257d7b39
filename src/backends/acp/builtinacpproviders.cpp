#include "backends/acp/builtinacpproviders.h"

#include "chat/prompts.h"
#include "core/kestruneenvironmentkey.h"

namespace kestrune {

using Definition = ACPProviderDefinition;
using Setting = Definition::SettingDefinition;

namespace {

Setting modelSetting()
{
    return Setting{QStringLiteral("model"),
                   QStringLiteral("Model"),
                   Setting::ValueType::string,
                   std::nullopt,
                   {},
                   false,
                   std::nullopt,
                   false,
                   false};
}

Setting permissionModeSetting(const QList<std::pair<QString, QString>> &choices)
{
    QList<Definition::SettingOption> options;
    for (const auto &[value, label] : choices)
        options.append({Definition::SettingValue::text(value), label});
    return Setting{QStringLiteral("permissionMode"),
                   QStringLiteral("Permission Mode"),
                   Setting::ValueType::selection,
                   Definition::SettingValue::text(QStringLiteral("ask")),
                   options,
                   true,
                   std::nullopt,
                   false,
                   false};
}

// What the three definitions share; the caller fills in the rest.
Definition sharedDefinition(const QString &id, const QString &executableName)
{
    static const QString validationPrompt = Prompts::acpProviderValidation();
    Definition definition;
    definition.id = ACPProviderID{id};
    definition.endpointModes = {Definition::EndpointMode::managedProcess};
    definition.binary = Definition::BinaryDiscovery::pathLookup({executableName});
    definition.launch = Definition::LaunchTemplate{
        Definition::LaunchTemplate::Executable::resolvedBinary,
        {},
        {},
        Definition::LaunchTemplate::WorkingDirectory::agentSessionWorktree,
        30,
        5};
    // The bridge takes the tool server's URL from its environment: on its command line the
    // session token would be readable by every local account.
    Definition::ExternalStdioMCPTemplate bridge;
    bridge.serverName = QStringLiteral("kestrune");
    bridge.executable = QStringLiteral("${mcp.bridgeExecutable}");
    bridge.arguments = {QStringLiteral("--mcp-stdio-bridge")};
    bridge.environment = {{KestruneEnvironmentKey::mcpURL(), QStringLiteral("${mcp.url}")}};
    bridge.workingDirectory = Definition::LaunchTemplate::WorkingDirectory::agentSessionWorktree;
    definition.mcp.value = bridge;
    definition.manifestSelection = Definition::ManifestSelectionRule{};
    definition.promptSteeringPolicy = Definition::PromptSteeringPolicy::queueWhileRunning;
    definition.validation = Definition::ValidationProbe{
        validationPrompt, QStringLiteral("kestrune_worktree_list"), std::nullopt};
    return definition;
}

Definition::ExternalStdioMCPTemplate &bridgeOf(Definition &definition)
{
    return std::get<Definition::ExternalStdioMCPTemplate>(definition.mcp.value);
}

Definition makeOpenCode()
{
    Definition definition
        = sharedDefinition(QStringLiteral("opencode"), QStringLiteral("opencode"));
    definition.displayName = QStringLiteral("OpenCode");
    definition.description
        = QStringLiteral("OpenCode ACP agent launched and orchestrated by Kestrune.");
    definition.icon = Definition::IconReference::asset(QStringLiteral("opencode"));
    definition.urls = {QUrl(QStringLiteral("https://opencode.ai")),
                       QUrl(QStringLiteral("https://opencode.ai/docs")),
                       QUrl(QStringLiteral("https://opencode.ai/docs/#install")),
                       QUrl(QStringLiteral("https://github.com/sst/opencode/issues"))};
    definition.launch->arguments = {QStringLiteral("acp")};
    definition.launch->environment = {
        {QStringLiteral("OPENCODE_CLIENT"), QStringLiteral("Kestrune")},
        {QStringLiteral("OPENCODE_DISABLE_AUTOUPDATE"), QStringLiteral("true")},
        {QStringLiteral("OPENCODE_DISABLE_PRUNE"), QStringLiteral("true")},
        {QStringLiteral("OPENCODE_DISABLE_TERMINAL_TITLE"), QStringLiteral("true")},
        {QStringLiteral("OPENCODE_DISABLE_DEFAULT_PLUGINS"), QStringLiteral("true")},
        {QStringLiteral("OPENCODE_DISABLE_LSP_DOWNLOAD"), QStringLiteral("true")},
        {QStringLiteral("OPENCODE_DISABLE_MODELS_FETCH"), QStringLiteral("true")},
        {QStringLiteral("OPENCODE_EXPERIMENTAL_DISABLE_FILEWATCHER"), QStringLiteral("true")},
        {QStringLiteral("OPENCODE_CONFIG_CONTENT"), QStringLiteral("${settings.configContent}")},
    };
    definition.settings = {
        modelSetting(),
        permissionModeSetting(
            {{QStringLiteral("ask"), QStringLiteral("Ask")},
             {QStringLiteral("acceptEdits"), QStringLiteral("Accept Edits")},
             {QStringLiteral("bypassPermissions"), QStringLiteral("Full Access")},
             {QStringLiteral("plan"), QStringLiteral("Plan")}}),
        Setting{QStringLiteral("configContent"),
                QStringLiteral("Inline Config"),
                Setting::ValueType::string,
                std::nullopt,
                {},
                false,
                std::nullopt,
                true,
                true},
    };
    definition.runDefaults.sessionReusePolicy
        = Definition::RunDefaults::SessionReusePolicy::reuseWhenAvailable;
    definition.promptCancellationPolicy
        = Definition::PromptCancellationPolicy::protocolCancelThenSignal;
    definition.modelEffortUpdatePolicy = Definition::ModelEffortUpdatePolicy::live();
    definition.thoughtStreamSupport = Definition::ThoughtStreamSupport::modelDependent;
    return definition;
}

Definition makeCursor()
{
    Definition definition
        = sharedDefinition(QStringLiteral("cursor"), QStringLiteral("cursor-agent"));
    definition.displayName = QStringLiteral("Cursor");
    definition.description
        = QStringLiteral("Cursor CLI ACP agent launched and orchestrated by Kestrune.");
    definition.icon = Definition::IconReference::asset(QStringLiteral("cursor-logo"));
    definition.urls = {QUrl(QStringLiteral("https://cursor.com")),
                       QUrl(QStringLiteral("https://docs.cursor.com/cli/overview")),
                       QUrl(QStringLiteral("https://cursor.com/cli")),
                       QUrl(QStringLiteral("https://forum.cursor.com"))};
    definition.launch->arguments
        = {QStringLiteral("--workspace"),    QStringLiteral("${worktree}"),
           QStringLiteral("--model"),        QStringLiteral("${settings.model}"),
           QStringLiteral("--approve-mcps"), QStringLiteral("acp")};
    definition.launch->environment
        = {{KestruneEnvironmentKey::mcpURL(), QStringLiteral("${settings.mcpURL}")}};
    definition.settings = {modelSetting()};
    bridgeOf(definition).arguments.append(QStringLiteral("--exclude-human-interaction-tools"));
    bridgeOf(definition).required = true;
    definition.authentication = Definition::Authentication{QStringLiteral("cursor_login")};
    definition.runDefaults.sessionReusePolicy
        = Definition::RunDefaults::SessionReusePolicy::stateless;
    definition.promptCancellationPolicy = Definition::PromptCancellationPolicy::protocolCancel;
    definition.modelEffortUpdatePolicy = Definition::ModelEffortUpdatePolicy::live();
    definition.thoughtStreamSupport = Definition::ThoughtStreamSupport::supported;
    return definition;
}

Definition makeGrok()
{
    Definition definition = sharedDefinition(QStringLiteral("grok"), QStringLiteral("grok"));
    definition.displayName = QStringLiteral("Grok Build");
    definition.description
        = QStringLiteral("Grok Build CLI ACP agent launched and orchestrated by Kestrune.");
    definition.icon = Definition::IconReference::asset(QStringLiteral("grok-logo"));
    const QUrl documentation(QStringLiteral("https://docs.x.ai"));
    definition.urls = {QUrl(QStringLiteral("https://x.ai/grok")), documentation, documentation,
                       QUrl(QStringLiteral("https://x.ai/contact"))};
    definition.launch->arguments
        = {QStringLiteral("agent"), QStringLiteral("--model"), QStringLiteral("${settings.model}"),
           QStringLiteral("${settings.approvalFlag}"), QStringLiteral("stdio")};
    definition.settings = {modelSetting(),
                           permissionModeSetting({{QStringLiteral("ask"), QStringLiteral("Ask")},
                                                  {QStringLiteral("bypassPermissions"),
                                                   QStringLiteral("Full Access")}})};
    definition.runDefaults.sessionReusePolicy
        = Definition::RunDefaults::SessionReusePolicy::stateless;
    definition.promptCancellationPolicy = Definition::PromptCancellationPolicy::protocolCancel;
    definition.modelEffortUpdatePolicy
        = Definition::ModelEffortUpdatePolicy::advertisedConfigOptions(
            QStringLiteral("model"), QStringLiteral("reasoning_effort"));
    definition.thoughtStreamSupport = Definition::ThoughtStreamSupport::supported;
    return definition;
}

} // namespace

Definition ACPProviderDefinition::openCode()
{
    static const Definition definition = makeOpenCode();
    return definition;
}

Definition ACPProviderDefinition::cursor()
{
    static const Definition definition = makeCursor();
    return definition;
}

Definition ACPProviderDefinition::grok()
{
    static const Definition definition = makeGrok();
    return definition;
}

namespace BuiltInACPProviders {

QList<ACPProviderDefinition> all()
{
    static const QList<ACPProviderDefinition> definitions{ACPProviderDefinition::openCode(),
                                                          ACPProviderDefinition::cursor(),
                                                          ACPProviderDefinition::grok()};
    return definitions;
}

} // namespace BuiltInACPProviders

} // namespace kestrune
