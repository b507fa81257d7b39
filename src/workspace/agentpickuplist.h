#pragma once

#include "git/gitbranchref.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

// An existing branch that a new session can pick up.
struct AgentPickUpCandidate
{
    QString branch;
    QString displayName;
    bool isRegistryBacked = false; // named by its friendly name
    std::optional<QDateTime> lastCommitDate;
    bool isCheckedOutInWorktree = false;

    bool operator==(const AgentPickUpCandidate &) const = default;
};

namespace AgentPickUpList {

// One candidate per branch, named by its non-empty friendly name or else the branch; the base
// branch first, the others in the given order.
QList<AgentPickUpCandidate>
candidates(const QList<GitBranchRef> &branchesByRecency, const QString &baseBranch,
           const QSet<QString> &checkedOutBranches,
           const std::function<std::optional<QString>(const QString &)> &friendlyName);

} // namespace AgentPickUpList

} // namespace kestrune
