#include "workspace/kestruneworkspacestore.h"

#include "core/kestrunelogger.h"
#include "core/userpathredaction.h"
#include "git/agentbranchnamespace.h"
#include "git/agentworktreelayout.h"
#include "git/gitrefname.h"

#include <QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QtConcurrent>

namespace kestrune {

namespace {

} // namespace

bool KestruneWorkspaceStore::validateBranchNames(const QString &branchName, const QString &baseBranch,
                                                 bool checkoutExistingBranch)
{
    // Names come from users, agents and the tool server and reach git's option parser: a new
    // branch follows the custom-branch rule, an existing branch or a base git's own rules, and
    // none may begin with "-".
    const auto invalid = [this](const QString &name) {
        showError(QStringLiteral("Invalid Name"),
                  QStringLiteral("\"") + name + QStringLiteral("\" is not a valid branch name."));
        return false;
    };
    if (checkoutExistingBranch)
        return GitRefName::isSafe(branchName) || invalid(branchName);
    if (branchName != branchName.trimmed() || !AgentBranchNamespace::isValidCustomBranch(branchName))
        return invalid(branchName);
    return GitRefName::isSafe(baseBranch) || invalid(baseBranch);
}

QCoro::Task<std::optional<QString>> KestruneWorkspaceStore::createWorktreeAwaitingResult(
    QString displayName, QString branchName, QString baseBranch, WorktreePrimaryAgent primaryAgent,
    bool selectCreated, bool checkoutExistingBranch)
{
    if (m_isCreatingWorktree)
        co_return std::nullopt;
    const QString name = displayName.trimmed();
    const QString branch = branchName.trimmed();
    if (name.isEmpty() || branch.isEmpty()) {
        showError(QStringLiteral("Invalid Name"), QStringLiteral("Session name cannot be empty."));
        co_return std::nullopt;
    }
    setIsCreatingWorktree(true);
    const QPointer<KestruneWorkspaceStore> self(this);
    const QString base = baseBranch.trimmed();
    std::optional<QString> created = co_await createWorktree(name, branch, base, primaryAgent,
                                                             selectCreated, checkoutExistingBranch);
    if (self)
        setIsCreatingWorktree(false);
    co_return created;
}

QCoro::Task<QString> KestruneWorkspaceStore::agentWorktreeDestination(QString repositoryURL,
                                                                      QString folderName)
{
    const QString repositoryPath = worktreeID(repositoryURL);
    if (const std::optional<QString> base =
            m_deps.settings.naming->worktreesBaseDirectoryPath(repositoryPath))
        co_return QDir(*base).filePath(folderName);
    const std::shared_ptr<GitRemoteSyncing> remote = m_git.remote;
    const std::optional<QString> origin = co_await remote->remoteOriginURL(repositoryURL);
    const QString hash =
        AgentWorktreeLayout::repositoryHash(origin, QDir(repositoryPath).filePath(QStringLiteral(".git")));
    co_return QDir(AgentWorktreeLayout::defaultExternalRoot(QDir::homePath())).filePath(hash + u'/' + folderName);
}

QCoro::Task<std::optional<QString>> KestruneWorkspaceStore::createWorktree(
    QString displayName, QString branchName, QString baseBranch, WorktreePrimaryAgent primaryAgent,
    bool selectCreated, bool checkoutExistingBranch)
{
    if (!m_repositoryURL)
        co_return std::nullopt;
    if (!validateBranchNames(branchName, baseBranch, checkoutExistingBranch))
        co_return std::nullopt;
    const QString repository = *m_repositoryURL;
    const QString repositoryPath = worktreeID(repository);
    const QPointer<KestruneWorkspaceStore> self(this);
    const QString folderName =
        AgentWorktreeLayout::folderName(branchName, QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString destination = co_await agentWorktreeDestination(repository, folderName);
    if (!self)
        co_return std::nullopt;
    const std::shared_ptr<GitWorktreeLifecycle> worktrees = m_git.worktrees;
    const GitResult<GitText> created = co_await worktrees->createWorktreeAtPath(
        repository, branchName, baseBranch, destination, checkoutExistingBranch);
    if (!self)
        co_return std::nullopt;
    if (!created) {
        const QString description = created.error().message();
        KestruneLogger::git().error(QStringLiteral("worktree create failed branch=") + branchName
                                    + QStringLiteral(" base=") + baseBranch
                                    + QStringLiteral(" repository=") + redactingUserPath(repositoryPath)
                                    + QStringLiteral(": ") + redactingUserPath(description));
        const GitError *gitError = created.error().gitError();
        if (gitError && gitError->kind == GitError::Kind::worktreeCreationFailed)
            showError(QStringLiteral("Session Creation Failed"),
                      QStringLiteral("Git couldn't create this session's worktree. Its output is below."),
                      gitError->diagnostic);
        else
            showError(QStringLiteral("Session Creation Failed"), description);
        co_return std::nullopt;
    }
    const QString createdPath = created->text;
    const QString id = worktreeID(createdPath);
    m_deps.settings.naming->setDisplayName(displayName, id);
    m_deps.settings.naming->setAgentBranchFriendlyName(displayName, branchName, repositoryPath);
    m_deps.settings.agents->setPrimaryTerminalAgentIdentifier(toRawValue(primaryAgent), id);

    QFuture<ToolingResolution> scanning =
        QtConcurrent::run(&KestruneWorkspaceStore::resolveFolder, id, createdPath);
    const ToolingResolution tooling = co_await scanning;
    if (!self)
        co_return id;
    markToolingResolved(tooling);
    if (tooling.preferredProjectFileURL)
        m_preferredProjectFiles.insert(id, *tooling.preferredProjectFileURL);
    if (tooling.generatorManifest)
        m_generatorManifests.insert(id, *tooling.generatorManifest);
    std::optional<QString> selecting;
    if (selectCreated)
        selecting = createdPath;
    co_await refreshWorktrees(std::move(selecting), true, false);
    co_return id;
}

QCoro::Task<QString> KestruneWorkspaceStore::startFreshBranch(QString name)
{
    const QString branch = AgentBranchNamespace::branchName(name, AgentBranchNamespace::prefix());
    if (!m_repositoryURL)
        co_return branch;
    const std::shared_ptr<GitBranchInspecting> branches = m_git.branches;
    const GitResult<QStringList> listed = co_await branches->listBranches(*m_repositoryURL);
    const QSet<QString> taken = listed ? QSet<QString>(listed->begin(), listed->end()) : QSet<QString>();
    co_return AgentBranchNamespace::disambiguate(branch, taken);
}

QCoro::Task<QString> KestruneWorkspaceStore::resolvedDefaultBaseBranch()
{
    if (!m_repositoryURL)
        co_return QStringLiteral("main");
    const std::shared_ptr<GitBranchInspecting> branches = m_git.branches;
    co_return co_await branches->defaultBranchName(*m_repositoryURL);
}

QCoro::Task<QList<AgentPickUpCandidate>> KestruneWorkspaceStore::pickUpCandidates(bool refreshRemote)
{
    if (!m_isGitRepository || !m_repositoryURL)
        co_return {};
    const QString repository = *m_repositoryURL;
    const QPointer<KestruneWorkspaceStore> self(this);
    const std::shared_ptr<GitRemoteSyncing> remote = m_git.remote;
    const std::shared_ptr<GitBranchInspecting> branches = m_git.branches;
    const std::shared_ptr<GitWorktreeLifecycle> worktrees = m_git.worktrees;
    bool fetchFailed = false;
    if (refreshRemote)
        fetchFailed = !(co_await fetchRepository(QStringLiteral("pick-up-branch-refresh")));
    const QString baseBranch = co_await branches->defaultBranchName(repository);
    // Both listings run at once.
    QCoro::Task<QList<GitBranchRef>> recency = branches->branchesByRecency(repository);
    QCoro::Task<GitResult<QList<Worktree>>> listing = worktrees->listWorktrees(repository);
    QList<GitBranchRef> byRecency = co_await std::move(recency);
    const GitResult<QList<Worktree>> listed = co_await std::move(listing);
    if (!self)
        co_return {};
    if (!listed) {
        showError(QStringLiteral("Unable to Check Worktrees"),
                  QStringLiteral("Kestrune could not determine whether a branch is already checked "
                                 "out. Try again."));
        co_return {};
    }
    if (fetchFailed) {
        QSet<QString> local;
        for (const GitBranchRef &branch : std::as_const(byRecency))
            local.insert(branch.name);
        QStringList remoteOnly = co_await gitHubBranchNames(repository);
        remoteOnly.removeIf([&local](const QString &name) { return local.contains(name); });
        remoteOnly.sort();
        for (const QString &name : std::as_const(remoteOnly))
            byRecency.append({name, std::nullopt});
        if (!self)
            co_return {};
    }
    const QMap<QString, QString> friendlyNames =
        m_deps.settings.naming->agentBranchFriendlyNames(worktreeID(repository));
    QSet<QString> checkedOut;
    for (const Worktree &worktree : *listed)
        checkedOut.insert(worktree.branch);
    co_return AgentPickUpList::candidates(byRecency, baseBranch, checkedOut,
                                          [&friendlyNames](const QString &branch) -> std::optional<QString> {
                                              const auto it = friendlyNames.constFind(branch);
                                              if (it == friendlyNames.constEnd())
                                                  return std::nullopt;
                                              return *it;
                                          });
}

WorktreePrimaryAgent KestruneWorkspaceStore::defaultPrimaryAgent() const
{
    const AgentAvailabilitySnapshot snapshot =
        m_deps.agentAvailability ? m_deps.agentAvailability() : AgentAvailabilitySnapshot::unchecked();
    const QList<WorktreePrimaryAgent> offered = WorktreePrimaryAgents::enabledMenuAgents(
        snapshot, m_deps.settings.agents->enabledAgentIdentifiers());
    const WorktreePrimaryAgent preferred =
        WorktreePrimaryAgents::fromSettingsIdentifier(m_deps.settings.agents->defaultPrimaryAgentIdentifier());
    if (offered.contains(preferred))
        return preferred;
    return offered.isEmpty() ? WorktreePrimaryAgent::none : offered.first();
}

} // namespace kestrune
