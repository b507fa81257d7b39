#pragma once

#include "core/jsonreader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace kestrune {

// Where an imported conversation came from. The date is written with whole seconds.
struct AgentSessionImportProvenance
{
    QString provider;
    QString originalThreadID;
    QString sourceWorkingDirectory;
    QDateTime importedAt;

    static JsonResult<AgentSessionImportProvenance> fromJson(const QJsonValue &value,
                                                             const QString &path = {});
    QJsonObject toJson() const;
    bool operator==(const AgentSessionImportProvenance &) const = default;
};

} // namespace kestrune
