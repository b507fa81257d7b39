#include "workspace/kestruneworkspacestore.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

namespace kestrune {

namespace {

using Candidates = QList<std::pair<QString, QString>>; // identifier, folder

QList<KestruneWorkspaceStore::ToolingResolution> resolveAll(const Candidates &candidates)
{
    QList<KestruneWorkspaceStore::ToolingResolution> resolutions;
    for (const auto &[id, folder] : candidates)
        resolutions.append(KestruneWorkspaceStore::resolveFolder(id, folder));
    return resolutions;
}

} // namespace

KestruneWorkspaceStore::ToolingResolution KestruneWorkspaceStore::resolveFolder(const QString &id,
                                                                                const QString &folder)
{
    const std::optional<QString> preferred = KestruneProjectTooling::detectPreferredProjectFile(folder);
    return {id, preferred, ProjectGenerator::detectManifest(folder, preferred)};
}

QList<std::pair<QString, QString>> KestruneWorkspaceStore::toolingCandidates(const QList<Worktree> &worktrees) const
{
    Candidates candidates;
    for (const Worktree &worktree : worktrees) {
        const QString id = worktreeID(worktree.path);
        if (!m_resolvedTooling.contains(id))
            candidates.append({id, worktree.path});
    }
    return candidates;
}

std::optional<KestruneLaunchReporting::TaskToken> KestruneWorkspaceStore::beginToolingLaunchTask()
{
    const std::shared_ptr<KestruneLaunchReporting> &reporter = m_deps.launchReporter;
    if (!reporter || !reporter->acceptsRootTasks())
        return std::nullopt;
    return reporter->beginTask(KestruneLaunchReporting::Stage::repositoryTooling, std::nullopt);
}

void KestruneWorkspaceStore::resolveProjectTooling(const QList<Worktree> &worktrees)
{
    if (!m_repositoryURL)
        return;
    Candidates candidates = toolingCandidates(worktrees);
    if (candidates.isEmpty())
        return;
    const QUuid token = QUuid::createUuid();
    m_toolingLoadToken = token;
    runBackgroundTooling(std::move(candidates), token, *m_repositoryURL, beginToolingLaunchTask());
}

QCoro::Task<void> KestruneWorkspaceStore::runBackgroundTooling(
    QList<std::pair<QString, QString>> candidates, QUuid token, QString repositoryPath,
    std::optional<KestruneLaunchReporting::TaskToken> launchTask)
{
    const QPointer<KestruneWorkspaceStore> self(this);
    const std::shared_ptr<KestruneLaunchReporting> reporter = m_deps.launchReporter;
    // Like any background load, it runs after its caller's turn of the event loop.
    const std::chrono::milliseconds nextTurn(0);
    co_await QCoro::sleepFor(nextTurn);
    QFuture<QList<ToolingResolution>> scanning = QtConcurrent::run(resolveAll, candidates);
    const QList<ToolingResolution> resolutions = co_await scanning;
    const bool current = self && m_toolingLoadToken == token && m_repositoryURL == repositoryPath;
    if (current)
        applyToolingResolutions(resolutions);
    if (launchTask)
        reporter->finishTask(*launchTask, current ? KestruneLaunchReporting::TaskOutcome::succeeded
                                                  : KestruneLaunchReporting::TaskOutcome::cancelled);
}

QCoro::Task<void> KestruneWorkspaceStore::resolveProjectToolingBeforePublishingWorktrees(QList<Worktree> worktrees)
{
    const Candidates candidates = toolingCandidates(worktrees);
    if (candidates.isEmpty())
        co_return;
    const std::optional<KestruneLaunchReporting::TaskToken> launchTask = beginToolingLaunchTask();
    const std::shared_ptr<KestruneLaunchReporting> reporter = m_deps.launchReporter;
    const QPointer<KestruneWorkspaceStore> self(this);
    QFuture<QList<ToolingResolution>> scanning = QtConcurrent::run(resolveAll, candidates);
    const QList<ToolingResolution> resolutions = co_await scanning;
    if (!self) {
        if (launchTask)
            reporter->finishTask(*launchTask, KestruneLaunchReporting::TaskOutcome::cancelled);
        co_return;
    }
    for (const ToolingResolution &resolution : resolutions) {
        markToolingResolved(resolution);
        if (resolution.preferredProjectFileURL)
            m_preferredProjectFiles.insert(resolution.id, *resolution.preferredProjectFileURL);
        else
            m_preferredProjectFiles.remove(resolution.id);
        if (resolution.generatorManifest)
            m_generatorManifests.insert(resolution.id, *resolution.generatorManifest);
        else
            m_generatorManifests.remove(resolution.id);
    }
    if (launchTask)
        reporter->finishTask(*launchTask, KestruneLaunchReporting::TaskOutcome::succeeded);
}

QCoro::Task<void> KestruneWorkspaceStore::refreshProjectTooling(QString id, bool fresh)
{
    const auto item = std::ranges::find(m_worktrees, id, &WorktreeItem::id);
    if (item == m_worktrees.end())
        co_return;
    ToolingScan scan;
    if (const auto running = m_projectToolingScans.constFind(id);
        !fresh && running != m_projectToolingScans.constEnd()) {
        scan = *running;
    } else {
        scan = {++m_projectToolingScanGeneration,
                QtConcurrent::run(QThreadPool::globalInstance(), &KestruneWorkspaceStore::resolveFolder,
                                  id, item->path)};
        m_projectToolingScans.insert(id, scan);
    }
    const QPointer<KestruneWorkspaceStore> self(this);
    while (true) {
        const ToolingResolution resolution = co_await scan.task;
        if (!self)
            co_return;
        const auto entry = m_projectToolingScans.constFind(id);
        if (entry == m_projectToolingScans.constEnd())
            co_return;
        if (entry->generation != scan.generation) {
            scan = *entry; // a fresher scan replaced this one
            continue;
        }
        m_projectToolingScans.erase(entry);
        applyToolingResolutions({resolution});
        co_return;
    }
}

void KestruneWorkspaceStore::applyToolingResolutions(const QList<ToolingResolution> &resolutions)
{
    QSet<QString> changedIDs;
    for (const ToolingResolution &resolution : resolutions) {
        markToolingResolved(resolution);
        if (!resolution.preferredProjectFileURL) {
            if (m_preferredProjectFiles.remove(resolution.id))
                changedIDs.insert(resolution.id);
        } else {
            const auto stored = m_preferredProjectFiles.constFind(resolution.id);
            if (stored == m_preferredProjectFiles.constEnd() || *stored != *resolution.preferredProjectFileURL)
                changedIDs.insert(resolution.id);
            m_preferredProjectFiles.insert(resolution.id, *resolution.preferredProjectFileURL);
        }
        if (!resolution.generatorManifest) {
            if (m_generatorManifests.remove(resolution.id))
                changedIDs.insert(resolution.id);
        } else {
            const auto stored = m_generatorManifests.constFind(resolution.id);
            if (stored == m_generatorManifests.constEnd() || *stored != *resolution.generatorManifest)
                changedIDs.insert(resolution.id);
            m_generatorManifests.insert(resolution.id, *resolution.generatorManifest);
        }
    }
    if (changedIDs.isEmpty())
        return;
    QList<WorktreeItem> updated = m_worktrees;
    for (WorktreeItem &item : updated) {
        if (!changedIDs.contains(item.id))
            continue;
        const std::optional<QString> project =
            m_preferredProjectFiles.contains(item.id) ? std::optional(m_preferredProjectFiles.value(item.id))
                                                      : std::nullopt;
        const std::optional<ProjectGenerator::Manifest> manifest =
            m_generatorManifests.contains(item.id) ? std::optional(m_generatorManifests.value(item.id))
                                                   : std::nullopt;
        item.preferredProjectFileURL = project;
        item.supportsProjectTools = project.has_value();
        item.generatorManifest = manifest;
    }
    setWorktrees(updated);
}

void KestruneWorkspaceStore::markToolingResolved(const ToolingResolution &resolution)
{
    if (resolution.foundTooling())
        m_resolvedTooling.insert(resolution.id);
    else
        m_resolvedTooling.remove(resolution.id);
}

void KestruneWorkspaceStore::resetToolingState()
{
    m_toolingLoadToken = QUuid::createUuid();
    m_preferredProjectFiles.clear();
    m_generatorManifests.clear();
    m_resolvedTooling.clear();
}

} // namespace kestrune
