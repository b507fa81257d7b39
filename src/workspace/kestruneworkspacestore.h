#pragma once

#include "agent/runtime/agentavailabilitysnapshot.h"
#include "core/worktree.h"
#include "git/gitbranchref.h"
#include "workspace/agentpickuplist.h"
#include "workspace/kestruneprojecttooling.h"
#include "workspace/kestruneworkspacepalette.h"
#include "workspace/kestruneworktreeselectionresolver.h"
#include "workspace/workspaceservices.h"
#include "workspace/worktreeitem.h"
#include "workspace/worktreeprimaryagent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace kestrune {

// The window's selection, which the window owns, not the store.
struct SelectionOwnership
{
    // The selected worktree when the selection lies in that repository.
    std::function<std::optional<QString>(QString repositoryID)> selectedWorktreeID;
    std::function<void(QString repositoryID, KestruneWorktreeSelectionResolver::Request)> requestSelection;
};

// The store's callbacks to its host, supplied once at construction.
struct HostWiring
{
    SelectionOwnership selection;
    // The plans project key of the repository and the listed worktrees it names.
    std::function<void(QString key, QStringList worktreeIDs)> onPlansProjectKeyResolved;
};

// One repository open in a workspace window: its folder, whether it is a git repository, its
// worktrees (sessions) in display order and the per-worktree project tooling. Published state
// changes only when it differs, each with its signal.
//
// Lives on the GUI thread. Git runs in child processes and folder scans on the thread pool;
// their results come back to the GUI thread before anything is assigned, and a load that a newer
// one replaced (or whose repository changed) is dropped.
class KestruneWorkspaceStore final : public QObject
{
    Q_OBJECT

public:
    using IconLoader = std::function<std::optional<QImage>(const QString &folder)>;

    struct Dependencies
    {
        std::shared_ptr<KestruneLaunchReporting> launchReporter;
        WorkspaceSettings settings;
        std::function<AgentAvailabilitySnapshot()> agentAvailability;
        WorkspaceGitService gitService;
        std::shared_ptr<GitHubRepositoryService> gitHubRepositoryService;
        HostWiring host;
        KestruneErrorPresenter errorPresenter;
        KestruneWorkspacePalette palette = KestruneWorkspacePalette::defaultPalette();
        // Without one, operations run at once.
        CoordinatedRemoteOperationRunner runCoordinatedRemoteOperation;
        // The project's app icon; without one there is none.
        IconLoader iconLoader;
    };

    struct ToolingResolution
    {
        QString id;
        std::optional<QString> preferredProjectFileURL;
        std::optional<ProjectGenerator::Manifest> generatorManifest;

        bool foundTooling() const { return preferredProjectFileURL || generatorManifest; }
        bool operator==(const ToolingResolution &) const = default;
    };

    // The least time between two main-branch checks.
    static constexpr qint64 branchCheckMinimumIntervalSeconds = 10;

    explicit KestruneWorkspaceStore(Dependencies dependencies, QObject *parent = nullptr);
    ~KestruneWorkspaceStore() override;

    const std::optional<QString> &repositoryURL() const { return m_repositoryURL; }
    bool isGitRepository() const { return m_isGitRepository; }
    const std::optional<QImage> &projectIcon() const { return m_projectIcon; }
    const std::optional<QString> &detectedProjectName() const { return m_detectedProjectName; }
    const QList<WorktreeItem> &worktrees() const { return m_worktrees; }
    const QSet<QString> &allWorktreeBranches() const { return m_allWorktreeBranches; }
    bool isCreatingWorktree() const { return m_isCreatingWorktree; }
    const QString &workspaceColor() const { return m_workspaceColor; }
    const std::optional<QString> &resolvedPlansProjectKey() const { return m_resolvedPlansProjectKey; }
    const QSet<QString> &resolvedProjectToolingWorktreeIDs() const { return m_resolvedTooling; }
    const WorkspaceGitService &gitService() const { return m_git; }

    // Selection, through the host.
    std::optional<QString> selection() const;
    void requestSelection(const KestruneWorktreeSelectionResolver::Request &request);
    void closeAllSessions(bool clearingSelection);
    void selectionDidChangeExternally();

    // Identity.
    std::optional<QString> repositoryName() const;
    std::optional<QString> customRepositoryName() const;
    void setCustomRepositoryName(const std::optional<QString> &name);
    void loadProjectIcon();
    void loadDetectedProjectName();
    void notifyPlansProjectKey();

    // The list.
    QCoro::Task<void> openRepository(QString url, bool isGitRepository, bool publishBeforeTooling);
    QCoro::Task<void> refreshWorktrees(std::optional<QString> selectingPath,
                                       bool fallbackToMainWhenNoneActive, bool publishBeforeTooling);
    QCoro::Task<void> refreshWorktreesIfChanged();
    void selectionDidChange();
    // The worktrees without the worker checkouts of loops ("loop-<id>/<run>").
    QList<WorktreeItem> sidebarWorktrees() const;
    static bool isHiddenFromSidebar(const WorktreeItem &item);
    void showError(const QString &title, const QString &message,
                   const std::optional<QString> &details = std::nullopt);

    // Branches.
    struct BranchData
    {
        QStringList branches;
        QString head;
    };
    QCoro::Task<BranchData> fetchBranchData(bool refreshRemote);
    // `head` is the default branch, which the list always contains.
    QCoro::Task<BranchData> fetchRemoteBranchData();
    void checkWorktreeBranches(const QDateTime &now);
    bool isCheckingBranches() const { return m_branchCheckRunning; }
    const std::optional<QDateTime> &lastBranchCheckAt() const { return m_lastBranchCheckAt; }
    static QString normalizeBranchName(const QString &text);

    // Session creation.
    QCoro::Task<std::optional<QString>>
    createWorktreeAwaitingResult(QString displayName, QString branchName, QString baseBranch,
                                 WorktreePrimaryAgent primaryAgent, bool selectCreated,
                                 bool checkoutExistingBranch);
    QCoro::Task<std::optional<QString>> createWorktree(QString displayName, QString branchName,
                                                       QString baseBranch,
                                                       WorktreePrimaryAgent primaryAgent,
                                                       bool selectCreated,
                                                       bool checkoutExistingBranch);
    QCoro::Task<QString> startFreshBranch(QString name);
    QCoro::Task<QString> resolvedDefaultBaseBranch();
    QCoro::Task<QList<AgentPickUpCandidate>> pickUpCandidates(bool refreshRemote);
    WorktreePrimaryAgent defaultPrimaryAgent() const;
    QCoro::Task<QString> agentWorktreeDestination(QString repositoryURL, QString folderName);
    static QString worktreeID(const QString &folder);

    // Project tooling.
    QCoro::Task<void> refreshProjectTooling(QString worktreeID, bool fresh);
    void resolveProjectTooling(const QList<Worktree> &worktrees);
    void applyToolingResolutions(const QList<ToolingResolution> &resolutions);
    void markToolingResolved(const ToolingResolution &resolution);
    void resetToolingState();
    static ToolingResolution resolveFolder(const QString &id, const QString &folder);

    // The clock of branch checks; tests set their own.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

Q_SIGNALS:
    void changed(); // any published property, or the repository name
    void repositoryURLChanged();
    void isGitRepositoryChanged();
    void projectIconChanged();
    void detectedProjectNameChanged();
    void worktreesChanged();
    void allWorktreeBranchesChanged();
    void isCreatingWorktreeChanged();
    void workspaceColorChanged();

private:
    std::optional<QString> repositoryID() const;
    QCoro::Task<GitResult<void>> runCoordinated(QString label, GitRefreshCoordinator::Operation operation);
    void setWorktrees(const QList<WorktreeItem> &worktrees);
    void setAllWorktreeBranches(const QSet<QString> &branches);
    void setIsGitRepository(bool isGitRepository);
    void setProjectIcon(const std::optional<QImage> &icon);
    void setWorkspaceColor(const QString &color);
    void setIsCreatingWorktree(bool creating);

    QList<WorktreeItem> makeWorktreeItems(const QList<Worktree> &worktrees,
                                          const QString &repositoryPath,
                                          const QHash<QString, QDateTime> &creationDates) const;
    bool worktreeSortPrecedes(const WorktreeItem &a, const WorktreeItem &b,
                              const QHash<QString, QDateTime> &creationDates,
                              const QStringList &order) const;
    QStringList persistedWorktreeOrder() const;
    static std::optional<QDateTime> worktreeCreationDate(const QString &folder);
    // A listing without the managed worker worktrees, with the ids, branches and creation
    // dates of what is left.
    struct Listing
    {
        QList<Worktree> kept;
        QSet<QString> ids;
        QSet<QString> branches;
        QHash<QString, QDateTime> dates;
    };
    static Listing listingWithoutWorkers(QList<Worktree> listed);
    void pruneToolingState(const QSet<QString> &ids);
    void publishWorktrees(const QList<Worktree> &kept, const QHash<QString, QDateTime> &dates,
                          std::optional<QString> selectingPath, bool fallbackToMainWhenNoneActive);
    QCoro::Task<void> refreshPlainFolder(std::optional<QString> selectingPath,
                                         bool fallbackToMainWhenNoneActive);
    void failListing(const QString &message);
    void applyPeriodicListing(const QList<Worktree> &listed);
    QCoro::Task<void> resolvePlansProjectKey(QString repositoryURL, QString repositoryPath,
                                             std::stop_token cancellation);
    QCoro::Task<void> runBranchCheck(QString repositoryURL);
    // Whether a coordinated fetch of the repository succeeded.
    QCoro::Task<bool> fetchRepository(QString label);
    void applyMainWorktreeBranch(const QString &head);
    QCoro::Task<void> runBackgroundTooling(QList<std::pair<QString, QString>> candidates,
                                           QUuid token, QString repositoryPath,
                                           std::optional<KestruneLaunchReporting::TaskToken> launchTask);
    QCoro::Task<void> resolveProjectToolingBeforePublishingWorktrees(QList<Worktree> worktrees);
    QList<std::pair<QString, QString>> toolingCandidates(const QList<Worktree> &worktrees) const;
    std::optional<KestruneLaunchReporting::TaskToken> beginToolingLaunchTask();
    QCoro::Task<std::optional<QStringList>> gitHubBranchNames(std::optional<QUrl> remoteWebURL);
    QCoro::Task<QStringList> gitHubBranchNames(QString repositoryURL);
    bool validateBranchNames(const QString &branchName, const QString &baseBranch,
                             bool checkoutExistingBranch);

    Dependencies m_deps;
    WorkspaceGitService m_git;
    std::function<QDateTime()> m_now;

    std::optional<QString> m_repositoryURL;
    bool m_isGitRepository = true;
    std::optional<QImage> m_projectIcon;
    std::optional<QString> m_detectedProjectName;
    QList<WorktreeItem> m_worktrees;
    QSet<QString> m_allWorktreeBranches;
    bool m_isCreatingWorktree = false;
    QString m_workspaceColor = KestruneWorkspacePalette::transparent();

    QUuid m_iconLoadToken = QUuid::createUuid();
    QUuid m_projectNameLoadToken = QUuid::createUuid();
    QUuid m_toolingLoadToken = QUuid::createUuid();
    QHash<QString, QString> m_preferredProjectFiles;
    QHash<QString, ProjectGenerator::Manifest> m_generatorManifests;
    struct ToolingScan
    {
        quint64 generation = 0;
        QFuture<ToolingResolution> task;
    };
    QHash<QString, ToolingScan> m_projectToolingScans;
    quint64 m_projectToolingScanGeneration = 0;
    QSet<QString> m_resolvedTooling;
    bool m_branchCheckRunning = false;
    std::optional<std::stop_source> m_plansProjectKeyTask;
    std::optional<QDateTime> m_lastBranchCheckAt;
    std::optional<QString> m_resolvedPlansOriginRepositoryPath;
    std::optional<QString> m_resolvedPlansProjectKey;
};

} // namespace kestrune
