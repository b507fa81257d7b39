#pragma once

#include "core/jsonreader.h"

#include <QJsonObject>

namespace kestrune {

// Files, added and removed lines of a diff.
struct BranchDiffstat
{
    qint64 filesChanged = 0;
    qint64 insertions = 0;
    qint64 deletions = 0;

    static BranchDiffstat empty() { return {}; }

    static JsonResult<BranchDiffstat> fromJson(const QJsonValue &value, const QString &path = {});
    QJsonObject toJson() const;

    bool operator==(const BranchDiffstat &) const = default;
};

} // namespace kestrune
