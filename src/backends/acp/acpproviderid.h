#pragma once

#include "core/jsonreader.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

namespace kestrune {

// The identifier of an ACP provider; its JSON form is a bare string. Any string reads, the
// empty one included (the catalog's validator refuses that).
struct ACPProviderID
{
    QString rawValue;

    static JsonResult<ACPProviderID> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonValue toJson() const { return rawValue; }

    bool operator==(const ACPProviderID &) const = default;
};

inline size_t qHash(const ACPProviderID &id, size_t seed = 0)
{
    return qHash(id.rawValue, seed);
}

} // namespace kestrune
