#include "agent/conversations/agentconversationmigrationmap.h"

#include "core/uuidcoding.h"

namespace kestrune {

JsonResult<AgentConversationMigrationMap>
AgentConversationMigrationMap::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentConversationMigrationMap map;
    const QString idsKey = QStringLiteral("ids");
    if (const std::optional<QMap<QString, QString>> ids = r.optionalStringMap(idsKey)) {
        for (auto it = ids->cbegin(); it != ids->cend(); ++it) {
            const std::optional<QUuid> id = UUIDCoding::uuid(it.value());
            if (!id) {
                r.fail(idsKey, JsonError::Kind::dataCorrupted,
                       QStringLiteral("Invalid UUID: ") + it.value());
                break;
            }
            map.ids.insert(it.key(), *id);
        }
    } else if (r.ok()) {
        r.fail(idsKey, JsonError::Kind::missingKey,
               QStringLiteral("No value associated with key"));
    }
    map.deleted = r.stringList(QStringLiteral("deleted"));
    map.completedWorktrees = r.stringList(QStringLiteral("completedWorktrees"));
    return r.finish(std::move(map));
}

} // namespace kestrune
