#include "agent/agentattachment.h"

#include "agent/pathtext.h"
#include "core/fileurlcoding.h"
#include "core/jsonwriter.h"

#include <QMimeDatabase>

namespace kestrune {

bool AgentAttachment::isImage() const
{
    return !isDirectory && mimeType.startsWith(u"image/");
}

QString AgentAttachment::fileExtension() const
{
    if (isDirectory && !isPackage)
        return {};
    return PathText::pathExtension(originalFilename).toUpper();
}

QString AgentAttachment::mimeTypeForExtension(const QString &extension)
{
    const QString octetStream = QStringLiteral("application/octet-stream");
    if (extension.isEmpty())
        return octetStream;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(u"attachment." + extension.toLower(),
                                                           QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return octetStream;
    return type.name();
}

JsonResult<AgentAttachment> AgentAttachment::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentAttachment attachment;
    attachment.id = r.uuid(QStringLiteral("id"));
    attachment.originalFilename = r.string(QStringLiteral("originalFilename"));
    attachment.mimeType = r.string(QStringLiteral("mimeType"));
    attachment.storedURL = r.filePath(QStringLiteral("storedURL"));
    attachment.thumbnailBase64 = r.optionalString(QStringLiteral("thumbnailBase64"));
    attachment.isDirectory = r.optionalBoolean(QStringLiteral("isDirectory")).value_or(false);
    attachment.isPackage = r.optionalBoolean(QStringLiteral("isPackage")).value_or(false);
    attachment.byteSize = r.optionalInteger(QStringLiteral("byteSize")).value_or(0);
    return r.finish(std::move(attachment));
}

QJsonObject AgentAttachment::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), json::toJsonValue(id)},
        {QStringLiteral("originalFilename"), originalFilename},
        {QStringLiteral("mimeType"), mimeType},
        {QStringLiteral("storedURL"), FileURLCoding::string(storedURL)},
        {QStringLiteral("isDirectory"), isDirectory},
        {QStringLiteral("isPackage"), isPackage},
        {QStringLiteral("byteSize"), byteSize},
    };
    json::insertOptional(object, QStringLiteral("thumbnailBase64"), thumbnailBase64);
    return object;
}

} // namespace kestrune
