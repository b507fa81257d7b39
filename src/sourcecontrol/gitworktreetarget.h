#pragma once

#include "git/gitservicing.h"

#include <QString>

#include <memory>

namespace kestrune {

// The three capabilities of the git service that reading a worktree's state needs.
struct GitChangeRefreshing
{
    std::shared_ptr<GitBranchInspecting> branches;
    std::shared_ptr<GitRemoteSyncing> remote;
    std::shared_ptr<GitWorkingTreeCommitting> workingTree;

    template<typename Service>
    static GitChangeRefreshing of(const std::shared_ptr<Service> &service)
    {
        return {service, service, service};
    }
};

// What a refresh of one worktree needs: the key its state is kept under, the service that reads
// it, and its folder.
struct GitWorktreeTarget
{
    QString worktreeID;
    GitChangeRefreshing gitService;
    QString worktreePath;
};

} // namespace kestrune
