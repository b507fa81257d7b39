#include "git/gitaheadbehind.h"

#include <algorithm>

namespace kestrune {

qint64 GitAheadBehind::effectiveAhead(const QList<GitLocalCommit> &localCommits) const
{
    if (ahead > 0)
        return ahead;
    return std::ranges::count_if(localCommits, [](const GitLocalCommit &c) { return !c.isPushed; });
}

} // namespace kestrune
