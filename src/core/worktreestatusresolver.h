#pragma once

#include "core/pullrequesthealth.h"
#include "core/worktreedisplaystatus.h"
#include "core/worktreelocalstatus.h"

#include <optional>

namespace kestrune {

// The pull-request lifecycle the source-control state keeps per worktree.
struct WorktreePullRequestDisplayState
{
    enum class Kind { draft, open, merged, closed };

    Kind kind = Kind::open;
    qint64 number = 0;

    static WorktreePullRequestDisplayState draft(qint64 number) { return {Kind::draft, number}; }
    static WorktreePullRequestDisplayState open(qint64 number) { return {Kind::open, number}; }
    static WorktreePullRequestDisplayState merged(qint64 number) { return {Kind::merged, number}; }
    static WorktreePullRequestDisplayState closed(qint64 number) { return {Kind::closed, number}; }

    bool operator==(const WorktreePullRequestDisplayState &) const = default;
};

namespace WorktreeStatusResolver {

// The lifecycle decides first and its number is the one shown; without one, the local branch.
std::optional<WorktreeDisplayStatus> resolve(const std::optional<WorktreePullRequestDisplayState> &lifecycle,
                                             const std::optional<PullRequestHealth> &health,
                                             const WorktreeLocalStatus &local);

} // namespace WorktreeStatusResolver

} // namespace kestrune
