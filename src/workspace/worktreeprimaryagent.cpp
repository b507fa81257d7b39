#include "workspace/worktreeprimaryagent.h"

#include "core/cliconfig.h"
#include "settings/defaultssuite.h"

#include <QMutex>

namespace kestrune::WorktreePrimaryAgents {

namespace {

struct Definition
{
    const char16_t *displayName;
    const char16_t *resumeLastSessionCommand;
    const char16_t *startNewSessionCommand;
    const char16_t *fullPermissionArgument;
    const char16_t *providerCLIIdentifier;
    const char16_t *iconName;
    bool supportsFileMentions;
    bool supportsSkillMentions;
};

const Definition &definition(WorktreePrimaryAgent agent)
{
    static const Definition none{u"None", nullptr, nullptr, nullptr, nullptr, u"ai-magic", false, false};
    static const Definition claude{u"Claude Code", u"claude --continue || claude", u"claude",
                                   u"--dangerously-skip-permissions", u"claude", u"claude", true, false};
    static const Definition codex{u"Codex", u"codex resume --last || codex", u"codex",
                                  u"--dangerously-bypass-approvals-and-sandbox", u"codex",
                                  u"chat-gpt", true, true};
    static const Definition opencode{u"OpenCode", u"opencode -c", u"opencode",
                                     u"--dangerously-skip-permissions", u"opencode",
                                     u"opencode-logo", true, true};
    static const Definition cursor{u"Cursor", u"cursor-agent", u"cursor-agent", nullptr, u"cursor",
                                   u"cursor-logo", true, true};
    static const Definition grok{u"Grok Build", u"grok --continue", u"grok", u"--always-approve",
                                 u"grok", u"grok-logo", true, false};
    switch (agent) {
    case WorktreePrimaryAgent::claudeCode: return claude;
    case WorktreePrimaryAgent::codex: return codex;
    case WorktreePrimaryAgent::opencode: return opencode;
    case WorktreePrimaryAgent::cursor: return cursor;
    case WorktreePrimaryAgent::grok: return grok;
    case WorktreePrimaryAgent::none: break;
    }
    return none;
}

std::optional<QString> text(const char16_t *value)
{
    if (!value)
        return std::nullopt;
    return QString::fromUtf16(value);
}

QMutex overrideLock;
std::optional<QList<WorktreePrimaryAgent>> &menuOverride()
{
    static std::optional<QList<WorktreePrimaryAgent>> agents;
    return agents;
}

bool flagStoredFalse(const DefaultsSuite &defaults, const QString &key)
{
    const QVariant stored = defaults.object(key);
    return stored.isValid() && stored.typeId() == QMetaType::Bool && !stored.toBool();
}

} // namespace

QString displayName(WorktreePrimaryAgent agent)
{
    return QString::fromUtf16(definition(agent).displayName);
}

std::optional<QString> resumeLastSessionCommand(WorktreePrimaryAgent agent)
{
    return text(definition(agent).resumeLastSessionCommand);
}

std::optional<QString> startNewSessionCommand(WorktreePrimaryAgent agent)
{
    return text(definition(agent).startNewSessionCommand);
}

std::optional<QString> fullPermissionArgument(WorktreePrimaryAgent agent)
{
    return text(definition(agent).fullPermissionArgument);
}

std::optional<QString> startupCommand(WorktreePrimaryAgent agent, StartupMode mode,
                                      bool usesFullPermissions)
{
    const std::optional<QString> command = mode == StartupMode::startNewSession
                                               ? startNewSessionCommand(agent)
                                               : resumeLastSessionCommand(agent);
    if (!command)
        return std::nullopt;
    const std::optional<QString> argument = fullPermissionArgument(agent);
    if (!usesFullPermissions || !argument)
        return command;
    if (mode == StartupMode::startNewSession)
        return *command + u' ' + *argument;
    QStringList pieces;
    for (const QString &piece : command->split(QStringLiteral("||"))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed + u' ' + *argument);
    }
    if (pieces.size() >= 2)
        return pieces.join(QStringLiteral(" || "));
    return *command + u' ' + *argument;
}

std::optional<QString> settingsIdentifier(WorktreePrimaryAgent agent)
{
    return toRawValue(agent);
}

WorktreePrimaryAgent fromSettingsIdentifier(const std::optional<QString> &identifier)
{
    if (!identifier)
        return WorktreePrimaryAgent::none;
    return fromRawValue<WorktreePrimaryAgent>(*identifier).value_or(WorktreePrimaryAgent::none);
}

std::optional<QString> providerCLIIdentifier(WorktreePrimaryAgent agent)
{
    return text(definition(agent).providerCLIIdentifier);
}

std::optional<AgentExecutableIdentifier> executableIdentifier(WorktreePrimaryAgent agent)
{
    switch (agent) {
    case WorktreePrimaryAgent::claudeCode: return AgentExecutableIdentifier::claudeCode;
    case WorktreePrimaryAgent::codex: return AgentExecutableIdentifier::codex;
    case WorktreePrimaryAgent::opencode: return AgentExecutableIdentifier::opencode;
    case WorktreePrimaryAgent::cursor: return AgentExecutableIdentifier::cursor;
    case WorktreePrimaryAgent::grok: return AgentExecutableIdentifier::grok;
    case WorktreePrimaryAgent::none: break;
    }
    return std::nullopt;
}

std::optional<AgentExecutableDescriptor> executableDescriptor(WorktreePrimaryAgent agent)
{
    if (const auto id = executableIdentifier(agent))
        return AgentExecutableRegistry::descriptor(*id);
    return std::nullopt;
}

std::optional<QString> executableName(WorktreePrimaryAgent agent)
{
    if (const auto descriptor = executableDescriptor(agent))
        return descriptor->executableName;
    return std::nullopt;
}

std::optional<ResolvedAgentExecutable> resolvedExecutable(WorktreePrimaryAgent agent,
                                                          const AgentAvailabilitySnapshot &snapshot)
{
    if (const auto id = executableIdentifier(agent))
        return snapshot.resolved(*id);
    return std::nullopt;
}

QString iconName(WorktreePrimaryAgent agent)
{
    return QString::fromUtf16(definition(agent).iconName);
}

bool supportsFileMentions(WorktreePrimaryAgent agent)
{
    return definition(agent).supportsFileMentions;
}

bool supportsSkillMentions(WorktreePrimaryAgent agent)
{
    return definition(agent).supportsSkillMentions;
}

QList<WorktreePrimaryAgent> visibleMenuAgents(const AgentAvailabilitySnapshot &snapshot,
                                              std::shared_ptr<DefaultsSuite> defaults)
{
    {
        const QMutexLocker locker(&overrideLock);
        if (menuOverride())
            return *menuOverride();
    }
    if (!defaults)
        defaults = DefaultsSuite::named(CLIConfig::sharedDefaultsSuiteName());
    if (!defaults)
        defaults = DefaultsSuite::standard();
    QList<WorktreePrimaryAgent> visible;
    for (const WorktreePrimaryAgent agent : allCases<WorktreePrimaryAgent>()) {
        if (agent != WorktreePrimaryAgent::none && !resolvedExecutable(agent, snapshot))
            continue;
        if (agent == WorktreePrimaryAgent::cursor
            && flagStoredFalse(*defaults, QStringLiteral("kestrune.featureFlags.cursorIntegration")))
            continue;
        if (agent == WorktreePrimaryAgent::grok
            && flagStoredFalse(*defaults, QStringLiteral("kestrune.featureFlags.grokIntegration")))
            continue;
        visible.append(agent);
    }
    return visible;
}

QList<WorktreePrimaryAgent> enabledMenuAgents(const AgentAvailabilitySnapshot &snapshot,
                                              const std::optional<QSet<QString>> &enabledIdentifiers,
                                              std::shared_ptr<DefaultsSuite> defaults)
{
    QList<WorktreePrimaryAgent> agents = visibleMenuAgents(snapshot, std::move(defaults));
    if (enabledIdentifiers)
        agents.removeIf([&](WorktreePrimaryAgent agent) {
            return agent != WorktreePrimaryAgent::none && !enabledIdentifiers->contains(toRawValue(agent));
        });
    return agents;
}

WorktreePrimaryAgent catalogDefaultAgent(const QList<WorktreePrimaryAgent> &available,
                                         const std::optional<ModelCatalog> &catalog)
{
    if (catalog) {
        for (const ModelCatalog::Provider &provider : catalog->providers) {
            if (!provider.agentDefaults)
                continue;
            for (const WorktreePrimaryAgent agent : available)
                if (agent != WorktreePrimaryAgent::none && providerCLIIdentifier(agent) == provider.cli)
                    return agent;
        }
    }
    for (const WorktreePrimaryAgent agent : available)
        if (agent != WorktreePrimaryAgent::none)
            return agent;
    return available.isEmpty() ? WorktreePrimaryAgent::none : available.first();
}

std::pair<QSet<QString>, QSet<QString>>
migratedEnabledIdentifiers(const QSet<QString> &stored, const QList<WorktreePrimaryAgent> &visible,
                           const QSet<QString> &alreadyMigrated)
{
    QSet<QString> enabled = stored;
    QSet<QString> newlyMigrated;
    for (const WorktreePrimaryAgent agent : visible) {
        const QString raw = toRawValue(agent);
        if (agent == WorktreePrimaryAgent::none || stored.contains(raw) || alreadyMigrated.contains(raw))
            continue;
        enabled.insert(raw);
        newlyMigrated.insert(raw);
    }
    return {enabled, newlyMigrated};
}

void setAvailableMenuAgentsOverrideForTesting(std::optional<QList<WorktreePrimaryAgent>> agents)
{
    const QMutexLocker locker(&overrideLock);
    menuOverride() = std::move(agents);
}

} // namespace kestrune::WorktreePrimaryAgents
