#include "git/gitserviceerror.h"

namespace kestrune {

bool GitServiceError::isCancellation() const
{
    const auto *command = std::get_if<GitCommandError>(&error);
    return command && command->isCancellation();
}

bool operator==(const GitServiceError &a, const GitServiceError &b)
{
    return a.error == b.error;
}

QString GitServiceError::message() const
{
    if (const auto *git = std::get_if<GitError>(&error))
        return git->message();
    if (const auto *command = std::get_if<GitCommandError>(&error))
        return command->description();
    const auto &file = std::get<FileSystemError>(error);
    return file.path + QStringLiteral(": ") + file.description();
}

} // namespace kestrune
