#pragma once

#include "git/commandexecuting.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

// Single-file git commands for the diff viewer, run to the end on the caller's thread through a
// blocking runner ("/usr/bin/git" in the worktree). Never fail: a non-zero exit is the answer.
class GitFileCommands
{
public:
    explicit GitFileCommands(std::shared_ptr<git::CommandExecuting> executor);

    // The file's content at HEAD; none when git cannot show it.
    std::optional<QByteArray> showFileAtHEAD(const QString &path, const QString &worktree) const;
    bool restorePathFromHEAD(const QString &path, const QString &worktree) const;
    bool unstageCachedPath(const QString &path, const QString &worktree) const;

private:
    std::shared_ptr<git::CommandExecuting> m_executor;
};

} // namespace kestrune
