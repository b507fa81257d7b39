#pragma once

#include "git/branchdiffstat.h"

#include <QString>
#include <QStringList>

namespace kestrune {

// How a merge ended. `abortFailed`: the merge conflicted and backing it out failed too, so the
// repository is still in the middle of the merge (commits are refused until it is resolved).
struct BranchMergeResult
{
    enum class Kind { merged, conflicted, failed, identityRequired, abortFailed };

    Kind kind = Kind::failed;
    BranchDiffstat diffstat;  // merged
    QStringList paths;        // conflicted, abortFailed: the unmerged paths in git's order
    QString message;          // failed, abortFailed

    static BranchMergeResult merged(BranchDiffstat diffstat) { return {Kind::merged, diffstat, {}, {}}; }
    static BranchMergeResult conflicted(QStringList paths) { return {Kind::conflicted, {}, paths, {}}; }
    static BranchMergeResult failed(QString message) { return {Kind::failed, {}, {}, message}; }
    static BranchMergeResult identityRequired() { return {Kind::identityRequired, {}, {}, {}}; }
    static BranchMergeResult abortFailed(QStringList paths, QString message)
    {
        return {Kind::abortFailed, {}, paths, message};
    }

    bool isConflict() const { return kind == Kind::conflicted || kind == Kind::abortFailed; }

    bool operator==(const BranchMergeResult &) const = default;
};

} // namespace kestrune
