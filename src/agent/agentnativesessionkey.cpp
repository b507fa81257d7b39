#include "agent/agentnativesessionkey.h"

namespace kestrune {

JsonResult<AgentNativeSessionKey> AgentNativeSessionKey::fromJson(const QJsonValue &value,
                                                                  const QString &path)
{
    JsonReader r = JsonReader::fromValue(value, path);
    AgentNativeSessionKey key;
    key.providerID = r.string(QStringLiteral("providerID"));
    key.sourceStoreID = r.string(QStringLiteral("sourceStoreID"));
    key.nativeSessionID = r.string(QStringLiteral("nativeSessionID"));
    return r.finish(std::move(key));
}

QJsonObject AgentNativeSessionKey::toJson() const
{
    return {{QStringLiteral("providerID"), providerID},
            {QStringLiteral("sourceStoreID"), sourceStoreID},
            {QStringLiteral("nativeSessionID"), nativeSessionID}};
}

} // namespace kestrune
