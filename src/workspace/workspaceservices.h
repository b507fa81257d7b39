#pragma once

#include "git/gitserviceerror.h"
#include "git/gitservicing.h"
#include "settings/kestrunesettingsstoring.h"
#include "sourcecontrol/gitrefreshcoordinator.h"
#include "sourcecontrol/gitworktreetarget.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// The collaborators a workspace store is given at construction.
namespace kestrune {

// An error to show in an alert: its title, message and optional terminal output.
struct KestruneErrorAlert
{
    QString title;
    QString message;
    std::optional<QString> details;

    // The last block of non-blank lines of a command's output (line ends normalised, lines
    // trimmed), for an alert's details.
    static QString finalTerminalText(const QString &output);

    bool operator==(const KestruneErrorAlert &) const = default;
};

// Shows an alert on the application's active window (the presenter finds it).
using KestruneErrorPresenter = std::function<void(const KestruneErrorAlert &)>;

// Runs a remote or listing git operation under a label, so the host can queue it with the
// window's other git work; the operation's error comes back unchanged.
using CoordinatedRemoteOperationRunner =
    std::function<QCoro::Task<GitResult<void>>(QString label, GitRefreshCoordinator::Operation)>;

// Launch metrics as the workspace store records them.
class KestruneLaunchReporting
{
public:
    enum class Stage { repositoryWorktrees, repositoryTooling };
    enum class TaskOutcome { succeeded, failed, cancelled };
    using TaskToken = QUuid;

    virtual ~KestruneLaunchReporting() = default;
    virtual bool acceptsRootTasks() const = 0;
    virtual TaskToken beginTask(Stage stage, std::optional<TaskToken> parent) = 0;
    virtual void finishTask(TaskToken token, TaskOutcome outcome) = 0;
};

// The hosting service's repository data.
class GitHubRepositoryService
{
public:
    virtual ~GitHubRepositoryService() = default;
    // The branch names of the GitHub repository at that web address; none when no token is
    // available, the address names no repository or the request fails.
    virtual QCoro::Task<std::optional<QStringList>> branchNames(QUrl remoteWebURL) = 0;
};

// The git service seen through the capabilities the store uses.
struct WorkspaceGitService
{
    std::shared_ptr<GitWorktreeLifecycle> worktrees;
    std::shared_ptr<GitBranchInspecting> branches;
    std::shared_ptr<GitRemoteSyncing> remote;
    std::shared_ptr<GitWorkingTreeCommitting> workingTree;

    GitChangeRefreshing changeRefreshing() const { return {branches, remote, workingTree}; }

    template<typename Service>
    static WorkspaceGitService of(const std::shared_ptr<Service> &service)
    {
        return {service, service, service, service};
    }
};

// The settings the store reads and writes.
struct WorkspaceSettings
{
    std::shared_ptr<WorktreeNamingStoring> naming;
    std::shared_ptr<AgentPreferencesStoring> agents;

    template<typename Store>
    static WorkspaceSettings of(const std::shared_ptr<Store> &store)
    {
        return {store, store};
    }
};

} // namespace kestrune
