#pragma once

#include "settings/kestrunesettingsstoring.h"
#include "settings/settingschangepublisher.h"

#include <QMutex>

#include <functional>
#include <memory>
#include <utility>

namespace kestrune {

class DefaultsSuite;

// Every user preference of the application, kept in one defaults suite under keys
// "kestrune.<member>", behind the storing interfaces. Scalar preferences are read from the suite
// at every read; four keyed maps are cached in memory once read (later changes to them by anyone
// but this store are not seen).
//
// Safe to call from any thread: m_mutex guards the caches and makes every read-modify-write of
// the suite atomic. The change signal is sent outside that lock, before the write it announces.
class KestruneSettingsStore final : public KestruneSettingsStoring,
                                    public GitCommitIdentityPreferencesStoring
{
public:
    // Opens the suite named sharedSuiteName() (the standard defaults if it cannot be opened),
    // imports the legacy suite once and seeds the successful-build count.
    KestruneSettingsStore();
    // Runs the two start-up steps only when `runsMigrations` is true. `standardDefaults` is where
    // the first-run reset clears the first-use keys; the process's standard defaults when null.
    KestruneSettingsStore(std::shared_ptr<DefaultsSuite> defaults, bool runsMigrations,
                          std::shared_ptr<DefaultsSuite> standardDefaults = nullptr);
    ~KestruneSettingsStore() override;
    KestruneSettingsStore(const KestruneSettingsStore &) = delete;
    KestruneSettingsStore &operator=(const KestruneSettingsStore &) = delete;

    const std::shared_ptr<DefaultsSuite> &defaults() const { return m_defaults; }

    // CLIConfig::sharedDefaultsSuiteName(): ".debug" while KESTRUNE_DATA_DIR is set, which the
    // process entry decides before anything opens the store.
    static QString sharedSuiteName();
    static QString defaultBranchPrefix();
    static QString defaultAutomaticPRTargetBranch();
    static QString defaultCommitTitleTemplate();
    static QString defaultPRTitleTemplate();
    static QString defaultPRMergeMethod();
    static QString defaultCommitDescriptionTemplate();
    static QString defaultPRDescriptionTemplate();

    // SettingsChangePublishing
    const SettingsChangePublisher &changePublisher() const override;

    // GitCommitIdentityPreferencesStoring
    std::expected<std::optional<GitCommitIdentityPreferences>, GitCommitIdentityPreferencesError>
    loadGitCommitIdentityPreferences() const override;
    void saveGitCommitIdentityPreferences(
        const std::optional<GitCommitIdentityPreferences> &identity) override;

    // SchemeIconCacheStoring
    std::optional<QString> schemeIconCache() const override;
    void setSchemeIconCache(const std::optional<QString> &cache) override;

    // OnboardingStateStoring
    bool onboardingWasShown() const override;
    void setOnboardingWasShown(bool shown) override;
    bool commandKCoachWasShown() const override;
    void setCommandKCoachWasShown(bool shown) override;
    bool prAutopilotCoachWasShown() const override;
    void setPrAutopilotCoachWasShown(bool shown) override;
    bool engineeringStandardsCoachWasShown() const override;
    void setEngineeringStandardsCoachWasShown(bool shown) override;
    bool mailingListCoachWasShown() const override;
    void setMailingListCoachWasShown(bool shown) override;
    qint64 successfulBuildCount() const override;
    void setSuccessfulBuildCount(qint64 count) override;
    bool hasSeenCompanionWatchSwitchHint() const override;
    void setHasSeenCompanionWatchSwitchHint(bool seen) override;
    void resetFirstRunState() override;

    // DiffViewerPreferencesStoring
    QString diffViewerFontFamily() const override;
    void setDiffViewerFontFamily(const std::optional<QString> &family) override;
    qint64 diffViewerFontSize() const override;
    void setDiffViewerFontSize(qint64 size) override;
    std::optional<QString> defaultDiffTool() const override;
    void setDefaultDiffTool(const std::optional<QString> &tool) override;

    // WindowGeometryStoring
    QString windowFrameAutosaveName() const override;
    std::optional<QString> windowFrame() const override;
    void setWindowFrame(const std::optional<QString> &frame) override;
    std::optional<double> minimumWindowWidth() const override;
    void setMinimumWindowWidth(std::optional<double> width) override;

    // WorktreeNamingStoring
    std::optional<QString> displayName(const QString &worktreeID) const override;
    void setDisplayName(const std::optional<QString> &name, const QString &worktreeID) override;
    std::optional<QString> agentBranchFriendlyName(const QString &branch,
                                                   const QString &repositoryID) const override;
    QMap<QString, QString> agentBranchFriendlyNames(const QString &repositoryID) const override;
    void setAgentBranchFriendlyName(const std::optional<QString> &name, const QString &branch,
                                    const QString &repositoryID) override;
    std::optional<QString> projectName(const QString &key) const override;
    void setProjectName(const std::optional<QString> &name, const QString &key) override;
    bool automaticBranchNaming() const override;
    void setAutomaticBranchNaming(bool enabled) override;
    QString branchPrefix() const override;
    void setBranchPrefix(const QString &prefix) override;
    std::optional<QString> worktreesBaseDirectoryPath(const QString &repositoryID) const override;
    void setWorktreesBaseDirectoryPath(const std::optional<QString> &path,
                                       const QString &repositoryID) override;
    QStringList worktreeOrder(const QString &repositoryID) const override;
    void setWorktreeOrder(const QStringList &order, const QString &repositoryID) override;

    // PullRequestPolicyStoring
    bool autoGenerateGitCommitMessages() const override;
    void setAutoGenerateGitCommitMessages(bool enabled) override;
    bool autoCommit() const override;
    void setAutoCommit(bool enabled) override;
    bool autoPushAfterCommit() const override;
    void setAutoPushAfterCommit(bool enabled) override;
    bool autoGeneratePRDescription() const override;
    void setAutoGeneratePRDescription(bool enabled) override;
    bool autoOpenPullRequest() const override;
    void setAutoOpenPullRequest(bool enabled) override;
    QString automaticPRTargetBranch() const override;
    void setAutomaticPRTargetBranch(const QString &branch) override;
    bool openPullRequestInBrowserWhenDone() const override;
    void setOpenPullRequestInBrowserWhenDone(bool enabled) override;
    QString commitTitleTemplate() const override;
    void setCommitTitleTemplate(const QString &text) override;
    QString commitDescriptionTemplate() const override;
    void setCommitDescriptionTemplate(const QString &text) override;
    QString prTitleTemplate() const override;
    void setPrTitleTemplate(const QString &text) override;
    QString prDescriptionTemplate() const override;
    void setPrDescriptionTemplate(const QString &text) override;
    bool prOpenAsDraft() const override;
    void setPrOpenAsDraft(bool enabled) override;
    bool prBabysitByDefault() const override;
    void setPrBabysitByDefault(bool enabled) override;
    bool prAutoMerge() const override;
    void setPrAutoMerge(bool enabled) override;
    QString prMergeMethod() const override;
    void setPrMergeMethod(const QString &method) override;
    bool prDeleteRemoteBranchAfterMerge() const override;
    void setPrDeleteRemoteBranchAfterMerge(bool enabled) override;

    // AgentPreferencesStoring
    std::optional<QString> defaultPrimaryAgentIdentifier() const override;
    void setDefaultPrimaryAgentIdentifier(const std::optional<QString> &identifier) override;
    std::optional<QSet<QString>> enabledAgentIdentifiers() const override;
    void setEnabledAgentIdentifiers(const std::optional<QSet<QString>> &identifiers) override;
    QString defaultPermissionMode() const override;
    void setDefaultPermissionMode(const QString &mode) override;
    DefaultChatKind defaultChatKind() const override;
    void setDefaultChatKind(DefaultChatKind kind) override;
    std::optional<QString> defaultEffortLevel() const override;
    void setDefaultEffortLevel(const std::optional<QString> &level) override;
    std::optional<QString> defaultModel() const override;
    void setDefaultModel(const std::optional<QString> &model) override;
    std::optional<QString> defaultPlanAgentIdentifier() const override;
    void setDefaultPlanAgentIdentifier(const std::optional<QString> &identifier) override;
    std::optional<QString> defaultPlanModel() const override;
    void setDefaultPlanModel(const std::optional<QString> &model) override;
    std::optional<QString> defaultPlanEffortLevel() const override;
    void setDefaultPlanEffortLevel(const std::optional<QString> &level) override;
    std::optional<QString> defaultUtilityAgentIdentifier() const override;
    void setDefaultUtilityAgentIdentifier(const std::optional<QString> &identifier) override;
    std::optional<QString> defaultUtilityModel() const override;
    void setDefaultUtilityModel(const std::optional<QString> &model) override;
    std::optional<QString> defaultUtilityEffortLevel() const override;
    void setDefaultUtilityEffortLevel(const std::optional<QString> &level) override;
    QStringList recentModelIDs() const override;
    void recordRecentModel(const QString &modelID) override;
    QSet<QString> hiddenModelIDs() const override;
    void setHiddenModelIDs(const QSet<QString> &identifiers) override;
    std::optional<QSet<QString>> knownOpenCodeModelIDs() const override;
    void setKnownOpenCodeModelIDs(const std::optional<QSet<QString>> &identifiers) override;
    std::optional<QSet<QString>> enabledEngineeringStandardIDs() const override;
    void setEnabledEngineeringStandardIDs(const std::optional<QSet<QString>> &identifiers) override;
    AgentValidationPreferences agentValidationPreferences() const override;
    void setAgentValidationPreferences(const AgentValidationPreferences &preferences) override;
    std::optional<QString> chatAgentIdentifier(const QString &worktreeID) const override;
    void setChatAgentIdentifier(const std::optional<QString> &identifier,
                                const QString &worktreeID) override;
    std::optional<QString> model(const QString &worktreeID) const override;
    void setModel(const std::optional<QString> &model, const QString &worktreeID) override;
    std::optional<QString> effortLevel(const QString &worktreeID) const override;
    void setEffortLevel(const std::optional<QString> &level, const QString &worktreeID) override;
    std::optional<QString> permissionMode(const QString &worktreeID) const override;
    void setPermissionMode(const std::optional<QString> &mode, const QString &worktreeID) override;
    std::optional<QString> activeSessionKind(const QString &worktreeID) const override;
    void setActiveSessionKind(const std::optional<QString> &kind,
                              const QString &worktreeID) override;
    std::optional<QString> activePlanPath(const QString &worktreeID) const override;
    void setActivePlanPath(const std::optional<QString> &path, const QString &worktreeID) override;
    std::optional<QString> primaryTerminalAgentIdentifier(const QString &worktreeID) const override;
    void setPrimaryTerminalAgentIdentifier(const std::optional<QString> &identifier,
                                           const QString &worktreeID) override;
    std::optional<QString> defaultEffortLevel(const std::optional<QString> &agent) const override;
    void setDefaultEffortLevel(const std::optional<QString> &level,
                               const std::optional<QString> &agent) override;
    QString defaultPermissionMode(const std::optional<QString> &agent) const override;
    void setDefaultPermissionMode(const std::optional<QString> &mode,
                                  const std::optional<QString> &agent) override;

    // SessionSimulatorStoring
    std::optional<SessionSimulatorRecord>
    sessionSimulator(const QString &worktreeID) const override;
    void setSessionSimulator(const std::optional<SessionSimulatorRecord> &record,
                             const QString &worktreeID) override;

    // SessionSimulatorSelectionMemoryStoring
    std::optional<LastSessionSimulatorSelection>
    lastSessionSimulatorSelection(const QString &repositoryID) const override;
    void
    setLastSessionSimulatorSelection(const std::optional<LastSessionSimulatorSelection> &selection,
                                     const QString &repositoryID) override;

    // ChatAppearanceStoring
    KestruneChatFont chatFont() const override;
    void setChatFont(KestruneChatFont font) override;
    qint64 chatFontSize() const override;
    void setChatFontSize(qint64 size) override;
    bool showReasoning() const override;
    void setShowReasoning(bool shown) override;
    bool showToolCalls() const override;
    void setShowToolCalls(bool shown) override;

    // AppearancePreferencesStoring
    KestruneAppearanceMode uiAppearanceMode() const override;
    void setUiAppearanceMode(KestruneAppearanceMode mode) override;
    KestruneWindowTint windowTint() const override;
    void setWindowTint(KestruneWindowTint tint) override;
    double windowVibrancy() const override;
    void setWindowVibrancy(double vibrancy) override;
    double windowVibrancyDark() const override;
    void setWindowVibrancyDark(double vibrancy) override;
    KestruneLogViewerTheme logViewerTheme() const override;
    void setLogViewerTheme(KestruneLogViewerTheme theme) override;

    // WorkspaceSessionStateStoring
    std::optional<QString> lastRepositoryPath() const override;
    void setLastRepositoryPath(const std::optional<QString> &path) override;
    std::optional<QString> lastCreateProjectLocationPath() const override;
    void setLastCreateProjectLocationPath(const std::optional<QString> &path) override;
    QStringList openRepositoryPaths() const override;
    void setOpenRepositoryPaths(const QStringList &paths) override;
    QSet<QString> collapsedRepositoryIDs() const override;
    void setCollapsedRepositoryIDs(const QSet<QString> &identifiers) override;
    std::optional<QString> lastSelectedWorktreeID() const override;
    void setLastSelectedWorktreeID(const std::optional<QString> &worktreeID) override;
    std::optional<QString> lastSelectedRepositoryID() const override;
    void setLastSelectedRepositoryID(const std::optional<QString> &repositoryID) override;
    std::optional<QString> lastSelectedWorktreeID(const QString &repositoryID) const override;
    void setLastSelectedWorktreeID(const std::optional<QString> &worktreeID,
                                   const QString &repositoryID) override;

    // ReleaseAppSelectionStoring
    std::optional<QString> selectedReleaseApp(const QString &repositoryPath) const override;
    void setSelectedReleaseApp(const std::optional<QString> &app,
                               const QString &repositoryPath) override;

    // ProjectConfigurationStoring
    bool hasConfiguredWorktree(const QString &worktreePath) const override;
    void markWorktreeConfigured(const QString &worktreePath) override;
    void clearWorktreeConfigured(const QString &worktreePath) override;
    std::optional<LastProjectSelection>
    lastProjectSelection(const QString &repositoryID) const override;
    void setLastProjectSelection(const std::optional<LastProjectSelection> &selection,
                                 const QString &repositoryID) override;
    bool shouldAskForProjectConfiguration(const QString &repositoryID) const override;
    void setShouldAskForProjectConfiguration(bool ask, const QString &repositoryID) override;
    bool showsAppStoreStatus(const QString &repositoryID) const override;
    void setShowsAppStoreStatus(bool shows, const QString &repositoryID) override;
    bool isSidebarSectionVisible(const QString &section,
                                 const QString &repositoryID) const override;
    void setSidebarSectionVisible(bool visible, const QString &section,
                                  const QString &repositoryID) override;
    bool isSidebarSectionCollapsed(const QString &section,
                                   const QString &repositoryID) const override;
    void setSidebarSectionCollapsed(bool collapsed, const QString &section,
                                    const QString &repositoryID) override;
    std::optional<QString> schemeConfiguration(const QString &key) const override;
    void setSchemeConfiguration(const std::optional<QString> &configuration,
                                const QString &key) override;

    // ExternalToolPreferencesStoring
    std::optional<QString> defaultEditor() const override;
    void setDefaultEditor(const std::optional<QString> &editor) override;
    std::optional<QString> defaultTerminal() const override;
    void setDefaultTerminal(const std::optional<QString> &terminal) override;

private:
    // "kestrune." followed by the member name: the key of that preference in the suite.
    static QString key(QStringView member);
    static QStringList sortedByCodePoint(QStringList texts);
    static void migrateLegacySuites(DefaultsSuite &defaults, const QString &suiteName);
    static void seedSuccessfulBuildCount(DefaultsSuite &defaults);

    void notify();
    // The common write rules; each sends the change signal first.
    void setOptionalText(const QString &key, const std::optional<QString> &value);
    void setFlag(const QString &key, bool value);
    void setRawText(const QString &key, const QString &value);
    // Writes the texts as a list in code-point order; sends nothing.
    void writeSortedTexts(const QString &key, const QSet<QString> &texts);
    // Write a map, or a set in code-point order, under `key`, or remove the key when it is empty.
    void storeMap(const QString &key, const QMap<QString, QString> &map);
    void storeSet(const QString &key, const QSet<QString> &set);
    // A dictionary of texts or a list of texts; empty when missing or of another shape.
    QMap<QString, QString> textMap(const QString &key) const;
    QSet<QString> textSet(const QString &key) const;
    // Applies `change` to the stored map or set. When it changes nothing, nothing is sent or
    // written; otherwise the change signal is sent and the change applied again to the then
    // current value under the lock, and the result stored.
    void updateTextMap(const QString &key,
                       const std::function<void(QMap<QString, QString> &)> &change);
    void updateTextSet(const QString &key, const std::function<void(QSet<QString> &)> &change);

    std::optional<QString> textMapEntry(const QString &mapKey, const QString &entryKey) const;
    // Sends the change signal and writes the map, even when nothing changed or it became empty.
    void setPlainWorktreeValue(const QString &mapKey, const std::optional<QString> &value,
                               const QString &worktreeID);
    std::optional<QByteArray> dataEntry(const QString &mapKey, const QString &repositoryID) const;
    void setDataEntry(const QString &mapKey, const std::optional<QByteArray> &data,
                      const QString &repositoryID);
    QMap<QString, QStringList> worktreeOrders() const;
    QMap<QString, QMap<QString, QString>> agentBranchFriendlyNameMaps() const;
    // Which stored set marks `section` of a repository hidden, and the member that marks it.
    static std::pair<QString, QString> hiddenSectionSetAndMember(const QString &section,
                                                                 const QString &repositoryID);

    // The caches, filled at first use; with m_mutex held.
    QMap<QString, QString> &projectNamesLocked() const;
    QMap<QString, QString> &activeSessionKindsLocked() const;
    QMap<QString, SessionSimulatorRecord> &sessionSimulatorsLocked() const;
    QSet<QString> &collapsedSidebarSectionsLocked() const;

    const std::shared_ptr<DefaultsSuite> m_defaults;
    const std::shared_ptr<DefaultsSuite> m_standardDefaults;
    SettingsChangePublisher m_changePublisher;
    mutable QMutex m_mutex;
    mutable std::optional<QMap<QString, SessionSimulatorRecord>>
        m_cachedSessionSimulatorsByWorktree;
    mutable std::optional<QMap<QString, QString>> m_cachedActiveSessionKinds;
    mutable std::optional<QMap<QString, QString>> m_cachedProjectNames;
    mutable std::optional<QSet<QString>> m_cachedCollapsedSidebarSections;
};

} // namespace kestrune
