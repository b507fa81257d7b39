#include "backends/acp/acpmcptemplateresolver.h"

namespace kestrune {

using Error = ACPMCPTemplateResolutionError;
using Definition = ACPProviderDefinition;

QString errorDescription(ACPMCPTemplateResolutionError error)
{
    switch (error) {
    case Error::missingRequiredMCPURL:
        return QStringLiteral("ACP provider requires Kestrune MCP, but no MCP URL was available.");
    case Error::missingRequiredMCPBridgeExecutable:
        return QStringLiteral("ACP provider requires Kestrune MCP, but no stdio bridge executable "
                              "was available.");
    }
    return {};
}

namespace ACPMCPTemplateResolver {

static const QString urlToken = QStringLiteral("${mcp.url}");
static const QString bridgeToken = QStringLiteral("${mcp.bridgeExecutable}");

static bool isMissing(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}

static QString resolvePlaceholders(QString text, const ACPLaunchResolutionContext &context)
{
    if (context.mcpURL)
        text.replace(urlToken, *context.mcpURL);
    if (context.mcpBridgeExecutablePath)
        text.replace(bridgeToken, *context.mcpBridgeExecutablePath);
    for (auto it = context.settings.begin(); it != context.settings.end(); ++it)
        text.replace(QStringLiteral("${settings.") + it.key() + u'}', it.value());
    return text;
}

static std::expected<ACPMCPDescriptor, Error>
resolveStdio(const Definition::ExternalStdioMCPTemplate &stdio,
             const ACPLaunchResolutionContext &context)
{
    QStringList texts{stdio.executable};
    texts += stdio.arguments;
    texts += stdio.environment.values();
    const auto uses = [&](const QString &token) {
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString &text) { return text.contains(token); });
    };
    // The URL is looked at first, then the bridge.
    const std::pair<const QString &, std::optional<QString>> needs[]
        = {{urlToken, context.mcpURL}, {bridgeToken, context.mcpBridgeExecutablePath}};
    const Error errors[]
        = {Error::missingRequiredMCPURL, Error::missingRequiredMCPBridgeExecutable};
    for (int i = 0; i < 2; ++i) {
        if (uses(needs[i].first) && isMissing(needs[i].second)) {
            if (stdio.required)
                return std::unexpected(errors[i]);
            return ACPMCPDescriptor{};
        }
    }

    ACPMCPDescriptor::ExternalStdio resolved;
    resolved.serverName = stdio.serverName;
    resolved.executable = resolvePlaceholders(stdio.executable, context);
    for (const QString &argument : stdio.arguments)
        resolved.arguments.append(resolvePlaceholders(argument, context));
    for (auto it = stdio.environment.begin(); it != stdio.environment.end(); ++it)
        resolved.environment.insert(it.key(), resolvePlaceholders(it.value(), context));
    resolved.workingDirectory = stdio.workingDirectory;
    resolved.required = stdio.required;
    return ACPMCPDescriptor{std::move(resolved)};
}

std::expected<ACPMCPDescriptor, Error> resolve(const Definition::MCPTemplate &mcpTemplate,
                                               const ACPLaunchResolutionContext &context)
{
    if (const auto *http = std::get_if<Definition::BuiltInHTTPMCPTemplate>(&mcpTemplate.value)) {
        if (!isMissing(context.mcpURL))
            return ACPMCPDescriptor{
                ACPMCPDescriptor::BuiltInHTTP{http->serverName, *context.mcpURL, http->required}};
        if (http->required)
            return std::unexpected(Error::missingRequiredMCPURL);
        return ACPMCPDescriptor{};
    }
    if (const auto *stdio = std::get_if<Definition::ExternalStdioMCPTemplate>(&mcpTemplate.value))
        return resolveStdio(*stdio, context);
    return ACPMCPDescriptor{};
}

} // namespace ACPMCPTemplateResolver

} // namespace kestrune
