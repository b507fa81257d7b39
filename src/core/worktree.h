#pragma once

#include <QHashFunctions>
#include <QString>

namespace kestrune {

// One git worktree of a repository: its folder, the branch checked out there, and whether it is
// the repository's main worktree. Never written to disk.
struct Worktree
{
    QString path;
    QString branch;
    bool isMain = false;

    // The folder with "." and ".." segments resolved, by which lists tell worktrees apart.
    // Equality compares the paths as given.
    QString id() const;

    bool operator==(const Worktree &) const = default;
};

size_t qHash(const Worktree &worktree, size_t seed = 0);

} // namespace kestrune
