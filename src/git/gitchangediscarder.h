#pragma once

#include "git/gitchangediscardreport.h"
#include "git/gitcommandexecuting.h"
#include "git/gitdiscardfilesystem.h"

#include <QCoroTask>

#include <memory>
#include <stop_token>

namespace kestrune {

using GitDiscardResult = std::expected<GitChangeDiscardReport, GitCommandError>;

class GitChangeDiscarding
{
public:
    virtual ~GitChangeDiscarding() = default;
    // Undoes each change in turn; fails only when stopped (with `cancelled`, what was already
    // undone staying undone). Every other problem is a failure in the report.
    virtual QCoro::Task<GitDiscardResult> discard(QList<GitFileChange> changes, QString worktree,
                                                  std::stop_token cancellation = {}) = 0;
};

// Throws away uncommitted changes one file at a time, by status: restore from HEAD, drop the
// destination from the index, delete the working copy. Holds no mutable state; concurrent calls
// on one worktree are the callers' to order.
class GitChangeDiscarder final : public GitChangeDiscarding
{
public:
    explicit GitChangeDiscarder(std::shared_ptr<GitCommandExecuting> commandExecutor,
                                std::shared_ptr<GitDiscardFileSystem> fileSystem =
                                    std::make_shared<LiveGitDiscardFileSystem>());

    QCoro::Task<GitDiscardResult> discard(QList<GitFileChange> changes, QString worktree,
                                          std::stop_token cancellation = {}) override;

    // "Git exited with status <code>." unless git said something.
    static QString diagnostic(const GitCommandResult &result);

private:
    const std::shared_ptr<GitCommandExecuting> m_commandExecutor;
    const std::shared_ptr<GitDiscardFileSystem> m_fileSystem;
};

} // namespace kestrune
