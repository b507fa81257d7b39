#pragma once

#include "git/gitfilechange.h"

#include <QList>

namespace kestrune {

// The changed files of one worktree, in the order the producing operation built them.
struct GitChangeSummary
{
    QList<GitFileChange> files;

    static GitChangeSummary empty() { return {}; }

    qsizetype fileCount() const { return files.size(); }
    // Sums over the files that are not binary (their -1 never subtracts).
    qint64 totalAdditions() const;
    qint64 totalDeletions() const;
    bool isEmpty() const { return files.isEmpty(); }
    bool hasReviewableChanges() const;

    bool operator==(const GitChangeSummary &) const = default;
};

} // namespace kestrune
