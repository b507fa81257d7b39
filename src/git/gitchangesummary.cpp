#include "git/gitchangesummary.h"

#include <algorithm>

namespace kestrune {

qint64 GitChangeSummary::totalAdditions() const
{
    qint64 total = 0;
    for (const GitFileChange &file : files)
        total += file.isBinary() ? 0 : file.additions;
    return total;
}

qint64 GitChangeSummary::totalDeletions() const
{
    qint64 total = 0;
    for (const GitFileChange &file : files)
        total += file.isBinary() ? 0 : file.deletions;
    return total;
}

bool GitChangeSummary::hasReviewableChanges() const
{
    return std::ranges::any_of(files, [](const GitFileChange &file) { return !file.isBinary(); });
}

} // namespace kestrune
