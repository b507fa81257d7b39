#pragma once

#include <QString>

#include <system_error>

namespace kestrune {

// A failed file-system operation: the path it concerned, the POSIX error code when one is known
// (0 otherwise) and the system's description of it.
struct FileSystemError
{
    QString path;
    int code = 0;
    QString message;

    static FileSystemError fromErrno(const QString &path, int code);
    static FileSystemError fromErrorCode(const QString &path, const std::error_code &error);

    // The system's description, without the path (callers put the path where they need it).
    QString description() const { return message; }

    bool operator==(const FileSystemError &) const = default;
};

} // namespace kestrune
