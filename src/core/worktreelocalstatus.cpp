#include "core/worktreelocalstatus.h"

#include "core/graphemes.h"

namespace kestrune {

std::optional<QString> WorktreeLocalStatus::displayBranchName() const
{
    if (!branchName || branchName->isEmpty())
        return std::nullopt;
    const qsizetype prefixLength = Graphemes::count(branchPrefix);
    // Compared by user-perceived characters, so a prefix never splits one.
    if (branchPrefix.isEmpty() || Graphemes::prefix(*branchName, prefixLength) != branchPrefix)
        return branchName;
    const QString rest = Graphemes::droppingFirst(*branchName, prefixLength);
    if (rest.isEmpty())
        return branchName;
    return rest;
}

} // namespace kestrune
