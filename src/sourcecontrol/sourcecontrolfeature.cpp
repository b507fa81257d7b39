#include "sourcecontrol/sourcecontrolfeature.h"

#include "core/kestrunelogger.h"
#include "core/userpathredaction.h"
#include "sourcecontrol/forge.h"

#include <QPointer>
#include <QRegularExpression>

namespace kestrune {

namespace {

// Writes `value` under `key` and signals, only when the stored entry differs.
template<typename Map, typename Value, typename Signal>
void writeIfChanged(SourceControlFeature *feature, Map &map, const QString &key,
                    const Value &value, Signal changed)
{
    const auto stored = map.constFind(key);
    if (stored != map.constEnd() && *stored == value)
        return;
    map.insert(key, value);
    Q_EMIT (feature->*changed)();
}

template<typename Map, typename Signal>
void removeIfPresent(SourceControlFeature *feature, Map &map, const QString &key, Signal changed)
{
    if (!map.contains(key))
        return;
    map.remove(key);
    Q_EMIT (feature->*changed)();
}

} // namespace

SourceControlFeature::SourceControlFeature(std::shared_ptr<GitHubPullRequestService> pullRequests,
                                           std::shared_ptr<GitRemoteURLReplacing> remoteURLReplacer,
                                           std::shared_ptr<GitRefreshCoordinator> refreshCoordinator,
                                           QObject *parent)
    : QObject(parent),
      m_pullRequests(std::move(pullRequests)),
      m_remoteURLReplacer(std::move(remoteURLReplacer)),
      m_coordinator(refreshCoordinator ? std::move(refreshCoordinator)
                                       : std::make_shared<GitRefreshCoordinator>()),
      m_now([] { return QDateTime::currentDateTimeUtc(); })
{
}

SourceControlFeature::~SourceControlFeature()
{
    cancelAllTasks();
}

QCoro::Task<GitRefreshResult> SourceControlFeature::applyGitRefresh(GitWorktreeTarget target,
                                                                    bool fetch, bool requireFetch,
                                                                    bool force,
                                                                    std::stop_token cancellation)
{
    const QPointer<SourceControlFeature> self(this);
    const std::shared_ptr<GitRefreshCoordinator> coordinator = m_coordinator;
    GitRefreshResult result =
        co_await coordinator->refresh(target.worktreePath, fetch, requireFetch, target.gitService);
    if (!self || cancellation.stop_requested())
        co_return result;
    const QString &id = target.worktreeID;
    if (result.fetchErrorDescription)
        KestruneLogger::git().notice(QStringLiteral("gitRefresh fetch error worktree=")
                                     + redactingUserPath(id) + QStringLiteral(" error=")
                                     + redactingUserPath(*result.fetchErrorDescription));
    if (result.fetchRemoteFailure)
        recordRemoteFailure(*result.fetchRemoteFailure, id);
    else if (!result.fetchErrorDescription && fetch)
        clearRemoteRecovery(id);
    if (result.snapshot)
        co_await applySnapshot(*result.snapshot, id, force);
    co_return result;
}

void SourceControlFeature::applyPlainState(const GitRefreshSnapshot &snapshot, const QString &id)
{
    writeIfChanged(this, m_changes, id, snapshot.summary, &SourceControlFeature::changesByWorktreeChanged);
    writeIfChanged(this, m_aheadBehind, id, snapshot.aheadBehind,
                   &SourceControlFeature::aheadBehindByWorktreeChanged);
    writeIfChanged(this, m_localCommits, id, snapshot.localCommits,
                   &SourceControlFeature::localCommitsByWorktreeChanged);
    writeIfChanged(this, m_remoteCommits, id, snapshot.remoteCommits,
                   &SourceControlFeature::remoteCommitsByWorktreeChanged);
    writeIfChanged(this, m_hasRemotes, id, snapshot.hasRemotes,
                   &SourceControlFeature::hasRemotesByWorktreeChanged);
    if (snapshot.remoteWebURL)
        writeIfChanged(this, m_remoteWebURLs, id, *snapshot.remoteWebURL,
                       &SourceControlFeature::remoteWebURLByWorktreeChanged);
    else
        removeIfPresent(this, m_remoteWebURLs, id, &SourceControlFeature::remoteWebURLByWorktreeChanged);
    writeIfChanged(this, m_branchHasPullRequestChanges, id, snapshot.hasPullRequestChanges,
                   &SourceControlFeature::branchHasPullRequestChangesByWorktreeChanged);
}

QCoro::Task<void> SourceControlFeature::applySnapshot(GitRefreshSnapshot snapshot, QString id,
                                                      bool force)
{
    applyPlainState(snapshot, id);

    const bool isPullRequestBranch = snapshot.hasRemotes && !snapshot.headBranch.isEmpty()
                                     && snapshot.headBranch != snapshot.defaultBranch;
    const std::optional<QString> lookupCommit =
        snapshot.upstreamCommitSHA ? snapshot.upstreamCommitSHA : snapshot.headCommitSHA;
    const QDateTime now = m_now();
    const bool eligible = isPullRequestBranch && snapshot.remoteWebURL
                          && Forge::isGitHub(*snapshot.remoteWebURL) && lookupCommit;
    const std::optional<GitPullRequestLifecycleLookupCache> cache =
        m_lookupCache.contains(id) ? std::optional(m_lookupCache.value(id)) : std::nullopt;
    const bool lookupDue =
        eligible
        && (force || m_optimistic.contains(id) || !cache
            || !cache->matches(*snapshot.remoteWebURL, snapshot.headBranch, *lookupCommit)
            || !cache->isCurrent(now));
    const bool staleCache =
        !snapshot.remoteWebURL || !cache
        || !cache->matches(*snapshot.remoteWebURL, snapshot.headBranch, lookupCommit.value_or(QString()));

    if (!lookupDue) {
        setPullRequestLifecycleLookupInProgress(false, id);
        if (eligible)
            co_return;
        m_lookupCache.remove(id);
        applyMissingLifecycle(id, isPullRequestBranch, staleCache);
        co_return;
    }

    setPullRequestLifecycleLookupInProgress(true, id);
    const QPointer<SourceControlFeature> self(this);
    const std::shared_ptr<GitHubPullRequestService> service = m_pullRequests;
    const GitPullRequestLifecycleLookupResult found = co_await service->pullRequestLifecycle(
        *snapshot.remoteWebURL, snapshot.headBranch, *lookupCommit);
    if (!self)
        co_return;
    setPullRequestLifecycleLookupInProgress(false, id);
    if (found.kind == GitPullRequestLifecycleLookupResult::Kind::unavailable)
        co_return;
    m_lookupCache.insert(id, {*snapshot.remoteWebURL, snapshot.headBranch, *lookupCommit, now});
    if (const std::optional<GitPullRequestLifecycle> lifecycle = found.lifecycle())
        applyLookedUpLifecycle(id, *lifecycle);
    else
        applyMissingLifecycle(id, isPullRequestBranch, staleCache);
}

void SourceControlFeature::applyMissingLifecycle(const QString &id, bool isPullRequestBranch,
                                                 bool staleCache)
{
    const auto current = m_pullRequestLifecycles.constFind(id);
    if (current == m_pullRequestLifecycles.constEnd())
        return;
    if (isPullRequestBranch) {
        const GitPullRequestDisplayState state = current->pullRequest.displayState;
        const bool settled = state == GitPullRequestDisplayState::merged
                             || state == GitPullRequestDisplayState::closed;
        // A created pull request the host does not list yet, a settled one, or an open one
        // whose lookup answered for the branch, commit and address it was found for.
        if (m_optimistic.contains(id) || settled || !staleCache)
            return;
    }
    m_pullRequestLifecycles.remove(id);
    Q_EMIT pullRequestLifecycleByWorktreeChanged();
    m_optimistic.remove(id);
    removeIfPresent(this, m_babysitDebugStates, id,
                    &SourceControlFeature::babysitDebugStateByWorktreeChanged);
}

void SourceControlFeature::applyLookedUpLifecycle(const QString &id,
                                                  const GitPullRequestLifecycle &lifecycle)
{
    const auto current = m_pullRequestLifecycles.constFind(id);
    if (current != m_pullRequestLifecycles.constEnd()) {
        const auto settled = [](GitPullRequestDisplayState state) {
            return state == GitPullRequestDisplayState::merged
                   || state == GitPullRequestDisplayState::closed;
        };
        // The host may still list a merged pull request as open for a while.
        if (settled(current->pullRequest.displayState)
            && !settled(lifecycle.pullRequest.displayState)
            && current->pullRequest.number == lifecycle.pullRequest.number
            && current->pullRequest.url == lifecycle.pullRequest.url)
            return;
    }
    writeIfChanged(this, m_pullRequestLifecycles, id, lifecycle,
                   &SourceControlFeature::pullRequestLifecycleByWorktreeChanged);
    m_optimistic.remove(id);
}

void SourceControlFeature::setPullRequestLifecycleLookupInProgress(bool inProgress, const QString &id)
{
    if (m_lookupsInProgress.contains(id) == inProgress)
        return;
    if (inProgress)
        m_lookupsInProgress.insert(id);
    else
        m_lookupsInProgress.remove(id);
    Q_EMIT pullRequestLifecycleLookupInProgressWorktreeIDsChanged();
}

void SourceControlFeature::recordRemoteFailure(const GitRemoteFailure &failure, const QString &id)
{
    if (failure.recoveryTarget)
        writeIfChanged(this, m_pendingRecoveries, id, *failure.recoveryTarget,
                       &SourceControlFeature::pendingRemoteRecoveryByWorktreeChanged);
    else
        removeIfPresent(this, m_pendingRecoveries, id,
                        &SourceControlFeature::pendingRemoteRecoveryByWorktreeChanged);
}

void SourceControlFeature::clearRemoteRecovery(const QString &id)
{
    removeIfPresent(this, m_pendingRecoveries, id,
                    &SourceControlFeature::pendingRemoteRecoveryByWorktreeChanged);
}

QSet<QString> SourceControlFeature::trackedWorktreeIDs() const
{
    QSet<QString> ids;
    const auto add = [&ids](const auto &map) {
        for (auto it = map.keyBegin(); it != map.keyEnd(); ++it)
            ids.insert(*it);
    };
    add(m_changes);
    add(m_aheadBehind);
    add(m_localCommits);
    add(m_remoteCommits);
    add(m_remoteWebURLs);
    add(m_hasRemotes);
    return ids;
}

void SourceControlFeature::clearState(const QString &id)
{
    m_changes.remove(id);
    Q_EMIT changesByWorktreeChanged();
    m_aheadBehind.remove(id);
    Q_EMIT aheadBehindByWorktreeChanged();
    m_localCommits.remove(id);
    Q_EMIT localCommitsByWorktreeChanged();
    m_remoteCommits.remove(id);
    Q_EMIT remoteCommitsByWorktreeChanged();
    m_remoteWebURLs.remove(id);
    Q_EMIT remoteWebURLByWorktreeChanged();
    m_hasRemotes.remove(id);
    Q_EMIT hasRemotesByWorktreeChanged();
    m_pendingRecoveries.remove(id);
    Q_EMIT pendingRemoteRecoveryByWorktreeChanged();
}

void SourceControlFeature::cancelAllTasks()
{
    const auto stop = [](std::optional<std::stop_source> &slot) {
        if (slot)
            slot->request_stop();
        slot.reset();
    };
    const auto stopAll = [](QHash<QString, std::stop_source> &tasks) {
        for (std::stop_source &source : tasks)
            source.request_stop();
        tasks.clear();
    };
    stop(m_taskSlots.changesPollingTask);
    stopAll(m_taskSlots.discardTasksByWorktree);
    m_taskSlots.discardRequestIDsByWorktree.clear();
    stop(m_taskSlots.babysitMonitorTask);
    stopAll(m_taskSlots.openWorktreeRefreshTasks);
    stop(m_taskSlots.pullRequestDiscoveryTask);
    stop(m_taskSlots.pendingScheduledFetchTask);
}

void SourceControlFeature::cacheCreatedPullRequest(const QString &id, const QUrl &url,
                                                   const QString &title, bool draft)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString last = url.path().section(u'/', -1);
    bool isNumber = false;
    const qint64 number = decimal.match(last).hasMatch() ? last.toLongLong(&isNumber) : 0;
    if (!isNumber)
        return;
    m_optimistic.insert(id);
    m_pullRequestLifecycles.insert(
        id, {GitOpenPullRequest::make(number, title, url, draft),
             GitPullRequestBranchAvailability::exists});
    Q_EMIT pullRequestLifecycleByWorktreeChanged();
}

void SourceControlFeature::recordBabysitDebug(const QString &id, qint64 prNumber,
                                              const std::optional<QUrl> &remoteWebURL,
                                              const std::optional<PullRequestHealth> &health,
                                              const QString &lastAction,
                                              const QString &lastDispatch,
                                              const std::optional<QString> &error)
{
    std::optional<QString> pinged;
    if (const auto ping = m_pingStates.constFind(id); ping != m_pingStates.constEnd())
        pinged = ping->headSHA;
    m_babysitDebugStates.insert(id, {id, prNumber, remoteWebURL, health, lastAction, lastDispatch,
                                     m_now(), error, pinged, false});
    Q_EMIT babysitDebugStateByWorktreeChanged();
}

void SourceControlFeature::pruneBabysitDebugState(const QSet<QString> &keeping)
{
    m_babysitDebugStates.removeIf([&keeping](const auto &entry) {
        return !keeping.contains(entry.key());
    });
    Q_EMIT babysitDebugStateByWorktreeChanged();
}

void SourceControlFeature::setOpeningPullRequestWorktreeIDs(const QSet<QString> &ids)
{
    if (ids == m_openingPullRequests)
        return;
    m_openingPullRequests = ids;
    Q_EMIT openingPullRequestWorktreeIDsChanged();
}

void SourceControlFeature::setBabysitPausedWorktreeIDs(const QSet<QString> &ids)
{
    if (ids == m_babysitPaused)
        return;
    m_babysitPaused = ids;
    Q_EMIT babysitPausedWorktreeIDsChanged();
}

void SourceControlFeature::setBabysitPingState(const QString &id,
                                               const std::optional<BabysitPingState> &state)
{
    if (state)
        m_pingStates.insert(id, *state);
    else
        m_pingStates.remove(id);
}

void SourceControlFeature::setPullRequests(std::shared_ptr<GitHubPullRequestService> service)
{
    m_pullRequests = std::move(service);
}

} // namespace kestrune
