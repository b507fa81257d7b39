#include "agent/conversations/agentconversationfiles.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace kestrune {

QString AgentConversationFiles::contentRevision(const QByteArray &data)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

AgentConversationResult<QByteArray> AgentConversationFiles::readOriginal(const QString &path,
                                                                         qint64 maximumBytes,
                                                                         std::stop_token stop)
{
    AgentConversationResult<QByteArray> data = read(path, stop);
    if (data && data->size() > maximumBytes) {
        return std::unexpected(AgentAttachmentStoreError{AgentAttachmentStoreError::TooLarge{
            QFileInfo(path).fileName(), maximumBytes, data->size()}});
    }
    return data;
}

AgentConversationResult<std::optional<QByteArray>>
AgentConversationFiles::readOriginalIfPresent(const QString &path, qint64 maximumBytes,
                                              std::stop_token stop)
{
    if (!exists(path))
        return std::optional<QByteArray>();
    AgentConversationResult<QByteArray> data = readOriginal(path, maximumBytes, stop);
    if (!data)
        return std::unexpected(data.error());
    return std::optional<QByteArray>(std::move(*data));
}

AgentConversationResult<AgentConversationFileSnapshot>
AgentConversationFiles::readSnapshot(const QString &path, std::stop_token stop)
{
    AgentConversationResult<QByteArray> data = read(path, stop);
    if (!data)
        return std::unexpected(data.error());
    QString revision = contentRevision(*data);
    return AgentConversationFileSnapshot{std::move(*data), std::move(revision)};
}

AgentConversationResult<AgentConversationFileSnapshot>
AgentConversationFiles::readPrefixSnapshot(const QString &path, qint64 maximumBytes,
                                           std::stop_token stop)
{
    if (maximumBytes < 0)
        return std::unexpected(AgentConversationStoreError::invalidAsset(path));
    AgentConversationResult<AgentConversationFileSnapshot> snapshot = readSnapshot(path, stop);
    if (snapshot)
        snapshot->data.truncate(maximumBytes);
    return snapshot;
}

AgentConversationResult<QString> AgentConversationFiles::sourceRevision(const QString &path)
{
    AgentConversationResult<QByteArray> data = read(path);
    if (!data)
        return std::unexpected(data.error());
    return contentRevision(*data);
}

} // namespace kestrune
