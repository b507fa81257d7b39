#pragma once

#include "settings/agentvalidationpreferences.h"
#include "settings/gitcommitidentitypreferences.h"
#include "settings/kestrunewindowtint.h"
#include "settings/lastprojectselection.h"
#include "settings/preferencevalues.h"
#include "settings/sessionsimulatorrecord.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

// The seams through which other modules read and write preferences, one per area. Consumers
// take the interfaces they need; KestruneSettingsStore implements all of them. Setters of a
// property follow the write rules of that preference; keyed operations take the value first
// and then the key, as in setModel(model, worktreeID).
namespace kestrune {

class SettingsChangePublisher;

class SettingsChangePublishing
{
public:
    virtual ~SettingsChangePublishing() = default;
    virtual const SettingsChangePublisher &changePublisher() const = 0;
};

class GitCommitIdentityPreferencesStoring
{
public:
    virtual ~GitCommitIdentityPreferencesStoring() = default;
    // None when nothing is saved; corruptStoredValue when the saved value does not decode.
    virtual std::expected<std::optional<GitCommitIdentityPreferences>,
                          GitCommitIdentityPreferencesError>
    loadGitCommitIdentityPreferences() const = 0;
    // None removes the saved identity.
    virtual void saveGitCommitIdentityPreferences(
        const std::optional<GitCommitIdentityPreferences> &identity) = 0;
};

class SchemeIconCacheStoring
{
public:
    virtual ~SchemeIconCacheStoring() = default;
    virtual std::optional<QString> schemeIconCache() const = 0;
    virtual void setSchemeIconCache(const std::optional<QString> &cache) = 0;
};

class OnboardingStateStoring
{
public:
    virtual ~OnboardingStateStoring() = default;
    virtual bool onboardingWasShown() const = 0;
    virtual void setOnboardingWasShown(bool shown) = 0;
    virtual bool commandKCoachWasShown() const = 0;
    virtual void setCommandKCoachWasShown(bool shown) = 0;
    virtual bool prAutopilotCoachWasShown() const = 0;
    virtual void setPrAutopilotCoachWasShown(bool shown) = 0;
    virtual bool engineeringStandardsCoachWasShown() const = 0;
    virtual void setEngineeringStandardsCoachWasShown(bool shown) = 0;
    virtual bool mailingListCoachWasShown() const = 0;
    virtual void setMailingListCoachWasShown(bool shown) = 0;
    virtual qint64 successfulBuildCount() const = 0;
    virtual void setSuccessfulBuildCount(qint64 count) = 0;
    virtual bool hasSeenCompanionWatchSwitchHint() const = 0;
    virtual void setHasSeenCompanionWatchSwitchHint(bool seen) = 0;
    virtual void resetFirstRunState() = 0;
};

class DiffViewerPreferencesStoring
{
public:
    virtual ~DiffViewerPreferencesStoring() = default;
    virtual QString diffViewerFontFamily() const = 0;
    virtual void setDiffViewerFontFamily(const std::optional<QString> &family) = 0;
    virtual qint64 diffViewerFontSize() const = 0;
    virtual void setDiffViewerFontSize(qint64 size) = 0;
    virtual std::optional<QString> defaultDiffTool() const = 0;
    virtual void setDefaultDiffTool(const std::optional<QString> &tool) = 0;
};

class WindowGeometryStoring
{
public:
    virtual ~WindowGeometryStoring() = default;
    virtual QString windowFrameAutosaveName() const = 0;
    virtual std::optional<QString> windowFrame() const = 0;
    virtual void setWindowFrame(const std::optional<QString> &frame) = 0;
    virtual std::optional<double> minimumWindowWidth() const = 0;
    virtual void setMinimumWindowWidth(std::optional<double> width) = 0;
};

class WorktreeNamingStoring
{
public:
    virtual ~WorktreeNamingStoring() = default;
    virtual std::optional<QString> displayName(const QString &worktreeID) const = 0;
    virtual void setDisplayName(const std::optional<QString> &name, const QString &worktreeID) = 0;
    virtual std::optional<QString> agentBranchFriendlyName(const QString &branch,
                                                           const QString &repositoryID) const = 0;
    virtual QMap<QString, QString> agentBranchFriendlyNames(const QString &repositoryID) const = 0;
    virtual void setAgentBranchFriendlyName(const std::optional<QString> &name,
                                            const QString &branch,
                                            const QString &repositoryID) = 0;
    virtual std::optional<QString> projectName(const QString &key) const = 0;
    virtual void setProjectName(const std::optional<QString> &name, const QString &key) = 0;
    virtual bool automaticBranchNaming() const = 0;
    virtual void setAutomaticBranchNaming(bool enabled) = 0;
    virtual QString branchPrefix() const = 0;
    virtual void setBranchPrefix(const QString &prefix) = 0;
    virtual std::optional<QString> worktreesBaseDirectoryPath(
        const QString &repositoryID) const = 0;
    virtual void setWorktreesBaseDirectoryPath(const std::optional<QString> &path,
                                               const QString &repositoryID) = 0;
    virtual QStringList worktreeOrder(const QString &repositoryID) const = 0;
    virtual void setWorktreeOrder(const QStringList &order, const QString &repositoryID) = 0;
};

class PullRequestPolicyStoring
{
public:
    virtual ~PullRequestPolicyStoring() = default;
    virtual bool autoGenerateGitCommitMessages() const = 0;
    virtual void setAutoGenerateGitCommitMessages(bool enabled) = 0;
    virtual bool autoCommit() const = 0;
    virtual void setAutoCommit(bool enabled) = 0;
    virtual bool autoPushAfterCommit() const = 0;
    virtual void setAutoPushAfterCommit(bool enabled) = 0;
    virtual bool autoGeneratePRDescription() const = 0;
    virtual void setAutoGeneratePRDescription(bool enabled) = 0;
    virtual bool autoOpenPullRequest() const = 0;
    virtual void setAutoOpenPullRequest(bool enabled) = 0;
    virtual QString automaticPRTargetBranch() const = 0;
    virtual void setAutomaticPRTargetBranch(const QString &branch) = 0;
    virtual bool openPullRequestInBrowserWhenDone() const = 0;
    virtual void setOpenPullRequestInBrowserWhenDone(bool enabled) = 0;
    virtual QString commitTitleTemplate() const = 0;
    virtual void setCommitTitleTemplate(const QString &text) = 0;
    virtual QString commitDescriptionTemplate() const = 0;
    virtual void setCommitDescriptionTemplate(const QString &text) = 0;
    virtual QString prTitleTemplate() const = 0;
    virtual void setPrTitleTemplate(const QString &text) = 0;
    virtual QString prDescriptionTemplate() const = 0;
    virtual void setPrDescriptionTemplate(const QString &text) = 0;
    virtual bool prOpenAsDraft() const = 0;
    virtual void setPrOpenAsDraft(bool enabled) = 0;
    virtual bool prBabysitByDefault() const = 0;
    virtual void setPrBabysitByDefault(bool enabled) = 0;
    virtual bool prAutoMerge() const = 0;
    virtual void setPrAutoMerge(bool enabled) = 0;
    virtual QString prMergeMethod() const = 0;
    virtual void setPrMergeMethod(const QString &method) = 0;
    virtual bool prDeleteRemoteBranchAfterMerge() const = 0;
    virtual void setPrDeleteRemoteBranchAfterMerge(bool enabled) = 0;
};

class AgentPreferencesStoring
{
public:
    virtual ~AgentPreferencesStoring() = default;
    virtual std::optional<QString> defaultPrimaryAgentIdentifier() const = 0;
    virtual void setDefaultPrimaryAgentIdentifier(const std::optional<QString> &identifier) = 0;
    // None: never chosen; an empty set: none enabled.
    virtual std::optional<QSet<QString>> enabledAgentIdentifiers() const = 0;
    virtual void setEnabledAgentIdentifiers(const std::optional<QSet<QString>> &identifiers) = 0;
    virtual QString defaultPermissionMode() const = 0;
    virtual void setDefaultPermissionMode(const QString &mode) = 0;
    virtual DefaultChatKind defaultChatKind() const = 0;
    virtual void setDefaultChatKind(DefaultChatKind kind) = 0;
    virtual std::optional<QString> defaultEffortLevel() const = 0;
    virtual void setDefaultEffortLevel(const std::optional<QString> &level) = 0;
    virtual std::optional<QString> defaultModel() const = 0;
    virtual void setDefaultModel(const std::optional<QString> &model) = 0;
    virtual std::optional<QString> defaultPlanAgentIdentifier() const = 0;
    virtual void setDefaultPlanAgentIdentifier(const std::optional<QString> &identifier) = 0;
    virtual std::optional<QString> defaultPlanModel() const = 0;
    virtual void setDefaultPlanModel(const std::optional<QString> &model) = 0;
    virtual std::optional<QString> defaultPlanEffortLevel() const = 0;
    virtual void setDefaultPlanEffortLevel(const std::optional<QString> &level) = 0;
    virtual std::optional<QString> defaultUtilityAgentIdentifier() const = 0;
    virtual void setDefaultUtilityAgentIdentifier(const std::optional<QString> &identifier) = 0;
    virtual std::optional<QString> defaultUtilityModel() const = 0;
    virtual void setDefaultUtilityModel(const std::optional<QString> &model) = 0;
    virtual std::optional<QString> defaultUtilityEffortLevel() const = 0;
    virtual void setDefaultUtilityEffortLevel(const std::optional<QString> &level) = 0;
    // Most recent first, at most three.
    virtual QStringList recentModelIDs() const = 0;
    virtual void recordRecentModel(const QString &modelID) = 0;
    virtual QSet<QString> hiddenModelIDs() const = 0;
    virtual void setHiddenModelIDs(const QSet<QString> &identifiers) = 0;
    // Its setter sends no change signal.
    virtual std::optional<QSet<QString>> knownOpenCodeModelIDs() const = 0;
    virtual void setKnownOpenCodeModelIDs(const std::optional<QSet<QString>> &identifiers) = 0;
    virtual std::optional<QSet<QString>> enabledEngineeringStandardIDs() const = 0;
    virtual void setEnabledEngineeringStandardIDs(
        const std::optional<QSet<QString>> &identifiers) = 0;
    virtual AgentValidationPreferences agentValidationPreferences() const = 0;
    virtual void setAgentValidationPreferences(const AgentValidationPreferences &preferences) = 0;

    virtual std::optional<QString> chatAgentIdentifier(const QString &worktreeID) const = 0;
    virtual void setChatAgentIdentifier(const std::optional<QString> &identifier,
                                        const QString &worktreeID) = 0;
    virtual std::optional<QString> model(const QString &worktreeID) const = 0;
    virtual void setModel(const std::optional<QString> &model, const QString &worktreeID) = 0;
    virtual std::optional<QString> effortLevel(const QString &worktreeID) const = 0;
    virtual void setEffortLevel(const std::optional<QString> &level,
                                const QString &worktreeID) = 0;
    virtual std::optional<QString> permissionMode(const QString &worktreeID) const = 0;
    virtual void setPermissionMode(const std::optional<QString> &mode,
                                   const QString &worktreeID) = 0;
    virtual std::optional<QString> activeSessionKind(const QString &worktreeID) const = 0;
    virtual void setActiveSessionKind(const std::optional<QString> &kind,
                                      const QString &worktreeID) = 0;
    virtual std::optional<QString> activePlanPath(const QString &worktreeID) const = 0;
    virtual void setActivePlanPath(const std::optional<QString> &path,
                                   const QString &worktreeID) = 0;
    virtual std::optional<QString> primaryTerminalAgentIdentifier(
        const QString &worktreeID) const = 0;
    virtual void setPrimaryTerminalAgentIdentifier(const std::optional<QString> &identifier,
                                                   const QString &worktreeID) = 0;
    // Per agent, falling back to the global preference when the agent has no entry.
    virtual std::optional<QString> defaultEffortLevel(
        const std::optional<QString> &agent) const = 0;
    virtual void setDefaultEffortLevel(const std::optional<QString> &level,
                                       const std::optional<QString> &agent) = 0;
    virtual QString defaultPermissionMode(const std::optional<QString> &agent) const = 0;
    virtual void setDefaultPermissionMode(const std::optional<QString> &mode,
                                          const std::optional<QString> &agent) = 0;
};

class SessionSimulatorStoring
{
public:
    virtual ~SessionSimulatorStoring() = default;
    virtual std::optional<SessionSimulatorRecord> sessionSimulator(
        const QString &worktreeID) const = 0;
    virtual void setSessionSimulator(const std::optional<SessionSimulatorRecord> &record,
                                     const QString &worktreeID) = 0;
};

class SessionSimulatorSelectionMemoryStoring
{
public:
    virtual ~SessionSimulatorSelectionMemoryStoring() = default;
    virtual std::optional<LastSessionSimulatorSelection> lastSessionSimulatorSelection(
        const QString &repositoryID) const = 0;
    virtual void setLastSessionSimulatorSelection(
        const std::optional<LastSessionSimulatorSelection> &selection,
        const QString &repositoryID) = 0;
};

class ChatAppearanceStoring
{
public:
    virtual ~ChatAppearanceStoring() = default;
    virtual KestruneChatFont chatFont() const = 0;
    virtual void setChatFont(KestruneChatFont font) = 0;
    virtual qint64 chatFontSize() const = 0;
    virtual void setChatFontSize(qint64 size) = 0;
    virtual bool showReasoning() const = 0;
    virtual void setShowReasoning(bool shown) = 0;
    virtual bool showToolCalls() const = 0;
    virtual void setShowToolCalls(bool shown) = 0;
};

class AppearancePreferencesStoring
{
public:
    virtual ~AppearancePreferencesStoring() = default;
    virtual KestruneAppearanceMode uiAppearanceMode() const = 0;
    virtual void setUiAppearanceMode(KestruneAppearanceMode mode) = 0;
    virtual KestruneWindowTint windowTint() const = 0;
    virtual void setWindowTint(KestruneWindowTint tint) = 0;
    virtual double windowVibrancy() const = 0;
    virtual void setWindowVibrancy(double vibrancy) = 0;
    virtual double windowVibrancyDark() const = 0;
    virtual void setWindowVibrancyDark(double vibrancy) = 0;
    virtual KestruneLogViewerTheme logViewerTheme() const = 0;
    virtual void setLogViewerTheme(KestruneLogViewerTheme theme) = 0;
};

class WorkspaceSessionStateStoring
{
public:
    virtual ~WorkspaceSessionStateStoring() = default;
    virtual std::optional<QString> lastRepositoryPath() const = 0;
    virtual void setLastRepositoryPath(const std::optional<QString> &path) = 0;
    virtual std::optional<QString> lastCreateProjectLocationPath() const = 0;
    virtual void setLastCreateProjectLocationPath(const std::optional<QString> &path) = 0;
    virtual QStringList openRepositoryPaths() const = 0;
    virtual void setOpenRepositoryPaths(const QStringList &paths) = 0;
    virtual QSet<QString> collapsedRepositoryIDs() const = 0;
    virtual void setCollapsedRepositoryIDs(const QSet<QString> &identifiers) = 0;
    virtual std::optional<QString> lastSelectedWorktreeID() const = 0;
    virtual void setLastSelectedWorktreeID(const std::optional<QString> &worktreeID) = 0;
    virtual std::optional<QString> lastSelectedRepositoryID() const = 0;
    virtual void setLastSelectedRepositoryID(const std::optional<QString> &repositoryID) = 0;
    virtual std::optional<QString> lastSelectedWorktreeID(const QString &repositoryID) const = 0;
    virtual void setLastSelectedWorktreeID(const std::optional<QString> &worktreeID,
                                           const QString &repositoryID) = 0;
};

class ReleaseAppSelectionStoring
{
public:
    virtual ~ReleaseAppSelectionStoring() = default;
    virtual std::optional<QString> selectedReleaseApp(const QString &repositoryPath) const = 0;
    virtual void setSelectedReleaseApp(const std::optional<QString> &app,
                                       const QString &repositoryPath) = 0;
};

class ProjectConfigurationStoring
{
public:
    virtual ~ProjectConfigurationStoring() = default;
    virtual bool hasConfiguredWorktree(const QString &worktreePath) const = 0;
    virtual void markWorktreeConfigured(const QString &worktreePath) = 0;
    virtual void clearWorktreeConfigured(const QString &worktreePath) = 0;
    virtual std::optional<LastProjectSelection> lastProjectSelection(
        const QString &repositoryID) const = 0;
    virtual void setLastProjectSelection(const std::optional<LastProjectSelection> &selection,
                                         const QString &repositoryID) = 0;
    virtual bool shouldAskForProjectConfiguration(const QString &repositoryID) const = 0;
    virtual void setShouldAskForProjectConfiguration(bool ask, const QString &repositoryID) = 0;
    virtual bool showsAppStoreStatus(const QString &repositoryID) const = 0;
    virtual void setShowsAppStoreStatus(bool shows, const QString &repositoryID) = 0;
    virtual bool isSidebarSectionVisible(const QString &section,
                                         const QString &repositoryID) const = 0;
    virtual void setSidebarSectionVisible(bool visible, const QString &section,
                                          const QString &repositoryID) = 0;
    virtual bool isSidebarSectionCollapsed(const QString &section,
                                           const QString &repositoryID) const = 0;
    virtual void setSidebarSectionCollapsed(bool collapsed, const QString &section,
                                            const QString &repositoryID) = 0;
    virtual std::optional<QString> schemeConfiguration(const QString &key) const = 0;
    virtual void setSchemeConfiguration(const std::optional<QString> &configuration,
                                        const QString &key) = 0;
};

class ExternalToolPreferencesStoring
{
public:
    virtual ~ExternalToolPreferencesStoring() = default;
    // Raw values of EditorTool and TerminalTool; any text is kept.
    virtual std::optional<QString> defaultEditor() const = 0;
    virtual void setDefaultEditor(const std::optional<QString> &editor) = 0;
    virtual std::optional<QString> defaultTerminal() const = 0;
    virtual void setDefaultTerminal(const std::optional<QString> &terminal) = 0;
};

// Every storing interface but the commit identity's.
class KestruneSettingsStoring : public AgentPreferencesStoring,
                                public AppearancePreferencesStoring,
                                public ChatAppearanceStoring,
                                public DiffViewerPreferencesStoring,
                                public ExternalToolPreferencesStoring,
                                public OnboardingStateStoring,
                                public ProjectConfigurationStoring,
                                public PullRequestPolicyStoring,
                                public ReleaseAppSelectionStoring,
                                public SchemeIconCacheStoring,
                                public SessionSimulatorSelectionMemoryStoring,
                                public SessionSimulatorStoring,
                                public SettingsChangePublishing,
                                public WindowGeometryStoring,
                                public WorkspaceSessionStateStoring,
                                public WorktreeNamingStoring
{};

} // namespace kestrune
