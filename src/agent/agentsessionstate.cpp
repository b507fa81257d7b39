#include "agent/agentsessionstate.h"

#include "agent/agentinternalmessage.h"
#include "core/graphemes.h"
#include "core/iso8601coding.h"
#include "core/jsonwriter.h"

namespace kestrune {

using SavedMessage = AgentSessionState::SavedMessage;
using SavedBlock = SavedMessage::SavedBlock;
using SavedAttachment = SavedMessage::SavedAttachment;

static QString dateText(const QDateTime &date)
{
    return ISO8601Coding::stringWithoutFraction(date);
}

JsonResult<SavedBlock> SavedBlock::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    SavedBlock b;
    b.id = r.optionalUUID(QStringLiteral("id"));
    b.type = r.enumeration<BlockType>(QStringLiteral("type"));
    b.text = r.optionalString(QStringLiteral("text"));
    b.toolName = r.optionalString(QStringLiteral("toolName"));
    b.toolSummary = r.optionalString(QStringLiteral("toolSummary"));
    b.toolID = r.optionalString(QStringLiteral("toolID"));
    b.toolStatus = r.optionalString(QStringLiteral("toolStatus"));
    b.parentAgentId = r.optionalString(QStringLiteral("parentAgentId"));
    if (const auto input = r.optionalJsonObject(QStringLiteral("toolInput")))
        b.toolInput = AgentJSONValue::fromJsonObject(*input);
    b.toolOutput = r.optionalString(QStringLiteral("toolOutput"));
    b.toolIsError = r.optionalBoolean(QStringLiteral("toolIsError"));
    b.detailReference
        = r.optionalObject<AgentMessageDetailReference>(QStringLiteral("detailReference"));
    return r.finish(std::move(b));
}

QJsonObject SavedBlock::toJson() const
{
    QJsonObject object{{QStringLiteral("type"), toRawValue(type)}};
    json::insertOptional(object, QStringLiteral("id"), id);
    json::insertOptional(object, QStringLiteral("text"), text);
    json::insertOptional(object, QStringLiteral("toolName"), toolName);
    json::insertOptional(object, QStringLiteral("toolSummary"), toolSummary);
    json::insertOptional(object, QStringLiteral("toolID"), toolID);
    json::insertOptional(object, QStringLiteral("toolStatus"), toolStatus);
    json::insertOptional(object, QStringLiteral("parentAgentId"), parentAgentId);
    if (toolInput)
        object.insert(QStringLiteral("toolInput"), AgentJSONValue::toJsonObject(*toolInput));
    json::insertOptional(object, QStringLiteral("toolOutput"), toolOutput);
    json::insertOptional(object, QStringLiteral("toolIsError"), toolIsError);
    json::insertOptional(object, QStringLiteral("detailReference"), detailReference);
    return object;
}

JsonResult<SavedAttachment> SavedAttachment::fromJson(const QJsonValue &value,
                                                      const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    SavedAttachment a;
    a.originalFilename = r.string(QStringLiteral("originalFilename"));
    a.mimeType = r.string(QStringLiteral("mimeType"));
    a.storedPath = r.string(QStringLiteral("storedPath"));
    a.thumbnailBase64 = r.optionalString(QStringLiteral("thumbnailBase64"));
    a.isDirectory = r.optionalBoolean(QStringLiteral("isDirectory")).value_or(false);
    a.isPackage = r.optionalBoolean(QStringLiteral("isPackage")).value_or(false);
    a.byteSize = r.optionalInteger(QStringLiteral("byteSize"));
    a.sourcePath = r.optionalString(QStringLiteral("sourcePath"));
    return r.finish(std::move(a));
}

QJsonObject SavedAttachment::toJson() const
{
    QJsonObject object{
        {QStringLiteral("originalFilename"), originalFilename},
        {QStringLiteral("mimeType"), mimeType},
        {QStringLiteral("storedPath"), storedPath},
        {QStringLiteral("isDirectory"), isDirectory},
        {QStringLiteral("isPackage"), isPackage},
    };
    json::insertOptional(object, QStringLiteral("thumbnailBase64"), thumbnailBase64);
    json::insertOptional(object, QStringLiteral("byteSize"), byteSize);
    json::insertOptional(object, QStringLiteral("sourcePath"), sourcePath);
    return object;
}

QString SavedMessage::joinedText() const
{
    QString joined;
    for (const SavedBlock &block : blocks) {
        if (block.text)
            joined += *block.text;
    }
    return joined;
}

bool SavedMessage::isInternalPlumbing() const
{
    return (origin && origin->isInternalPlumbing())
        || AgentInternalMessage::isInternal(joinedText());
}

JsonResult<SavedMessage> SavedMessage::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    SavedMessage m;
    m.id = r.optionalUUID(QStringLiteral("id"));
    m.role = r.enumeration<Role>(QStringLiteral("role"));
    m.blocks = r.list<SavedBlock>(QStringLiteral("blocks"));
    m.timestamp = r.dateWithoutFraction(QStringLiteral("timestamp"));
    m.attachments = r.optionalList<SavedAttachment>(QStringLiteral("attachments"));
    m.origin = r.optionalObject<AgentMessageOrigin>(QStringLiteral("origin"));
    m.providerText = r.optionalString(QStringLiteral("providerText"));
    return r.finish(std::move(m));
}

QJsonObject SavedMessage::toJson() const
{
    QJsonObject object{
        {QStringLiteral("role"), toRawValue(role)},
        {QStringLiteral("blocks"), json::toJsonValue(blocks)},
        {QStringLiteral("timestamp"), dateText(timestamp)},
    };
    json::insertOptional(object, QStringLiteral("id"), id);
    json::insertOptional(object, QStringLiteral("attachments"), attachments);
    json::insertOptional(object, QStringLiteral("origin"), origin);
    json::insertOptional(object, QStringLiteral("providerText"), providerText);
    return object;
}

QString AgentSessionState::displayLabel() const
{
    for (const SavedMessage &message : messages) {
        if (message.role == SavedMessage::Role::user && !message.isInternalPlumbing())
            return message.joinedText();
    }
    for (const SavedMessage &message : messages) {
        if (message.role == SavedMessage::Role::assistant && !message.joinedText().isEmpty()
            && !message.isInternalPlumbing())
            return message.joinedText();
    }
    return QStringLiteral("Session ") + Graphemes::prefix(sessionID, 8);
}

JsonResult<AgentSessionState> AgentSessionState::fromJson(const QJsonValue &value,
                                                          const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentSessionState s;
    s.sessionID = r.string(QStringLiteral("sessionID"));
    s.model = r.optionalString(QStringLiteral("model"));
    s.permissionMode = r.optionalString(QStringLiteral("permissionMode"));
    s.messages = r.list<SavedMessage>(QStringLiteral("messages"));
    s.lastActivityDate = r.dateWithoutFraction(QStringLiteral("lastActivityDate"));
    s.totalInputTokens = r.integer(QStringLiteral("totalInputTokens"));
    s.totalOutputTokens = r.integer(QStringLiteral("totalOutputTokens"));
    s.completedTokenUsageTurnCount
        = r.optionalInteger(QStringLiteral("completedTokenUsageTurnCount"));
    s.initialPromptInputTokens = r.optionalInteger(QStringLiteral("initialPromptInputTokens"));
    s.detailStorageVersion = r.optionalInteger(QStringLiteral("detailStorageVersion"));
    s.providerSessionIsResumable
        = r.optionalBoolean(QStringLiteral("providerSessionIsResumable"));
    s.importProvenance
        = r.optionalObject<AgentSessionImportProvenance>(QStringLiteral("importProvenance"));
    s.sourceTitle = r.optionalString(QStringLiteral("sourceTitle"));
    s.continuationPolicy = r.optionalEnumeration<AgentSessionContinuationPolicy>(
        QStringLiteral("continuationPolicy"));
    return r.finish(std::move(s));
}

QJsonObject AgentSessionState::toJson() const
{
    QJsonObject object{
        {QStringLiteral("sessionID"), sessionID},
        {QStringLiteral("messages"), json::toJsonValue(messages)},
        {QStringLiteral("lastActivityDate"), dateText(lastActivityDate)},
        {QStringLiteral("totalInputTokens"), totalInputTokens},
        {QStringLiteral("totalOutputTokens"), totalOutputTokens},
    };
    json::insertOptional(object, QStringLiteral("model"), model);
    json::insertOptional(object, QStringLiteral("permissionMode"), permissionMode);
    json::insertOptional(object, QStringLiteral("completedTokenUsageTurnCount"),
                         completedTokenUsageTurnCount);
    json::insertOptional(object, QStringLiteral("initialPromptInputTokens"),
                         initialPromptInputTokens);
    json::insertOptional(object, QStringLiteral("detailStorageVersion"), detailStorageVersion);
    json::insertOptional(object, QStringLiteral("providerSessionIsResumable"),
                         providerSessionIsResumable);
    json::insertOptional(object, QStringLiteral("importProvenance"), importProvenance);
    json::insertOptional(object, QStringLiteral("sourceTitle"), sourceTitle);
    json::insertOptional(object, QStringLiteral("continuationPolicy"), continuationPolicy);
    return object;
}

} // namespace kestrune
