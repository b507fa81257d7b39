#pragma once

#include "core/filesystemerror.h"

#include <QByteArray>
#include <QString>

#include <expected>

// Small synchronous file operations with the POSIX error kept, for the stores that keep their
// own files (project configuration, terminal configuration).
namespace kestrune::FileStorage {

// Whether anything (file, folder, or the target of a link) is at `path`.
bool exists(const QString &path);
// The whole file; fails for folders and for files larger than `maximumSize` bytes (EFBIG).
std::expected<QByteArray, FileSystemError> read(const QString &path, qint64 maximumSize);
// Who may read a file written by `writeAtomically`.
enum class FileAccess {
    KeepOrDefault, // the replaced file's mode, or the default of the process's umask for a new one
    OwnerOnly,     // 0600, whatever the replaced file had
};

// Replaces `path` with `bytes` through a temporary file in the same folder, flushed to disk
// before the rename, so readers see the old or the new content, never a mix. Owner-only files
// are never readable by others, not even for a moment. A symbolic link at `path` is kept and
// the file it points to replaced.
std::expected<void, FileSystemError> writeAtomically(const QString &path, const QByteArray &bytes,
                                                     FileAccess access = FileAccess::KeepOrDefault);
// Creates `path` and its missing parents; an existing folder is no error.
std::expected<void, FileSystemError> createDirectories(const QString &path);
// Removes the file at `path` when there is one; a folder is not removed (EISDIR).
std::expected<void, FileSystemError> removeFileIfPresent(const QString &path);

} // namespace kestrune::FileStorage
