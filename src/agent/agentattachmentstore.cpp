#include "agent/agentattachmentstore.h"

#include "agent/agentattachmentlimits.h"
#include "agent/agentsessionstate.h"
#include "agent/attachmentimages.h"
#include "agent/pathtext.h"
#include "core/filestorage.h"
#include "core/uuidcoding.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace kestrune {

using Error = AgentAttachmentStoreError;

static constexpr QFile::Permissions privateFile = QFile::ReadOwner | QFile::WriteOwner;

AgentAttachmentStore::AgentAttachmentStore(std::optional<QString> baseDirectory)
    : m_baseDirectory(baseDirectory ? QDir::cleanPath(*baseDirectory)
                                    : AgentSessionState::storageDirectory())
{}

QString AgentAttachmentStore::attachmentDirectory(const QString &worktreeID) const
{
    return m_baseDirectory + u'/' + QString(worktreeID).replace(u'/', u'_') + u"_attachments";
}

std::expected<QString, Error>
AgentAttachmentStore::makeAttachmentDirectory(const QString &worktreeID) const
{
    if (const auto made = FileStorage::createDirectories(m_baseDirectory); !made)
        return std::unexpected(Error{Error::FileSystem{made.error()}});
    const QString folder = attachmentDirectory(worktreeID);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        const int code = errno;
        if (code != EEXIST || !QFileInfo(folder).isDir())
            return std::unexpected(Error{Error::FileSystem{
                FileSystemError::fromErrno(folder, code == EEXIST ? ENOTDIR : code)}});
    }
    return folder;
}

static QString storedFileName(const QString &name)
{
    return UUIDCoding::string(QUuid::createUuid()) + u'_' + name;
}

static qint64 totalBytes(const QList<AgentAttachment> &attachments)
{
    qint64 total = 0;
    for (const AgentAttachment &attachment : attachments)
        total += attachment.byteSize;
    return total;
}

// The count and size checks shared by files and pasted data.
static std::optional<Error> limitFailure(const QString &name, const QString &mimeType, qint64 size,
                                         const QList<AgentAttachment> &existing)
{
    const qint64 limit = AgentAttachmentLimits::maxBytes(mimeType);
    if (size > limit)
        return Error{Error::TooLarge{name, limit, size}};
    if (totalBytes(existing) + size > AgentAttachmentLimits::maxTotalBytes)
        return Error{Error::TotalLimitExceeded{AgentAttachmentLimits::maxTotalBytes}};
    return std::nullopt;
}

static Error countFailure()
{
    return Error{Error::CountLimitExceeded{AgentAttachmentLimits::maxCount}};
}

static AgentAttachment storedFile(const QString &name, const QString &mimeType,
                                  const QString &destination, qint64 size)
{
    AgentAttachment attachment{QUuid::createUuid(), name, mimeType, destination, std::nullopt,
                               false, false, size};
    if (mimeType.startsWith(u"image/"))
        attachment.thumbnailBase64 = AttachmentImages::thumbnail(destination);
    return attachment;
}

std::expected<AgentAttachment, Error>
AgentAttachmentStore::copyFile(const QString &sourcePath, const QString &worktreeID,
                               const QList<AgentAttachment> &existing) const
{
    const QFileInfo source(sourcePath);
    if (!source.exists())
        return std::unexpected(Error{Error::FileNotFound{sourcePath}});
    const QString name = PathText::lastPathComponent(sourcePath);

    if (source.isDir()) {
        if (existing.size() >= AgentAttachmentLimits::maxCount)
            return std::unexpected(countFailure());
        const QString folder = source.absoluteFilePath();
        // Linux has no folders that the desktop presents as one item.
        return AgentAttachment{QUuid::createUuid(), name, QStringLiteral("inode/directory"), folder,
                               AttachmentImages::folderIcon(folder), true, false, 0};
    }

    const QString extension = PathText::pathExtension(sourcePath);
    const QString mimeType = AgentAttachment::mimeTypeForExtension(extension);
    // Only a regular file has a size; reading a pipe or a device could block or never end.
    if (!source.isFile())
        return std::unexpected(Error{Error::SizeUnavailable{name}});
    qint64 size = source.size();
    if (existing.size() >= AgentAttachmentLimits::maxCount)
        return std::unexpected(countFailure());

    std::optional<QByteArray> capped;
    if (QFile file(sourcePath); file.open(QIODevice::ReadOnly))
        capped = AttachmentImages::cappedImage(file, extension, mimeType);
    if (capped)
        size = capped->size();
    if (const std::optional<Error> failure = limitFailure(name, mimeType, size, existing))
        return std::unexpected(*failure);

    const auto folder = makeAttachmentDirectory(worktreeID);
    if (!folder)
        return std::unexpected(folder.error());
    const QString destination = *folder + u'/' + storedFileName(name);
    if (capped) {
        if (const auto written = FileStorage::writeAtomically(destination, *capped); !written)
            return std::unexpected(Error{Error::CopyFailed{written.error().description()}});
    } else {
        QFile file(sourcePath);
        if (!file.copy(destination))
            return std::unexpected(Error{Error::CopyFailed{file.errorString()}});
    }
    QFile::setPermissions(destination, privateFile);
    return storedFile(name, mimeType, destination, size);
}

std::expected<AgentAttachment, Error> AgentAttachmentStore::storeData(
    const QByteArray &data, const QString &filename, const QString &worktreeID,
    const QList<AgentAttachment> &existing) const
{
    const QString name = PathText::lastPathComponent(filename);
    if (name.isEmpty() || name == u"." || name == u".." || name == u"/" || name.contains(QChar(0)))
        return std::unexpected(Error{Error::InvalidFilename{filename}});

    const QString extension = PathText::pathExtension(name);
    const QString mimeType = AgentAttachment::mimeTypeForExtension(extension);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray bytes
        = AttachmentImages::cappedImage(buffer, extension, mimeType).value_or(data);
    const qint64 size = bytes.size();
    if (existing.size() >= AgentAttachmentLimits::maxCount)
        return std::unexpected(countFailure());
    if (const std::optional<Error> failure = limitFailure(name, mimeType, size, existing))
        return std::unexpected(*failure);

    const auto folder = makeAttachmentDirectory(worktreeID);
    if (!folder)
        return std::unexpected(folder.error());
    const QString destination = *folder + u'/' + storedFileName(name);
    if (const auto written = FileStorage::writeAtomically(destination, bytes); !written)
        return std::unexpected(Error{Error::FileSystem{written.error()}});
    QFile::setPermissions(destination, privateFile);
    return storedFile(name, mimeType, destination, size);
}

AgentAttachment AgentAttachmentStore::restoringPreview(const AgentAttachment &attachment) const
{
    AgentAttachment restored = attachment;
    if (attachment.isDirectory)
        restored.thumbnailBase64 = AttachmentImages::folderIcon(attachment.storedURL);
    else if (attachment.mimeType.startsWith(u"image/"))
        restored.thumbnailBase64 = AttachmentImages::thumbnail(attachment.storedURL);
    return restored;
}

void AgentAttachmentStore::removeAttachment(const AgentAttachment &attachment) const
{
    if (attachment.isDirectory)
        return;
    // Records are read back from disk; a stored path that points elsewhere is never deleted.
    const QString path = QDir::cleanPath(attachment.storedURL);
    if (!path.startsWith(m_baseDirectory + u'/') || QFileInfo(path).isDir())
        return;
    QFile::remove(path);
}

void AgentAttachmentStore::removeAllAttachments(const QString &worktreeID) const
{
    QDir(attachmentDirectory(worktreeID)).removeRecursively();
}

} // namespace kestrune
