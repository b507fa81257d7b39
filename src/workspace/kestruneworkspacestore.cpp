#include "workspace/kestruneworkspacestore.h"

#include "core/kestrunelogger.h"
#include "git/agentworktreelayout.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>

namespace kestrune {

namespace {

QCoro::Task<GitResult<void>> runAtOnce(QString, GitRefreshCoordinator::Operation operation)
{
    const std::stop_token never;
    co_return co_await operation(never);
}

} // namespace

KestruneWorkspaceStore::KestruneWorkspaceStore(Dependencies dependencies, QObject *parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_git(m_deps.gitService),
      m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    if (!m_deps.runCoordinatedRemoteOperation)
        m_deps.runCoordinatedRemoteOperation = runAtOnce;
    if (!m_deps.iconLoader)
        m_deps.iconLoader = [](const QString &) { return std::optional<QImage>(); };
}

KestruneWorkspaceStore::~KestruneWorkspaceStore()
{
    if (m_plansProjectKeyTask)
        m_plansProjectKeyTask->request_stop();
}

QString KestruneWorkspaceStore::worktreeID(const QString &folder)
{
    return QUrl::fromLocalFile(folder).adjusted(QUrl::NormalizePathSegments).toLocalFile();
}

std::optional<QString> KestruneWorkspaceStore::repositoryID() const
{
    if (!m_repositoryURL)
        return std::nullopt;
    return worktreeID(*m_repositoryURL);
}

QCoro::Task<GitResult<void>> KestruneWorkspaceStore::runCoordinated(QString label,
                                                                    GitRefreshCoordinator::Operation operation)
{
    const CoordinatedRemoteOperationRunner runner = m_deps.runCoordinatedRemoteOperation;
    co_return co_await runner(std::move(label), std::move(operation));
}

std::optional<QString> KestruneWorkspaceStore::selection() const
{
    const std::optional<QString> repository = repositoryID();
    if (!repository || !m_deps.host.selection.selectedWorktreeID)
        return std::nullopt;
    return m_deps.host.selection.selectedWorktreeID(*repository);
}

void KestruneWorkspaceStore::requestSelection(const KestruneWorktreeSelectionResolver::Request &request)
{
    const std::optional<QString> repository = repositoryID();
    if (repository && m_deps.host.selection.requestSelection)
        m_deps.host.selection.requestSelection(*repository, request);
}

void KestruneWorkspaceStore::closeAllSessions(bool clearingSelection)
{
    if (clearingSelection)
        requestSelection(KestruneWorktreeSelectionResolver::Request::clear());
}

void KestruneWorkspaceStore::selectionDidChangeExternally()
{
    Q_EMIT changed();
    selectionDidChange();
}

void KestruneWorkspaceStore::showError(const QString &title, const QString &message,
                                       const std::optional<QString> &details)
{
    if (!m_deps.errorPresenter)
        return;
    std::optional<QString> finalBlock;
    if (details)
        finalBlock = KestruneErrorAlert::finalTerminalText(*details);
    m_deps.errorPresenter({title, message, finalBlock});
}

void KestruneWorkspaceStore::setWorktrees(const QList<WorktreeItem> &worktrees)
{
    if (worktrees == m_worktrees)
        return;
    m_worktrees = worktrees;
    Q_EMIT worktreesChanged();
    Q_EMIT changed();
}

void KestruneWorkspaceStore::setAllWorktreeBranches(const QSet<QString> &branches)
{
    if (branches == m_allWorktreeBranches)
        return;
    m_allWorktreeBranches = branches;
    Q_EMIT allWorktreeBranchesChanged();
    Q_EMIT changed();
}

void KestruneWorkspaceStore::setIsGitRepository(bool isGitRepository)
{
    if (isGitRepository == m_isGitRepository)
        return;
    m_isGitRepository = isGitRepository;
    Q_EMIT isGitRepositoryChanged();
    Q_EMIT changed();
}

void KestruneWorkspaceStore::setProjectIcon(const std::optional<QImage> &icon)
{
    if (!icon && !m_projectIcon)
        return;
    m_projectIcon = icon;
    Q_EMIT projectIconChanged();
    Q_EMIT changed();
}

void KestruneWorkspaceStore::setWorkspaceColor(const QString &color)
{
    if (color == m_workspaceColor)
        return;
    m_workspaceColor = color;
    Q_EMIT workspaceColorChanged();
    Q_EMIT changed();
}

void KestruneWorkspaceStore::setIsCreatingWorktree(bool creating)
{
    if (creating == m_isCreatingWorktree)
        return;
    m_isCreatingWorktree = creating;
    Q_EMIT isCreatingWorktreeChanged();
    Q_EMIT changed();
}

// Identity.

std::optional<QString> KestruneWorkspaceStore::customRepositoryName() const
{
    const std::optional<QString> repository = repositoryID();
    if (!repository)
        return std::nullopt;
    const std::optional<QString> stored = m_deps.settings.naming->projectName(*repository);
    if (!stored || *stored == QFileInfo(*m_repositoryURL).fileName())
        return std::nullopt;
    return stored;
}

std::optional<QString> KestruneWorkspaceStore::repositoryName() const
{
    if (std::optional<QString> custom = customRepositoryName())
        return custom;
    if (m_detectedProjectName)
        return m_detectedProjectName;
    if (!m_repositoryURL)
        return std::nullopt;
    return QFileInfo(*m_repositoryURL).fileName();
}

void KestruneWorkspaceStore::setCustomRepositoryName(const std::optional<QString> &name)
{
    const std::optional<QString> repository = repositoryID();
    if (!repository)
        return;
    const QString trimmed = name.value_or(QString()).trimmed();
    Q_EMIT changed();
    m_deps.settings.naming->setProjectName(trimmed.isEmpty() ? std::nullopt : std::optional(trimmed),
                                           *repository);
}

void KestruneWorkspaceStore::loadProjectIcon()
{
    setProjectIcon(std::nullopt);
    if (!m_repositoryURL)
        return;
    const QUuid token = QUuid::createUuid();
    m_iconLoadToken = token;
    const QString url = *m_repositoryURL;
    const IconLoader loader = m_deps.iconLoader;
    QFuture<std::optional<QImage>> loaded = QtConcurrent::run([loader, url] { return loader(url); });
    loaded.then(this, [this, token, url](std::optional<QImage> icon) {
        if (m_iconLoadToken == token && m_repositoryURL == url)
            setProjectIcon(icon);
    });
}

void KestruneWorkspaceStore::loadDetectedProjectName()
{
    if (m_detectedProjectName) {
        m_detectedProjectName.reset();
        Q_EMIT detectedProjectNameChanged();
        Q_EMIT changed();
    }
    if (!m_repositoryURL)
        return;
    const QUuid token = QUuid::createUuid();
    m_projectNameLoadToken = token;
    const QString url = *m_repositoryURL;
    QFuture<std::optional<QString>> loaded = QtConcurrent::run([url]() -> std::optional<QString> {
        const std::optional<QString> file = KestruneProjectTooling::detectPreferredProjectFile(url);
        if (!file)
            return std::nullopt;
        const QString name = QFileInfo(*file).completeBaseName();
        return name.isEmpty() ? std::nullopt : std::optional(name);
    });
    loaded.then(this, [this, token, url](std::optional<QString> name) {
        if (m_projectNameLoadToken != token || m_repositoryURL != url || name == m_detectedProjectName)
            return;
        m_detectedProjectName = name;
        Q_EMIT detectedProjectNameChanged();
        Q_EMIT changed();
    });
}

void KestruneWorkspaceStore::notifyPlansProjectKey()
{
    const std::optional<QString> repository = repositoryID();
    if (!repository)
        return;
    QStringList ids;
    for (const WorktreeItem &item : std::as_const(m_worktrees))
        ids.append(item.id);
    if (ids.isEmpty())
        return;
    if (m_resolvedPlansOriginRepositoryPath == repository && m_resolvedPlansProjectKey) {
        if (m_deps.host.onPlansProjectKeyResolved)
            m_deps.host.onPlansProjectKeyResolved(*m_resolvedPlansProjectKey, ids);
        return;
    }
    if (m_plansProjectKeyTask)
        m_plansProjectKeyTask->request_stop();
    m_plansProjectKeyTask.emplace();
    resolvePlansProjectKey(*m_repositoryURL, *repository, m_plansProjectKeyTask->get_token());
}

QCoro::Task<void> KestruneWorkspaceStore::resolvePlansProjectKey(QString repositoryURL,
                                                                 QString repositoryPath,
                                                                 std::stop_token cancellation)
{
    const QPointer<KestruneWorkspaceStore> self(this);
    const std::shared_ptr<GitRemoteSyncing> remote = m_git.remote;
    const std::optional<QString> origin = co_await remote->remoteOriginURL(repositoryURL);
    if (!self || cancellation.stop_requested())
        co_return;
    const QString key =
        AgentWorktreeLayout::repositoryHash(origin, QDir(repositoryPath).filePath(QStringLiteral(".git")));
    m_plansProjectKeyTask.reset();
    m_resolvedPlansOriginRepositoryPath = repositoryPath;
    m_resolvedPlansProjectKey = key;
    QStringList ids;
    for (const WorktreeItem &item : std::as_const(m_worktrees))
        ids.append(item.id);
    if (m_deps.host.onPlansProjectKeyResolved)
        m_deps.host.onPlansProjectKeyResolved(key, ids);
}

} // namespace kestrune
