#pragma once

#include "agent/conversations/agentconversationfiles.h"

namespace kestrune {

// The conversation file access on the local disk. Reads open only regular files, never through
// a symbolic link: beneath the trusted root (the storage root, canonicalised once here so that a
// linked home or data folder still works) no component may be a link; elsewhere (files a user
// attached, a checkout's git files) the folders resolve as usual and only the file itself must
// not be a link. A read fails when the file changes while it is read. Revisions come from the
// file's status. Writes replace files atomically; new files are made 0600 and folders 0700,
// since conversations are private. Holds no mutable state; any thread.
class AgentConversationDiskFiles : public AgentConversationFiles
{
public:
    explicit AgentConversationDiskFiles(const QString &trustedRoot = {});

    AgentConversationResult<QByteArray> read(const QString &path,
                                             std::stop_token stop = {}) override;
    AgentConversationResult<QByteArray> readOriginal(const QString &path, qint64 maximumBytes,
                                                     std::stop_token stop = {}) override;
    AgentConversationResult<std::optional<QByteArray>>
    readOriginalIfPresent(const QString &path, qint64 maximumBytes,
                          std::stop_token stop = {}) override;
    AgentConversationResult<AgentConversationFileSnapshot>
    readSnapshot(const QString &path, std::stop_token stop = {}) override;
    AgentConversationResult<AgentConversationFileSnapshot>
    readPrefixSnapshot(const QString &path, qint64 maximumBytes,
                       std::stop_token stop = {}) override;
    // "device:inode" of the folder the path resolves to.
    AgentConversationResult<QString> directoryIdentity(const QString &path) override;
    // "device:inode:size:mtime-s:mtime-ns:ctime-s:ctime-ns" of the file, without reading it.
    AgentConversationResult<QString> sourceRevision(const QString &path) override;
    AgentConversationResult<void> write(const QByteArray &data, const QString &path) override;
    AgentConversationResult<QStringList> children(const QString &path) override;
    bool exists(const QString &path) override;
    AgentConversationResult<void> createDirectory(const QString &path) override;
    AgentConversationResult<void> move(const QString &source,
                                       const QString &destination) override;
    AgentConversationResult<void> remove(const QString &path) override;
    std::optional<QString> modificationSignature(const QString &path) override;

private:
    struct Opened;
    // Opens `path` for reading by the rules above; `missing` is set (and the result is a
    // failure) when the file or a folder is absent and `allowsMissing` is set.
    AgentConversationResult<Opened> openForReading(const QString &path, bool allowsMissing,
                                                   bool *missing = nullptr) const;
    static AgentConversationResult<QByteArray> readBytes(const QString &path, const Opened &file,
                                                         qint64 maximumBytes, bool prefixOnly,
                                                         const std::stop_token &stop);

    QString m_givenRoot;
    QString m_canonicalRoot;
};

} // namespace kestrune
