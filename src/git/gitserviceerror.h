#pragma once

#include "core/filesystemerror.h"
#include "git/gitcommanderror.h"
#include "git/giterror.h"
#include "git/remote/gitremotefailure.h"
#include "git/remote/gitremoteurlreplacementerror.h"

#include <QString>

#include <expected>

namespace kestrune {

// What a failing git service operation reports: its own GitError, the executor's error (git
// could not start, the run was cancelled, the output passed its bound), a file-system error
// of a step that touches folders, a classified remote failure, or the refusal to switch a
// remote URL. A kind with one field per kind rather than a std::variant:
// GCC 12 recurses through std::expected's comparison when a coroutine awaits an expected whose
// error holds a variant.
struct GitServiceError
{
    enum class Kind { git, command, fileSystem, remote, urlReplacement };

    GitServiceError(GitError error) : kind(Kind::git), git(std::move(error)) {}
    GitServiceError(GitCommandError error) : kind(Kind::command), command(error) {}
    GitServiceError(FileSystemError error) : kind(Kind::fileSystem), fileSystem(std::move(error)) {}
    GitServiceError(GitRemoteFailure error) : kind(Kind::remote), remote(std::move(error)) {}
    GitServiceError(GitRemoteURLReplacementError error)
        : kind(Kind::urlReplacement), urlReplacement(std::move(error))
    {
    }

    Kind kind;
    GitError git;              // for git
    GitCommandError command;   // for command
    FileSystemError fileSystem; // for fileSystem
    GitRemoteFailure remote;    // for remote
    GitRemoteURLReplacementError urlReplacement; // for urlReplacement

    bool isCancellation() const { return kind == Kind::command && command.isCancellation(); }
    const GitError *gitError() const { return kind == Kind::git ? &git : nullptr; }
    const GitRemoteFailure *remoteFailure() const
    {
        return kind == Kind::remote ? &remote : nullptr;
    }
    QString message() const;

    bool operator==(const GitServiceError &) const = default;
};

// The text value of an operation that can fail (a worktree location, a description). A plain
// QString cannot be the value of an awaited std::expected under GCC 12: QString converts from
// nullptr, which sends expected's comparison operator into endless recursion inside QCoro.
struct GitText
{
    QString text;

    bool operator==(const GitText &) const = default;
};

template<typename T>
using GitResult = std::expected<T, GitServiceError>;

} // namespace kestrune
