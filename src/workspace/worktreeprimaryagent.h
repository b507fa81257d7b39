#pragma once

#include "agent/runtime/agentavailabilitysnapshot.h"
#include "agent/runtime/agentexecutableregistry.h"
#include "chat/modelcatalog.h"
#include "core/rawvalue.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace kestrune {

class DefaultsSuite;

// The agent command-line tool a session worktree is worked with: none, or one of the five agent
// tools. Pure values and functions; the menu override for tests is the only shared state.
enum class WorktreePrimaryAgent { none, claudeCode, codex, opencode, cursor, grok };

template<>
struct RawValues<WorktreePrimaryAgent>
{
    using E = WorktreePrimaryAgent;
    static constexpr std::array values{
        std::pair{E::none, "none"},     std::pair{E::claudeCode, "claudeCode"},
        std::pair{E::codex, "codex"},   std::pair{E::opencode, "opencode"},
        std::pair{E::cursor, "cursor"}, std::pair{E::grok, "grok"},
    };
};

namespace WorktreePrimaryAgents {

enum class StartupMode { resumePreviousSession, startNewSession };

QString displayName(WorktreePrimaryAgent agent);
std::optional<QString> resumeLastSessionCommand(WorktreePrimaryAgent agent);
std::optional<QString> startNewSessionCommand(WorktreePrimaryAgent agent);
std::optional<QString> fullPermissionArgument(WorktreePrimaryAgent agent);
// The terminal command of the mode, with the permission-skipping argument after every
// alternative of a resume command ("a || b") when asked for and the agent has one.
std::optional<QString> startupCommand(WorktreePrimaryAgent agent, StartupMode mode,
                                      bool usesFullPermissions);

// The raw value; present for every case.
std::optional<QString> settingsIdentifier(WorktreePrimaryAgent agent);
// none for no text or any text that is no raw value.
WorktreePrimaryAgent fromSettingsIdentifier(const std::optional<QString> &identifier);

std::optional<QString> providerCLIIdentifier(WorktreePrimaryAgent agent);
// The agent tool behind the agent; none for `none`.
std::optional<AgentExecutableIdentifier> executableIdentifier(WorktreePrimaryAgent agent);
std::optional<AgentExecutableDescriptor> executableDescriptor(WorktreePrimaryAgent agent);
std::optional<QString> executableName(WorktreePrimaryAgent agent);
std::optional<ResolvedAgentExecutable> resolvedExecutable(WorktreePrimaryAgent agent,
                                                          const AgentAvailabilitySnapshot &snapshot);
QString iconName(WorktreePrimaryAgent agent);
bool supportsFileMentions(WorktreePrimaryAgent agent);
bool supportsSkillMentions(WorktreePrimaryAgent agent);

// `none` and every installed agent, without Cursor or Grok Build when their feature flag is
// stored as false in `defaults` (the shared suite when none is given).
QList<WorktreePrimaryAgent> visibleMenuAgents(const AgentAvailabilitySnapshot &snapshot,
                                              std::shared_ptr<DefaultsSuite> defaults = nullptr);
// The visible agents, restricted to `none` and the enabled identifiers when there are any.
QList<WorktreePrimaryAgent> enabledMenuAgents(const AgentAvailabilitySnapshot &snapshot,
                                              const std::optional<QSet<QString>> &enabledIdentifiers,
                                              std::shared_ptr<DefaultsSuite> defaults = nullptr);
// The first available agent of the first catalog provider with role defaults, else the first
// available agent that is not `none`.
WorktreePrimaryAgent catalogDefaultAgent(const QList<WorktreePrimaryAgent> &available,
                                         const std::optional<ModelCatalog> &catalog);
// Newly visible agents switched on once: (enabled, newly migrated).
std::pair<QSet<QString>, QSet<QString>>
migratedEnabledIdentifiers(const QSet<QString> &stored, const QList<WorktreePrimaryAgent> &visible,
                           const QSet<QString> &alreadyMigrated);

// Replaces the computed visible agents while set (tests only).
void setAvailableMenuAgentsOverrideForTesting(std::optional<QList<WorktreePrimaryAgent>> agents);

} // namespace WorktreePrimaryAgents

} // namespace kestrune
