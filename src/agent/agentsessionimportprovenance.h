#pragma once

#include <QDateTime>
#include <QString>

namespace kestrune {

// Where an imported conversation came from.
struct AgentSessionImportProvenance
{
    QString provider;
    QString originalThreadID;
    QString sourceWorkingDirectory;
    QDateTime importedAt;

    bool operator==(const AgentSessionImportProvenance &) const = default;
};

} // namespace kestrune
