#pragma once

#include "core/filesystemerror.h"
#include "git/gitcommanderror.h"
#include "git/giterror.h"

#include <QString>

#include <expected>
#include <variant>

namespace kestrune {

// What a failing git service operation reports: its own GitError, the executor's error (git
// could not start, the run was cancelled, the output passed its bound) or a file-system error
// of a step that touches folders.
struct GitServiceError
{
    std::variant<GitError, GitCommandError, FileSystemError> error;

    bool isCancellation() const;
    const GitError *gitError() const { return std::get_if<GitError>(&error); }
    QString message() const;

    // Declared rather than defaulted: a defaulted comparison over the variant sends GCC 12 into
    // a recursive check when a coroutine awaits a std::expected holding this error.
    friend bool operator==(const GitServiceError &a, const GitServiceError &b);
};

template<typename T>
using GitResult = std::expected<T, GitServiceError>;

} // namespace kestrune
