#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestrune {

// A branch with the committer date of its tip, when known.
struct GitBranchRef
{
    QString name;
    std::optional<QDateTime> lastCommitDate;

    bool operator==(const GitBranchRef &) const = default;
};

} // namespace kestrune
