#include "workspace/kestruneworkspacestore.h"

#include "sourcecontrol/forge.h"

#include <QPointer>

#include <algorithm>

namespace kestrune {

namespace {

QCoro::Task<GitResult<void>> fetchRemote(std::shared_ptr<GitRemoteSyncing> remote, QString repository,
                                         std::stop_token cancellation)
{
    co_return co_await remote->fetchRemote(repository, cancellation);
}

// Plain text order: by Unicode scalar values after canonical normalisation.
QStringList sortedPlainText(const QStringList &names)
{
    QList<std::pair<std::u32string, QString>> keyed;
    for (const QString &name : QSet<QString>(names.begin(), names.end())) {
        const QList<uint> scalars = name.normalized(QString::NormalizationForm_D).toUcs4();
        keyed.append({std::u32string(scalars.begin(), scalars.end()), name});
    }
    std::ranges::sort(keyed);
    QStringList sorted;
    for (const auto &[key, name] : keyed)
        sorted.append(name);
    return sorted;
}

QString mainBranch()
{
    return QStringLiteral("main");
}

} // namespace

QCoro::Task<std::optional<QStringList>>
KestruneWorkspaceStore::gitHubBranchNames(std::optional<QUrl> remoteWebURL)
{
    if (!remoteWebURL || !Forge::isGitHub(*remoteWebURL) || !m_deps.gitHubRepositoryService)
        co_return std::nullopt;
    const std::shared_ptr<GitHubRepositoryService> service = m_deps.gitHubRepositoryService;
    co_return co_await service->branchNames(*remoteWebURL);
}

QCoro::Task<QStringList> KestruneWorkspaceStore::gitHubBranchNames(QString repositoryURL)
{
    const std::shared_ptr<GitRemoteSyncing> remote = m_git.remote;
    const std::optional<QUrl> webURL = co_await remote->remoteWebURL(repositoryURL);
    const std::optional<QStringList> names = co_await gitHubBranchNames(webURL);
    co_return names.value_or(QStringList());
}

QCoro::Task<bool> KestruneWorkspaceStore::fetchRepository(QString label)
{
    const std::shared_ptr<GitRemoteSyncing> remote = m_git.remote;
    const QString repository = *m_repositoryURL;
    GitRefreshCoordinator::Operation fetch = [remote, repository](std::stop_token stop) {
        return fetchRemote(remote, repository, std::move(stop));
    };
    const GitResult<void> fetched = co_await runCoordinated(std::move(label), std::move(fetch));
    co_return fetched.has_value();
}

QCoro::Task<KestruneWorkspaceStore::BranchData> KestruneWorkspaceStore::fetchBranchData(bool refreshRemote)
{
    if (!m_isGitRepository || !m_repositoryURL)
        co_return BranchData{{}, mainBranch()};
    const QString repository = *m_repositoryURL;
    const std::shared_ptr<GitBranchInspecting> branches = m_git.branches;
    bool fetchFailed = false;
    if (refreshRemote)
        fetchFailed = !(co_await fetchRepository(QStringLiteral("new-session-branch-refresh")));
    const GitResult<QStringList> listed = co_await branches->listBranches(repository);
    const std::optional<QString> remoteDefault = co_await branches->remoteDefaultBranchName(repository);
    QStringList gitHub;
    if (fetchFailed)
        gitHub = co_await gitHubBranchNames(repository);
    co_return BranchData{sortedPlainText(listed.value_or(QStringList()) + gitHub),
                         remoteDefault.value_or(mainBranch())};
}

QCoro::Task<KestruneWorkspaceStore::BranchData> KestruneWorkspaceStore::fetchRemoteBranchData()
{
    if (!m_isGitRepository || !m_repositoryURL)
        co_return BranchData{{}, mainBranch()};
    const QString repository = *m_repositoryURL;
    const std::shared_ptr<GitBranchInspecting> branches = m_git.branches;
    const bool fetched = co_await fetchRepository(QStringLiteral("settings-pr-target-branch-refresh"));
    const QStringList remoteNames = co_await branches->remoteBranchNames(repository);
    QStringList gitHub;
    if (!fetched)
        gitHub = co_await gitHubBranchNames(repository);
    const std::optional<QString> remoteDefault = co_await branches->remoteDefaultBranchName(repository);
    const QString defaultBranch = remoteDefault.value_or(mainBranch());
    co_return BranchData{sortedPlainText(remoteNames + gitHub + QStringList{defaultBranch}), defaultBranch};
}

void KestruneWorkspaceStore::checkWorktreeBranches(const QDateTime &now)
{
    if (!m_isGitRepository || m_branchCheckRunning || !m_repositoryURL)
        return;
    if (m_lastBranchCheckAt
        && m_lastBranchCheckAt->msecsTo(now) < branchCheckMinimumIntervalSeconds * 1000)
        return;
    m_lastBranchCheckAt = now;
    m_branchCheckRunning = true;
    runBranchCheck(*m_repositoryURL);
}

QCoro::Task<void> KestruneWorkspaceStore::runBranchCheck(QString repositoryURL)
{
    const QPointer<KestruneWorkspaceStore> self(this);
    const std::shared_ptr<GitBranchInspecting> branches = m_git.branches;
    const QString head = co_await branches->headBranchName(repositoryURL);
    if (!self)
        co_return;
    m_branchCheckRunning = false;
    if (m_repositoryURL == repositoryURL)
        applyMainWorktreeBranch(head);
}

void KestruneWorkspaceStore::applyMainWorktreeBranch(const QString &head)
{
    // Only the main checkout can be switched outside the application.
    QList<WorktreeItem> updated = m_worktrees;
    const auto main = std::ranges::find_if(updated, &WorktreeItem::isMain);
    if (main == updated.end() || main->branch == head)
        return;
    main->branch = head;
    QSet<QString> branches;
    for (const WorktreeItem &item : std::as_const(updated))
        branches.insert(item.branch);
    setWorktrees(updated);
    setAllWorktreeBranches(branches);
}

QString KestruneWorkspaceStore::normalizeBranchName(const QString &text)
{
    QString result;
    bool lastWasSeparator = false;
    for (const char32_t scalar : text.toLower().toUcs4()) {
        const QString character = QString::fromUcs4(&scalar, 1);
        if (QChar::isLetterOrNumber(scalar) || scalar == U'/') {
            result += character;
            lastWasSeparator = false;
        } else if (scalar == U' ' || scalar == U'_' || scalar == U'-' || scalar == U'.') {
            if (!result.isEmpty() && !lastWasSeparator) {
                result += u'.';
                lastWasSeparator = true;
            }
        }
    }
    if (result.endsWith(u'.'))
        result.chop(1);
    return result;
}

} // namespace kestrune
