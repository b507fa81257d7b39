#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrune {

// A file, a folder or pasted data attached to a message or kept with a conversation's draft.
struct AgentAttachment
{
    QUuid id;
    QString originalFilename; // the last path component as attached, or the pasted data's name
    QString mimeType;         // "inode/directory" for a folder
    // Absolute path of the content: the stored copy, or for a folder the user's folder itself.
    // Written as a "file://" URL.
    QString storedURL;
    std::optional<QString> thumbnailBase64; // JPEG thumbnail of an image, PNG icon of a folder
    bool isDirectory = false;
    bool isPackage = false;
    qint64 byteSize = 0; // counted against the limits; 0 for a folder

    bool isImage() const;
    // The upper-cased extension of a file's or package's name; empty for a plain folder.
    QString fileExtension() const;
    // The MIME type registered for a file-name extension (any case), else
    // "application/octet-stream".
    static QString mimeTypeForExtension(const QString &extension);

    // A missing "isDirectory", "isPackage" or "byteSize" reads as false, false and 0.
    static JsonResult<AgentAttachment> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentAttachment &) const = default;
};

} // namespace kestrune
