#pragma once

#include "agent/conversations/agentconversationfailure.h"
#include "agent/conversations/agentconversationfilesnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stop_token>

namespace kestrune {

// The file access of the conversation store, the archive search index and the older-session
// reader. Paths are absolute. Reads take the caller's stop token and end between chunks when it
// is stopped. The defaults below serve an implementation that offers only plain reads: they name
// versions by the SHA-256 of the content.
class AgentConversationFiles
{
public:
    static constexpr qint64 defaultReadLimit = 67108864;

    virtual ~AgentConversationFiles() = default;

    virtual AgentConversationResult<QByteArray> read(const QString &path,
                                                     std::stop_token stop = {}) = 0;
    // Fails with the attachment error `tooLarge` when the file holds more than `maximumBytes`.
    virtual AgentConversationResult<QByteArray> readOriginal(const QString &path,
                                                             qint64 maximumBytes,
                                                             std::stop_token stop = {});
    // Absent when the file or one of its folders does not exist.
    virtual AgentConversationResult<std::optional<QByteArray>>
    readOriginalIfPresent(const QString &path, qint64 maximumBytes, std::stop_token stop = {});
    virtual AgentConversationResult<AgentConversationFileSnapshot>
    readSnapshot(const QString &path, std::stop_token stop = {});
    // At most the first `maximumBytes` bytes, with the revision of the whole file.
    virtual AgentConversationResult<AgentConversationFileSnapshot>
    readPrefixSnapshot(const QString &path, qint64 maximumBytes, std::stop_token stop = {});
    virtual AgentConversationResult<QString> directoryIdentity(const QString &path) = 0;
    virtual AgentConversationResult<QString> sourceRevision(const QString &path);
    // Replaces the whole file atomically.
    virtual AgentConversationResult<void> write(const QByteArray &data, const QString &path) = 0;
    // Every entry, hidden ones included, as absolute paths in no defined order.
    virtual AgentConversationResult<QStringList> children(const QString &path) = 0;
    virtual bool exists(const QString &path) = 0;
    // Makes the folder and its missing parents; an existing folder is fine.
    virtual AgentConversationResult<void> createDirectory(const QString &path) = 0;
    // Fails when the destination exists or the source is missing.
    virtual AgentConversationResult<void> move(const QString &source,
                                               const QString &destination) = 0;
    // Removes a file or a whole folder tree; fails when nothing is there.
    virtual AgentConversationResult<void> remove(const QString &path) = 0;
    // "inode:size:mtime-seconds.mtime-nanoseconds" of the path itself (a final link is not
    // followed); absent when it cannot be examined.
    virtual std::optional<QString> modificationSignature(const QString &path) = 0;

    // 64 lower-case hexadecimal digits of the SHA-256 of `data`.
    static QString contentRevision(const QByteArray &data);
};

} // namespace kestrune
