#pragma once

#include "core/rawvalue.h"
#include "git/gitfilechange.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

// One change whose discarding stopped at a failing step.
struct GitChangeDiscardFailure
{
    enum class Step { restoreOriginal, unstageDestination, removeWorkingCopy };

    GitFileChange change;
    QString path; // the repository-relative path the failing step acted on
    Step step = Step::restoreOriginal;
    QString detail;                 // git's diagnostic, or the error's description
    std::optional<qint32> exitCode; // git's status when a git run ended non-zero

    bool operator==(const GitChangeDiscardFailure &) const = default;
};

template<>
struct RawValues<GitChangeDiscardFailure::Step>
{
    using S = GitChangeDiscardFailure::Step;
    static constexpr std::array values{std::pair{S::restoreOriginal, "restoreOriginal"},
                                       std::pair{S::unstageDestination, "unstageDestination"},
                                       std::pair{S::removeWorkingCopy, "removeWorkingCopy"}};
};

// Every passed change, in input order, either discarded or failed.
struct GitChangeDiscardReport
{
    QList<GitFileChange> discarded;
    QList<GitChangeDiscardFailure> failures;

    bool operator==(const GitChangeDiscardReport &) const = default;
};

} // namespace kestrune
