#pragma once

#include "core/jsonreader.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

namespace kestrune {

// Names one session in an agent's own history: the provider, the history store it was found in
// and the provider's own session identifier. A key of maps and sets.
struct AgentNativeSessionKey
{
    QString providerID;
    QString sourceStoreID;
    QString nativeSessionID;

    static JsonResult<AgentNativeSessionKey> fromJson(const QJsonValue &value,
                                                      const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentNativeSessionKey &) const = default;
};

inline size_t qHash(const AgentNativeSessionKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.providerID, key.sourceStoreID, key.nativeSessionID);
}

} // namespace kestrune
