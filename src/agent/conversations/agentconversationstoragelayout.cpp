#include "agent/conversations/agentconversationstoragelayout.h"

#include "core/uuidcoding.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrune::AgentConversationStorageLayout {

QString folderName() { return QStringLiteral("conversations-v1"); }
QString recordFileName() { return QStringLiteral("record.json"); }
QString groupsFileName() { return QStringLiteral("groups.json"); }
QString migrationFileName() { return QStringLiteral("migration.json"); }
QString generationFileName() { return QStringLiteral("generation"); }
QString writerLockFileName() { return QStringLiteral("writer.lock"); }
QString presenceLockFileName() { return QStringLiteral("presence.lock"); }
QString attachmentsFolderName() { return QStringLiteral("attachments"); }
QString legacyInterruptedTurnFileName() { return QStringLiteral("interrupted.json"); }

QString transcriptFileName(const QUuid &transcriptID)
{
    return UUIDCoding::string(transcriptID) + QStringLiteral(".json");
}

QString interruptedTurnFileName(const QUuid &turnID)
{
    return UUIDCoding::string(turnID) + QStringLiteral(".interrupted.json");
}

AgentConversationResult<QByteArray> boundedPayload(const QByteArray &encoded)
{
    if (encoded.size() > payloadLimit) {
        return std::unexpected(AgentConversationStoreError{
            AgentConversationStoreError::PayloadTooLarge{payloadLimit}});
    }
    return encoded;
}

AgentConversationResult<QByteArray> boundedPayload(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray())
                                                   : QJsonDocument(value.toObject());
    return boundedPayload(document.toJson(QJsonDocument::Compact));
}

QJsonObject envelope(const AgentConversation &conversation)
{
    return QJsonObject{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("conversation"), conversation.toJson()},
    };
}

AgentConversationResult<AgentConversation> decodeEnvelope(const QByteArray &bytes)
{
    const JsonResult<QJsonObject> object = JsonReader::parseObject(bytes);
    if (!object)
        return std::unexpected(object.error());
    JsonReader header(*object);
    const qint64 version = header.integer(QStringLiteral("schemaVersion"));
    if (!header.ok())
        return std::unexpected(*header.error());
    if (version != schemaVersion) {
        return std::unexpected(
            AgentConversationStoreError{AgentConversationStoreError::FutureSchema{version}});
    }
    JsonReader reader(*object);
    AgentConversation conversation
        = reader.object<AgentConversation>(QStringLiteral("conversation"));
    if (!reader.ok())
        return std::unexpected(*reader.error());
    return conversation;
}

AgentConversationResult<QJsonValue> parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(JsonError{JsonError::Kind::notJson, {}, error.errorString()});
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

} // namespace kestrune::AgentConversationStorageLayout
