#pragma once

#include <QString>

#include <optional>

namespace kestrune {

// What the views know of a worktree's checkout, built from git facts and the configured prefix
// of session branch names.
struct WorktreeLocalStatus
{
    qint64 commitsAhead = 0;
    bool hasWorkingTreeChanges = false;
    bool isMainWorktree = false;
    std::optional<QString> branchName;
    QString branchPrefix;

    bool hasLocalChanges() const { return commitsAhead > 0 || hasWorkingTreeChanges; }
    // The branch name without the session prefix; the whole name when nothing would remain.
    std::optional<QString> displayBranchName() const;

    bool operator==(const WorktreeLocalStatus &) const = default;
};

} // namespace kestrune
