#pragma once

#include "agent/agentattachment.h"
#include "agent/agentattachmentstoreerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <expected>
#include <optional>

namespace kestrune {

// Copies attached files and pasted data into one attachment folder per worktree under
// `baseDirectory` ("<worktree id with / as _>_attachments", files "<UUID>_<name>"), within the
// limits of AgentAttachmentLimits. Folders are referenced, never copied. Files over the limit are
// refused before they are read; the others are copied in a stream. Folders are made 0700 and
// files 0600, since attachments are often private screenshots and documents.
//
// Keeps no state beyond its base folder: one store serves every caller, on any thread. The
// operations block on file work and image coding. The limits are checked against the `existing`
// list the caller passes.
class AgentAttachmentStore
{
public:
    // Without a base folder, the session-state storage folder.
    explicit AgentAttachmentStore(std::optional<QString> baseDirectory = std::nullopt);

    const QString &baseDirectory() const { return m_baseDirectory; }
    QString attachmentDirectory(const QString &worktreeID) const;

    std::expected<AgentAttachment, AgentAttachmentStoreError>
    copyFile(const QString &sourcePath, const QString &worktreeID,
             const QList<AgentAttachment> &existing) const;
    // `filename` comes from pasteboards, drops and agents: only its last path component is kept.
    std::expected<AgentAttachment, AgentAttachmentStoreError>
    storeData(const QByteArray &data, const QString &filename, const QString &worktreeID,
              const QList<AgentAttachment> &existing) const;
    // A copy with its thumbnail (image) or icon (folder) made again from `storedURL`.
    AgentAttachment restoringPreview(const AgentAttachment &attachment) const;
    // Deletes a stored copy inside this store's folders; a folder attachment (the user's own
    // folder) and any path outside the store are left alone. Failures are ignored.
    void removeAttachment(const AgentAttachment &attachment) const;
    void removeAllAttachments(const QString &worktreeID) const;

private:
    std::expected<QString, AgentAttachmentStoreError> makeAttachmentDirectory(
        const QString &worktreeID) const;

    QString m_baseDirectory;
};

} // namespace kestrune
