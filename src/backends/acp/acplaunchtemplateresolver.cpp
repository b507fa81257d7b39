#include "backends/acp/acplaunchtemplateresolver.h"

namespace kestrune {

using Error = ACPLaunchTemplateResolutionError;
using Launch = ACPProviderDefinition::LaunchTemplate;

QString ACPLaunchTemplateResolutionError::errorDescription() const
{
    if (kind == Kind::missingLaunchTemplate)
        return QStringLiteral("ACP provider ") + value
            + QStringLiteral(" does not declare a launch template.");
    return QStringLiteral("ACP launch template placeholder ") + value
        + QStringLiteral(" could not be resolved.");
}

namespace ACPLaunchTemplateResolver {

static Error missing(const QString &name)
{
    return Error{Error::Kind::missingPlaceholder, name};
}

static QString token(const QString &name)
{
    return QStringLiteral("${") + name + u'}';
}

static std::expected<QString, Error> resolvePlaceholders(QString text,
                                                         const ACPLaunchResolutionContext &context)
{
    const std::pair<QString, std::optional<QString>> builtIns[] = {
        {QStringLiteral("port"),
         context.port ? std::optional(QString::number(*context.port)) : std::nullopt},
        {QStringLiteral("baseURL"), context.baseURL},
        {QStringLiteral("worktree"), context.worktreePath},
        {QStringLiteral("mcp.url"), context.mcpURL},
    };
    for (const auto &[name, value] : builtIns) {
        if (!text.contains(token(name)))
            continue;
        if (!value)
            return std::unexpected(missing(name));
        text.replace(token(name), *value);
    }
    for (auto it = context.settings.begin(); it != context.settings.end(); ++it)
        text.replace(token(QStringLiteral("settings.") + it.key()), it.value());
    for (const QString &name : context.environment.keys())
        text.replace(token(QStringLiteral("env.") + name), context.environment.value(name));

    // Whatever is left is a name nothing supplied; an unterminated "${" is plain text.
    const qsizetype open = text.indexOf(QStringLiteral("${"));
    if (open >= 0) {
        const qsizetype close = text.indexOf(u'}', open + 2);
        if (close >= 0)
            return std::unexpected(missing(text.mid(open + 2, close - open - 2)));
    }
    return text;
}

// A lone optional placeholder that came out empty disappears, unless it is the value of the
// flag before it ("--model", "${settings.model}" keeps its empty value in place).
static bool dropsWhenEmpty(const QStringList &arguments, qsizetype index)
{
    const QString &argument = arguments.at(index);
    if (!argument.startsWith(QStringLiteral("${")) || !argument.endsWith(u'}'))
        return false;
    if (argument.mid(2, argument.size() - 3).contains(QStringLiteral("${")))
        return false;
    return index == 0 || !arguments.at(index - 1).startsWith(u'-');
}

static std::expected<QStringList, Error>
resolveArguments(const QStringList &arguments, const ACPLaunchResolutionContext &context)
{
    QStringList resolved;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        std::expected<QString, Error> argument = resolvePlaceholders(arguments.at(i), context);
        if (!argument)
            return std::unexpected(argument.error());
        if (!argument->isEmpty() || !dropsWhenEmpty(arguments, i))
            resolved.append(*argument);
    }
    return resolved;
}

static std::expected<std::optional<QString>, Error>
resolveWorkingDirectory(Launch::WorkingDirectory kind, const ACPLaunchResolutionContext &context)
{
    switch (kind) {
    case Launch::WorkingDirectory::agentSessionWorktree:
        return context.worktreePath;
    case Launch::WorkingDirectory::configuredPath:
        if (context.configuredWorkingDirectory && !context.configuredWorkingDirectory->isEmpty())
            return context.configuredWorkingDirectory;
        return std::unexpected(missing(QStringLiteral("configuredWorkingDirectory")));
    case Launch::WorkingDirectory::inherited:
        break;
    }
    return std::optional<QString>();
}

std::expected<ACPResolvedLaunch, Error> resolve(const ACPProviderDefinition &provider,
                                                const ACPLaunchResolutionContext &context)
{
    if (!provider.launch)
        return std::unexpected(Error{Error::Kind::missingLaunchTemplate, provider.id.rawValue});
    const Launch &launch = *provider.launch;

    ACPResolvedLaunch result;
    if (launch.executable == Launch::Executable::resolvedBinary) {
        result.executablePath = context.resolvedBinaryPath;
    } else {
        const QString configured = context.settings.value(QStringLiteral("binaryPath"));
        if (configured.isEmpty())
            return std::unexpected(missing(QStringLiteral("settings.binaryPath")));
        result.executablePath = configured;
    }

    std::expected<QStringList, Error> arguments = resolveArguments(launch.arguments, context);
    if (!arguments)
        return std::unexpected(arguments.error());
    result.arguments = std::move(*arguments);

    // Template values read the base environment, never a value set by another entry.
    result.environment = context.environment;
    for (auto it = launch.environment.begin(); it != launch.environment.end(); ++it) {
        std::expected<QString, Error> value = resolvePlaceholders(it.value(), context);
        if (!value)
            return std::unexpected(value.error());
        if (!value->isEmpty())
            result.environment.insert(it.key(), *value);
    }

    std::expected<std::optional<QString>, Error> folder
        = resolveWorkingDirectory(launch.workingDirectory, context);
    if (!folder)
        return std::unexpected(folder.error());
    result.workingDirectory = std::move(*folder);
    return result;
}

QMap<QString, QString> redactedEnvironment(const QMap<QString, QString> &environment,
                                           const ACPProviderDefinition &provider)
{
    QStringList secretTokens;
    for (const ACPProviderDefinition::SettingDefinition &setting : provider.settings) {
        if (setting.isSecret)
            secretTokens.append(token(QStringLiteral("settings.") + setting.key));
    }
    QMap<QString, QString> redacted;
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        const bool secret = std::any_of(secretTokens.begin(), secretTokens.end(),
                                        [&](const QString &t) { return it.value().contains(t); });
        redacted.insert(it.key(), secret ? QStringLiteral("<redacted>") : it.value());
    }
    return redacted;
}

} // namespace ACPLaunchTemplateResolver

} // namespace kestrune
