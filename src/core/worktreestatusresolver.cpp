#include "core/worktreestatusresolver.h"

namespace kestrune::WorktreeStatusResolver {

static WorktreeDisplayStatus openStatus(qint64 number, const std::optional<PullRequestHealth> &health)
{
    using Mergeable = PullRequestMergeableState;
    if (!health)
        return WorktreeDisplayStatus::inProgress(number);
    if (health->checksState == PullRequestChecksState::failing || health->mergeableState == Mergeable::dirty)
        return WorktreeDisplayStatus::failing(number);
    const bool mergeableEnough = health->mergeableState == Mergeable::clean
        || health->mergeableState == Mergeable::blocked || health->mergeableState == Mergeable::behind;
    if (health->checksState == PullRequestChecksState::passing && mergeableEnough)
        return WorktreeDisplayStatus::passing(number);
    return WorktreeDisplayStatus::inProgress(number);
}

std::optional<WorktreeDisplayStatus> resolve(const std::optional<WorktreePullRequestDisplayState> &lifecycle,
                                             const std::optional<PullRequestHealth> &health,
                                             const WorktreeLocalStatus &local)
{
    if (!lifecycle) {
        if (const std::optional<QString> name = local.displayBranchName())
            return WorktreeDisplayStatus::branch(*name);
        return std::nullopt;
    }
    using Kind = WorktreePullRequestDisplayState::Kind;
    switch (lifecycle->kind) {
    case Kind::draft:
        return WorktreeDisplayStatus::draft(lifecycle->number);
    case Kind::merged:
        return WorktreeDisplayStatus::merged(lifecycle->number);
    case Kind::closed:
        return WorktreeDisplayStatus::closed(lifecycle->number);
    case Kind::open:
        break;
    }
    return openStatus(lifecycle->number, health);
}

} // namespace kestrune::WorktreeStatusResolver
