#pragma once

#include "core/filesystemerror.h"

#include <QString>

#include <variant>

namespace kestrune {

// Why the attachment store refused an attachment, with the text the user sees.
struct AgentAttachmentStoreError
{
    struct FileNotFound { QString path; bool operator==(const FileNotFound &) const = default; };
    // `underlying` is the file system's own description of the failed write or copy.
    struct CopyFailed { QString underlying; bool operator==(const CopyFailed &) const = default; };
    struct TooLarge
    {
        QString filename;
        qint64 limitBytes = 0;
        qint64 actualBytes = 0; // carried, not shown
        bool operator==(const TooLarge &) const = default;
    };
    struct TotalLimitExceeded
    {
        qint64 limitBytes = 0;
        bool operator==(const TotalLimitExceeded &) const = default;
    };
    struct CountLimitExceeded
    {
        int limit = 0;
        bool operator==(const CountLimitExceeded &) const = default;
    };
    struct SizeUnavailable
    {
        QString filename;
        bool operator==(const SizeUnavailable &) const = default;
    };
    // A name that is empty, "." or "..", or holds NUL once reduced to its last path component.
    struct InvalidFilename
    {
        QString filename;
        bool operator==(const InvalidFilename &) const = default;
    };
    // The attachment folder could not be made, or pasted data could not be written: the file
    // system's own error, passed on.
    struct FileSystem
    {
        FileSystemError error;
        bool operator==(const FileSystem &) const = default;
    };

    std::variant<FileNotFound, CopyFailed, TooLarge, TotalLimitExceeded, CountLimitExceeded,
                 SizeUnavailable, InvalidFilename, FileSystem>
        value;

    template<typename T>
    bool is() const { return std::holds_alternative<T>(value); }

    QString errorDescription() const;
    bool operator==(const AgentAttachmentStoreError &) const = default;
};

} // namespace kestrune
