#include "workspace/agentpickuplist.h"

#include <algorithm>

namespace kestrune::AgentPickUpList {

QList<AgentPickUpCandidate>
candidates(const QList<GitBranchRef> &branchesByRecency, const QString &baseBranch,
           const QSet<QString> &checkedOutBranches,
           const std::function<std::optional<QString>(const QString &)> &friendlyName)
{
    QList<AgentPickUpCandidate> result;
    for (const GitBranchRef &branch : branchesByRecency) {
        const std::optional<QString> friendly = friendlyName(branch.name);
        const bool named = friendly && !friendly->isEmpty();
        result.append({branch.name, named ? *friendly : branch.name, named, branch.lastCommitDate,
                       checkedOutBranches.contains(branch.name)});
    }
    std::ranges::stable_partition(result, [&baseBranch](const AgentPickUpCandidate &candidate) {
        return candidate.branch == baseBranch;
    });
    return result;
}

} // namespace kestrune::AgentPickUpList
