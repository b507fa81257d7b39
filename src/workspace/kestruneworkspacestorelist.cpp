#include "workspace/kestruneworkspacestore.h"

#include "core/kestrunelogger.h"
#include "core/userpathredaction.h"
#include "git/agentworktreelayout.h"

#include <QCollator>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace kestrune {

namespace {

using Request = KestruneWorktreeSelectionResolver::Request;

QString noRepositoryBranch()
{
    return QStringLiteral("No Git repository");
}

QCoro::Task<GitResult<void>> listInto(std::shared_ptr<GitWorktreeLifecycle> lifecycle,
                                      QString repository, std::shared_ptr<QList<Worktree>> listed,
                                      std::stop_token cancellation)
{
    GitResult<QList<Worktree>> result = co_await lifecycle->listWorktrees(repository, cancellation);
    if (!result)
        co_return std::unexpected(result.error());
    *listed = std::move(*result);
    co_return GitResult<void>();
}

} // namespace

KestruneWorkspaceStore::Listing KestruneWorkspaceStore::listingWithoutWorkers(QList<Worktree> listed)
{
    Listing result;
    listed.removeIf([](const Worktree &w) { return AgentWorktreeLayout::isManagedWorkerWorktree(w.path); });
    for (const Worktree &worktree : std::as_const(listed)) {
        const QString id = worktreeID(worktree.path);
        result.ids.insert(id);
        result.branches.insert(worktree.branch);
        if (const std::optional<QDateTime> date = worktreeCreationDate(worktree.path))
            result.dates.insert(id, *date);
    }
    result.kept = std::move(listed);
    return result;
}

std::optional<QDateTime> KestruneWorkspaceStore::worktreeCreationDate(const QString &folder)
{
    const QDateTime born = QFileInfo(folder).birthTime();
    if (!born.isValid())
        return std::nullopt;
    return born.toUTC();
}

QStringList KestruneWorkspaceStore::persistedWorktreeOrder() const
{
    const std::optional<QString> repository = repositoryID();
    if (!repository)
        return {};
    return m_deps.settings.naming->worktreeOrder(*repository);
}

bool KestruneWorkspaceStore::worktreeSortPrecedes(const WorktreeItem &a, const WorktreeItem &b,
                                                  const QHash<QString, QDateTime> &dates,
                                                  const QStringList &order) const
{
    if (a.id == b.id)
        return false;
    if (a.isMain != b.isMain)
        return a.isMain;
    const qsizetype positionA = order.indexOf(a.id);
    const qsizetype positionB = order.indexOf(b.id);
    if (positionA >= 0 && positionB >= 0 && positionA != positionB)
        return positionA < positionB;
    if ((positionA >= 0) != (positionB >= 0))
        return positionA >= 0;
    const auto dateA = dates.constFind(a.id);
    const auto dateB = dates.constFind(b.id);
    const bool hasA = dateA != dates.constEnd();
    const bool hasB = dateB != dates.constEnd();
    if (hasA && hasB && *dateA != *dateB)
        return *dateA < *dateB;
    if (hasA != hasB)
        return hasA;
    QCollator finderOrder;
    finderOrder.setNumericMode(true);
    return finderOrder.compare(a.id, b.id) < 0;
}

QList<WorktreeItem> KestruneWorkspaceStore::makeWorktreeItems(const QList<Worktree> &worktrees,
                                                              const QString &repositoryPath,
                                                              const QHash<QString, QDateTime> &dates) const
{
    QList<WorktreeItem> items;
    for (const Worktree &worktree : worktrees) {
        const QString id = worktreeID(worktree.path);
        std::optional<QString> name = m_deps.settings.naming->displayName(id);
        if (!name)
            name = m_deps.settings.naming->agentBranchFriendlyName(worktree.branch, repositoryPath);
        const std::optional<QString> project =
            m_preferredProjectFiles.contains(id) ? std::optional(m_preferredProjectFiles.value(id))
                                                 : std::nullopt;
        const std::optional<ProjectGenerator::Manifest> manifest =
            m_generatorManifests.contains(id) ? std::optional(m_generatorManifests.value(id))
                                              : std::nullopt;
        const std::optional<QDateTime> date =
            dates.contains(id) ? std::optional(dates.value(id)) : std::nullopt;
        items.append({id, worktree.path, worktree.branch, worktree.isMain, name, project.has_value(),
                      project, manifest, true, date});
    }
    const QStringList order = persistedWorktreeOrder();
    std::ranges::stable_sort(items, [&](const WorktreeItem &a, const WorktreeItem &b) {
        return worktreeSortPrecedes(a, b, dates, order);
    });
    return items;
}

void KestruneWorkspaceStore::pruneToolingState(const QSet<QString> &ids)
{
    m_preferredProjectFiles.removeIf([&ids](const auto &entry) { return !ids.contains(entry.key()); });
    m_generatorManifests.removeIf([&ids](const auto &entry) { return !ids.contains(entry.key()); });
    m_resolvedTooling.intersect(ids);
}

void KestruneWorkspaceStore::failListing(const QString &message)
{
    showError(QStringLiteral("Session Error"), message);
    setWorktrees({});
    requestSelection(Request::clear());
    resetToolingState();
    m_lastBranchCheckAt.reset();
    setWorkspaceColor(KestruneWorkspacePalette::transparent());
    setProjectIcon(std::nullopt);
}

void KestruneWorkspaceStore::publishWorktrees(const QList<Worktree> &kept,
                                              const QHash<QString, QDateTime> &dates,
                                              std::optional<QString> selectingPath,
                                              bool fallbackToMainWhenNoneActive)
{
    const QList<WorktreeItem> items = makeWorktreeItems(kept, *repositoryID(), dates);
    if (items != m_worktrees) {
        setWorktrees(items);
        notifyPlansProjectKey();
    }
    checkWorktreeBranches(m_now());
    QList<KestruneWorktreeSelectionResolver::Candidate> candidates;
    for (const WorktreeItem &item : std::as_const(m_worktrees))
        candidates.append({item.id, item.isMain});
    requestSelection(KestruneWorktreeSelectionResolver::resolveSelection(
        selectingPath, selection(), candidates, fallbackToMainWhenNoneActive));
}

QCoro::Task<void> KestruneWorkspaceStore::refreshWorktrees(std::optional<QString> selectingPath,
                                                           bool fallbackToMainWhenNoneActive,
                                                           bool publishBeforeTooling)
{
    if (!m_repositoryURL) {
        setWorktrees({});
        setIsGitRepository(true);
        resetToolingState();
        m_lastBranchCheckAt.reset();
        setProjectIcon(std::nullopt);
        co_return;
    }
    if (!m_isGitRepository) {
        co_await refreshPlainFolder(std::move(selectingPath), fallbackToMainWhenNoneActive);
        co_return;
    }
    const QPointer<KestruneWorkspaceStore> self(this);
    const QString repository = *m_repositoryURL;
    const std::shared_ptr<GitWorktreeLifecycle> worktrees = m_git.worktrees;
    const GitResult<QList<Worktree>> listed = co_await worktrees->listWorktrees(repository);
    if (!self || m_repositoryURL != repository)
        co_return;
    if (!listed) {
        const GitError *gitError = listed.error().gitError();
        if (gitError && gitError->kind == GitError::Kind::notAGitRepository) {
            setIsGitRepository(false);
            co_await refreshWorktrees(std::move(selectingPath), fallbackToMainWhenNoneActive,
                                      publishBeforeTooling);
            co_return;
        }
        failListing(listed.error().message());
        co_return;
    }
    const Listing listing = listingWithoutWorkers(*listed);
    const QList<Worktree> &kept = listing.kept;
    const QHash<QString, QDateTime> &dates = listing.dates;
    pruneToolingState(listing.ids);
    setAllWorktreeBranches(listing.branches);
    if (publishBeforeTooling) {
        publishWorktrees(kept, dates, std::move(selectingPath), fallbackToMainWhenNoneActive);
        resolveProjectTooling(kept);
        co_return;
    }
    co_await resolveProjectToolingBeforePublishingWorktrees(kept);
    if (!self || m_repositoryURL != repository)
        co_return;
    publishWorktrees(kept, dates, std::move(selectingPath), fallbackToMainWhenNoneActive);
}

QCoro::Task<void> KestruneWorkspaceStore::refreshPlainFolder(std::optional<QString> selectingPath,
                                                             bool fallbackToMainWhenNoneActive)
{
    const QString id = *repositoryID();
    const std::optional<QString> project =
        m_preferredProjectFiles.contains(id) ? std::optional(m_preferredProjectFiles.value(id))
                                             : std::nullopt;
    const std::optional<ProjectGenerator::Manifest> manifest =
        m_generatorManifests.contains(id) ? std::optional(m_generatorManifests.value(id))
                                          : std::nullopt;
    const WorktreeItem item{id, *m_repositoryURL, noRepositoryBranch(), true,
                            m_deps.settings.naming->displayName(id), project.has_value(), project,
                            manifest, false, worktreeCreationDate(*m_repositoryURL)};
    const bool replaced = m_worktrees != QList<WorktreeItem>{item};
    setWorktrees({item});
    if (!m_allWorktreeBranches.isEmpty()) {
        setAllWorktreeBranches({});
        notifyPlansProjectKey();
    } else if (replaced) {
        notifyPlansProjectKey();
    }
    resolveProjectTooling({Worktree{*m_repositoryURL, noRepositoryBranch(), true}});
    requestSelection(KestruneWorktreeSelectionResolver::resolveSelection(
        selectingPath, selection(), {{id, true}}, fallbackToMainWhenNoneActive));
    co_return;
}

QCoro::Task<void> KestruneWorkspaceStore::refreshWorktreesIfChanged()
{
    if (!m_isGitRepository || !m_repositoryURL)
        co_return;
    const QString repository = *m_repositoryURL;
    const QPointer<KestruneWorkspaceStore> self(this);
    auto listed = std::make_shared<QList<Worktree>>();
    const std::shared_ptr<GitWorktreeLifecycle> lifecycle = m_git.worktrees;
    GitRefreshCoordinator::Operation list = [lifecycle, repository, listed](std::stop_token stop) {
        return listInto(lifecycle, repository, listed, std::move(stop));
    };
    const QString label = QStringLiteral("worktreeList");
    const GitResult<void> outcome = co_await runCoordinated(label, std::move(list));
    if (!self)
        co_return;
    if (!outcome) {
        KestruneLogger::git().info(QStringLiteral("worktreeList periodic refresh failed path=")
                                   + redactingUserPath(worktreeID(repository)) + QStringLiteral(": ")
                                   + redactingUserPath(outcome.error().message()));
        co_return;
    }
    if (m_repositoryURL == repository && m_isGitRepository)
        applyPeriodicListing(*listed);
}

void KestruneWorkspaceStore::applyPeriodicListing(const QList<Worktree> &listed)
{
    const Listing listing = listingWithoutWorkers(listed);
    const QList<Worktree> &kept = listing.kept;
    const QHash<QString, QDateTime> &dates = listing.dates;
    const QList<WorktreeItem> items = makeWorktreeItems(kept, *repositoryID(), dates);
    if (items == m_worktrees && listing.branches == m_allWorktreeBranches)
        return;
    pruneToolingState(listing.ids);
    setAllWorktreeBranches(listing.branches);
    setWorktrees(items);
    notifyPlansProjectKey();
    checkWorktreeBranches(m_now());
    const std::optional<QString> current = selection();
    const bool stillListed = current && std::ranges::any_of(m_worktrees, [&](const WorktreeItem &item) {
                                 return item.id == *current;
                             });
    requestSelection(stillListed ? Request::select(*current) : Request::clear());
}

QCoro::Task<void> KestruneWorkspaceStore::openRepository(QString url, bool isGitRepository,
                                                         bool publishBeforeTooling)
{
    const std::shared_ptr<KestruneLaunchReporting> reporter = m_deps.launchReporter;
    std::optional<KestruneLaunchReporting::TaskToken> launchTask;
    if (reporter && reporter->acceptsRootTasks())
        launchTask = reporter->beginTask(KestruneLaunchReporting::Stage::repositoryWorktrees, std::nullopt);
    if (m_repositoryURL != url) {
        m_repositoryURL = url;
        Q_EMIT repositoryURLChanged();
        Q_EMIT changed();
    }
    setIsGitRepository(isGitRepository);
    m_lastBranchCheckAt.reset();
    setWorkspaceColor(m_deps.palette.color(url));
    resetToolingState();
    loadProjectIcon();
    loadDetectedProjectName();
    const QPointer<KestruneWorkspaceStore> self(this);
    std::optional<QString> noSelection;
    co_await refreshWorktrees(std::move(noSelection), false, publishBeforeTooling);
    if (launchTask)
        reporter->finishTask(*launchTask, self ? KestruneLaunchReporting::TaskOutcome::succeeded
                                               : KestruneLaunchReporting::TaskOutcome::cancelled);
}

void KestruneWorkspaceStore::selectionDidChange()
{
    checkWorktreeBranches(m_now());
    const std::optional<QString> selected = selection();
    if (selected)
        refreshProjectTooling(*selected, false);
}

bool KestruneWorkspaceStore::isHiddenFromSidebar(const WorktreeItem &item)
{
    // The worker checkouts of loops: "loop-<id>/<run>", any letter case.
    const QString branch = item.branch.toLower();
    const qsizetype slash = branch.indexOf(u'/');
    return !item.isMain && branch.startsWith(u"loop-") && slash > 5 && slash < branch.size() - 1;
}

QList<WorktreeItem> KestruneWorkspaceStore::sidebarWorktrees() const
{
    QList<WorktreeItem> visible;
    for (const WorktreeItem &item : m_worktrees)
        if (!isHiddenFromSidebar(item))
            visible.append(item);
    return visible;
}

} // namespace kestrune
