#pragma once

#include "agent/agentconversation.h"
#include "agent/conversations/agentconversationfailure.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// The folder "conversations-v1" and its file formats: names, the record envelope with its
// schema version, and the payload limit every written JSON file passes through.
namespace kestrune::AgentConversationStorageLayout {

inline constexpr qint64 payloadLimit = 67108864;
inline constexpr qint64 schemaVersion = 1;

QString folderName();       // "conversations-v1"
QString recordFileName();   // "record.json"
QString groupsFileName();   // "groups.json"
QString migrationFileName(); // "migration.json"
QString generationFileName(); // "generation"
QString writerLockFileName(); // "writer.lock"
QString presenceLockFileName(); // "presence.lock"
QString attachmentsFolderName(); // "attachments"
// "<UUID>.json"
QString transcriptFileName(const QUuid &transcriptID);
// "<UUID>.interrupted.json"
QString interruptedTurnFileName(const QUuid &turnID);
QString legacyInterruptedTurnFileName(); // "interrupted.json"

// Compact JSON of a value, or `payloadTooLarge` when it is over the limit.
AgentConversationResult<QByteArray> boundedPayload(const QJsonValue &value);
AgentConversationResult<QByteArray> boundedPayload(const QByteArray &encoded);

// "record.json": {"schemaVersion": 1, "conversation": {...}}.
QJsonObject envelope(const AgentConversation &conversation);
// Reads an envelope. A file that is not JSON, has no integral "schemaVersion" or does not decode
// fails with the decoding error (damage); any version but 1 fails with `futureSchema`.
AgentConversationResult<AgentConversation> decodeEnvelope(const QByteArray &bytes);

// The JSON value of `bytes` when it is an object or array; the decoding error otherwise.
AgentConversationResult<QJsonValue> parse(const QByteArray &bytes);

} // namespace kestrune::AgentConversationStorageLayout
