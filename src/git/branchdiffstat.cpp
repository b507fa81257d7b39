#include "git/branchdiffstat.h"

namespace kestrune {

JsonResult<BranchDiffstat> BranchDiffstat::fromJson(const QJsonValue &value, const QString &path)
{
    JsonReader reader = JsonReader::fromValue(value, path);
    BranchDiffstat diffstat;
    diffstat.filesChanged = reader.integer(QStringLiteral("filesChanged"));
    diffstat.insertions = reader.integer(QStringLiteral("insertions"));
    diffstat.deletions = reader.integer(QStringLiteral("deletions"));
    return reader.finish(diffstat);
}

QJsonObject BranchDiffstat::toJson() const
{
    return {{QStringLiteral("filesChanged"), filesChanged},
            {QStringLiteral("insertions"), insertions},
            {QStringLiteral("deletions"), deletions}};
}

} // namespace kestrune
